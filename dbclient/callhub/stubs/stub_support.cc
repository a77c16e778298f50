/*
 * Helpers for client stubs that build a request list, make the remote call and read the reply one
 * result after another. The readers share one path: Take fetches the next entry, and the caller
 * then converts, copies or points at its bytes. Results come in list order, so the calls must
 * follow that order; the position argument is used only in error reports.
 */
#include "stub_support.h"

#include <algorithm>
#include <cstring>

namespace callhub_stubs {
namespace {

// The next result as an entry, its code and size, taken from the list.
struct Taken {
  RpcParm* entry = nullptr;
  uint16_t code = 0;
  uint8_t is_array = 0;
  uint16_t bytes = 0;
  // Holds either a scalar of up to 8 bytes or a data pointer, whichever rpc_getParm stores.
  unsigned char raw[sizeof(void*) > 8 ? sizeof(void*) : 8] = {};
};

int16_t Take(const char* caller, RpcParmList* reply, int16_t position, Taken* t) {
  int16_t rc = rpc_peekNextParm(reply, nullptr, &t->code, &t->is_array, nullptr, &t->bytes);
  if (rc == RPC_S_OKAY) rc = rpc_getParm(reply, t->raw, &t->entry);
  return rc == RPC_S_OKAY ? rc : ModRPCError(caller, position, rc);
}

bool IsScalarCode(uint16_t code) {
  return (code >= RPC_T_CHAR && code <= RPC_T_SHORT) || (code >= RPC_T_UCHAR && code <= RPC_T_USHORT);
}

// Where the bytes of a taken result are: a scalar's in its entry, else
// where its data pointer points (never the scalar's value taken for one).
const void* DataOf(const Taken& t) {
  // Points into the entry, not at t.raw, which disappears with the caller's local Taken.
  if (IsScalarCode(t.code) && !t.is_array) return t.entry->value;
  void* data = nullptr;
  std::memcpy(&data, t.raw, sizeof data);
  return data;
}

}  // namespace

RpcParmList* NewRequest(uint16_t parms, int16_t* status) {
  RpcParmList* list = nullptr;
  *status = newParmList(parms, &list);
  return *status == RPC_S_OKAY ? list : nullptr;
}

int16_t CallModule(uint16_t module, uint16_t function, uint8_t call_class, int16_t session,
                   RpcParmList* request, RpcParmList** reply) {
  RpcParmList* got = nullptr;
  int16_t status = 0;
  int16_t result = RemProcCall(module, function, session, call_class, request, &got, &status);
  if (result != RPC_S_OKAY) return result;
  // *reply is assigned only on full success; on this path the caller's pointer keeps its old
  // value.
  if (status != 0 || !reply) return Finish(got, status);
  *reply = got;
  return RPC_S_OKAY;
}

int16_t TakeInteger(const char* caller, RpcParmList* reply, int16_t position, int64_t* value) {
  Taken t;
  if (int16_t rc = Take(caller, reply, position, &t); rc != RPC_S_OKAY) return rc;
  if (t.is_array || !IsScalarCode(t.code) || t.code == RPC_T_DOUBLE || t.code == RPC_T_FLOAT)
    return ModRPCError(caller, position, RPC_S_TYPEMISMATCH);
  switch (t.code) {
    case RPC_T_CHAR: *value = static_cast<int8_t>(t.raw[0]); break;
    case RPC_T_UCHAR: *value = t.raw[0]; break;
    case RPC_T_SHORT: { int16_t v; std::memcpy(&v, t.raw, 2); *value = v; break; }
    case RPC_T_USHORT: { uint16_t v; std::memcpy(&v, t.raw, 2); *value = v; break; }
    case RPC_T_INT:
    case RPC_T_LONG: { int32_t v; std::memcpy(&v, t.raw, 4); *value = v; break; }
    // The unsigned 32-bit codes widen without sign: bytes FF FF FF FF give 4294967295 here, but -1
    // as RPC_T_LONG.
    default: { uint32_t v; std::memcpy(&v, t.raw, 4); *value = v; break; }
  }
  return RPC_S_OKAY;
}

int16_t TakeBytes(const char* caller, RpcParmList* reply, int16_t position, void* dest,
                  std::size_t limit, std::size_t* copied) {
  Taken t;
  if (int16_t rc = Take(caller, reply, position, &t); rc != RPC_S_OKAY) return rc;
  const void* data = DataOf(t);
  // A longer result is cut without an error: 300 bytes with a limit of 256 copy 256 and still
  // return RPC_S_OKAY. No terminator is added.
  std::size_t n = data ? std::min<std::size_t>(t.bytes, limit) : 0;
  if (n) std::memcpy(dest, data, n);
  if (copied) *copied = n;
  return RPC_S_OKAY;
}

// Consumes two results, the block and then its integer count. The block is not copied, so the
// reply must outlive out->data. If the count fails, out already holds the block's fields.
int16_t TakeCountedBlock(const char* caller, RpcParmList* reply, int16_t position, CountedBlock* out) {
  Taken t;
  if (int16_t rc = Take(caller, reply, position, &t); rc != RPC_S_OKAY) return rc;
  *out = CountedBlock{};
  out->data = DataOf(t);
  out->bytes = out->data ? t.bytes : 0;
  out->code = t.code;
  return TakeInteger(caller, reply, static_cast<int16_t>(position + 1), &out->count);
}

}  // namespace callhub_stubs
