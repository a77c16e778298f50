// What every stub does: build the request, call the engine, take results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "callhub.h"
#include "stub_support.h"

namespace recstub {

constexpr uint16_t kModuleEngine = 1;
constexpr uint8_t kClassNormal = 1;    // lock requests
constexpr uint8_t kClassPriority = 2;  // everything else

// The session part of a database handle.
inline int16_t SessionOf(uint32_t db) { return static_cast<int16_t>(db >> 16); }

using callhub_stubs::NewRequest;

// Sends `request` (always freed) as engine function `function`. A non-zero
// call result is returned as it is; a non-zero function status is returned
// with no reply. Otherwise returns 0 and, when `reply` is given, the reply
// list positioned on the first result (the caller frees it).
inline int16_t CallEngine(uint16_t function, uint8_t call_class, int16_t session, RpcParmList* request,
                          RpcParmList** reply) {
  return callhub_stubs::CallModule(kModuleEngine, function, call_class, session, request, reply);
}

// As CallEngine for a call without results.
inline int16_t CallEngine(uint16_t function, uint8_t call_class, int16_t session,
                          RpcParmList* request) {
  return CallEngine(function, call_class, session, request, nullptr);
}

// Takes the next result as an integer of any integral type.
inline int16_t TakeInteger(RpcParmList* reply, int16_t position, int64_t* value) {
  return callhub_stubs::TakeInteger("recstub", reply, position, value);
}

// Takes the next result and copies at most `limit` bytes of it to `dest`:
// a scalar's own bytes, else the data it points to. *copied (if given)
// receives the bytes copied.
inline int16_t TakeBytes(RpcParmList* reply, int16_t position, void* dest, std::size_t limit,
                         std::size_t* copied = nullptr) {
  return callhub_stubs::TakeBytes("recstub", reply, position, dest, limit, copied);
}

using callhub_stubs::Finish;

// A call on a database: `format` with `args`, the last conversion being
// the handle's "%lu", to which the server form of `db` is appended.
template <typename... Args>
int16_t DbCall(uint16_t function, uint8_t call_class, uint32_t db, RpcParmList** reply,
               const char* format, Args... args) {
  int16_t rc = 0;
  RpcParmList* list = NewRequest(sizeof...(Args) + 1, &rc);
  if (!list) return rc;
  if (rpc_PutParms(list, "recstub", format, args..., rpc_remoteDb(db)) != RPC_S_OKAY)
    return ParmListErr(list, "recstub");
  return CallEngine(function, call_class, SessionOf(db), list, reply);
}

// Argument slots of the fixed-shape stubs: each slot's type code says how
// the value goes (16-bit, 32-bit); RPC_T_ULONG is the database handle,
// sent in its server form.
struct Shape {
  uint16_t types[4];
  uint8_t count;
};
constexpr Shape kDbOnly = {{RPC_T_ULONG}, 1};
constexpr Shape kShortDb = {{RPC_T_SHORT, RPC_T_ULONG}, 2};
constexpr Shape kLongDb = {{RPC_T_LONG, RPC_T_ULONG}, 2};
constexpr Shape kShortShortDb = {{RPC_T_SHORT, RPC_T_SHORT, RPC_T_ULONG}, 3};
constexpr Shape kShortLongDb = {{RPC_T_SHORT, RPC_T_LONG, RPC_T_ULONG}, 3};
constexpr Shape kLongShortDb = {{RPC_T_LONG, RPC_T_SHORT, RPC_T_ULONG}, 3};

// A call of one of the fixed shapes; `values` fill the non-handle slots in
// order.
int16_t CallShape(uint16_t function, const Shape& shape, std::initializer_list<int32_t> values,
                  uint32_t db);

}  // namespace recstub
