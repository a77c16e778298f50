// What every administrative stub does: build the request, pack records,
// call module 0, take the results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "callhub.h"
#include "stub_support.h"

namespace sysops {

constexpr uint8_t kClassNormal = 1;
constexpr uint8_t kClassPriority = 2;

using callhub_stubs::NewRequest;

// Sends `request` (always freed) as module-0 function `function`. A
// non-zero call result is returned as it is, a non-zero function status with
// no reply. Otherwise 0 and, when `reply` is given, the reply positioned on
// the first result (the caller frees it).
inline int16_t CallAdmin(uint16_t function, uint8_t call_class, int16_t session, RpcParmList* request,
                         RpcParmList** reply = nullptr) {
  return callhub_stubs::CallModule(0, function, call_class, session, request, reply);
}

// Adds a record argument: a byte block of `size` when the server shares our
// representation, else a structure by `desc`. A failure stays in the list,
// so the stub's next addition fails and nothing is sent.
void PutRecord(int16_t session, RpcParmList* list, const void* record, uint16_t size,
               const RpcParm* desc);

// The remote system type of the session, or a status.
int16_t RemoteType(int16_t session, int16_t* type);

// Takes the next result as an integer of any integral width.
inline int16_t TakeInteger(RpcParmList* reply, int16_t position, int64_t* value) {
  return callhub_stubs::TakeInteger("sysops", reply, position, value);
}
// Takes the next result and copies at most `limit` bytes of it (never more
// than arrived). *copied (if given) receives the bytes copied.
inline int16_t TakeBytes(RpcParmList* reply, int16_t position, void* dest, std::size_t limit,
                         std::size_t* copied = nullptr) {
  return callhub_stubs::TakeBytes("sysops", reply, position, dest, limit, copied);
}
using callhub_stubs::CountedBlock;
// Takes the first result, a block, and the count after it.
inline int16_t TakeCountedBlock(RpcParmList* reply, CountedBlock* block) {
  return callhub_stubs::TakeCountedBlock("sysops", reply, 1, block);
}
// Takes the next result as a text (null for an empty block).
int16_t TakeText(RpcParmList* reply, int16_t position, const char** text);

using callhub_stubs::Finish;

// The common pattern of a call without results: `format` with `args`, then
// the remote session id (the format ends with its "%hu").
template <typename... Args>
int16_t Change(const char* caller, uint16_t function, int16_t session, const char* format,
               Args... args) {
  int16_t rc = 0;
  RpcParmList* list = NewRequest(sizeof...(Args) + 1, &rc);
  if (!list) return rc;
  if (rpc_PutParms(list, caller, format, args..., rpc_remoteSess(session)) != RPC_S_OKAY)
    return ParmListErr(list, caller);
  return CallAdmin(function, kClassNormal, session, list);
}

// A call whose arguments are `format` with `args` and the remote session
// id; its reply (status 0) in *reply.
template <typename... Args>
int16_t Ask(const char* caller, uint16_t function, int16_t session, RpcParmList** reply,
            const char* format, Args... args) {
  int16_t rc = 0;
  RpcParmList* list = NewRequest(sizeof...(Args) + 1, &rc);
  if (!list) return rc;
  if (rpc_PutParms(list, caller, format, args..., rpc_remoteSess(session)) != RPC_S_OKAY)
    return ParmListErr(list, caller);
  return CallAdmin(function, kClassNormal, session, list, reply);
}

// A call of one record argument and the remote session id.
int16_t RecordChange(const char* caller, uint16_t function, int16_t session, const void* record,
                     uint16_t size, const RpcParm* desc);

// A call that names something and receives its record: `size` bytes into
// `out`.
int16_t GetRecord(const char* caller, uint16_t function, const char* name, void* out,
                  std::size_t size, int16_t session);

}  // namespace sysops
