#include "stub_call.h"

#include <algorithm>
#include <cstring>

namespace recstub {
namespace {

// The next result as an entry, its code and size, taken from the list.
struct Taken {
  RpcParm* entry = nullptr;
  uint16_t code = 0;
  uint8_t is_array = 0;
  uint16_t bytes = 0;
  unsigned char raw[sizeof(void*) > 8 ? sizeof(void*) : 8] = {};
};

int16_t Take(RpcParmList* reply, int16_t position, Taken* t) {
  int16_t rc = rpc_peekNextParm(reply, nullptr, &t->code, &t->is_array, nullptr, &t->bytes);
  if (rc == RPC_S_OKAY) rc = rpc_getParm(reply, t->raw, &t->entry);
  return rc == RPC_S_OKAY ? rc : ModRPCError("recstub", position, rc);
}

bool IsScalarCode(uint16_t code) {
  return (code >= RPC_T_CHAR && code <= RPC_T_SHORT) || (code >= RPC_T_UCHAR && code <= RPC_T_USHORT);
}

}  // namespace

RpcParmList* NewRequest(uint16_t parms, int16_t* status) {
  RpcParmList* list = nullptr;
  *status = newParmList(parms, &list);
  return *status == RPC_S_OKAY ? list : nullptr;
}

int16_t CallEngine(uint16_t function, uint8_t call_class, int16_t session, RpcParmList* request,
                   RpcParmList** reply) {
  RpcParmList* got = nullptr;
  int16_t status = 0;
  int16_t result = RemProcCall(kModuleEngine, function, session, call_class, request, &got, &status);
  if (result != RPC_S_OKAY) return result;
  if (status != 0 || !reply) return Finish(got, status);
  *reply = got;
  return RPC_S_OKAY;
}

int16_t TakeInteger(RpcParmList* reply, int16_t position, int64_t* value) {
  Taken t;
  if (int16_t rc = Take(reply, position, &t); rc != RPC_S_OKAY) return rc;
  if (t.is_array || !IsScalarCode(t.code) || t.code == RPC_T_DOUBLE || t.code == RPC_T_FLOAT)
    return ModRPCError("recstub", position, RPC_S_TYPEMISMATCH);
  switch (t.code) {
    case RPC_T_CHAR: *value = static_cast<int8_t>(t.raw[0]); break;
    case RPC_T_UCHAR: *value = t.raw[0]; break;
    case RPC_T_SHORT: { int16_t v; std::memcpy(&v, t.raw, 2); *value = v; break; }
    case RPC_T_USHORT: { uint16_t v; std::memcpy(&v, t.raw, 2); *value = v; break; }
    case RPC_T_INT:
    case RPC_T_LONG: { int32_t v; std::memcpy(&v, t.raw, 4); *value = v; break; }
    default: { uint32_t v; std::memcpy(&v, t.raw, 4); *value = v; break; }
  }
  return RPC_S_OKAY;
}

int16_t TakeBytes(RpcParmList* reply, int16_t position, void* dest, std::size_t limit,
                  std::size_t* copied) {
  Taken t;
  if (int16_t rc = Take(reply, position, &t); rc != RPC_S_OKAY) return rc;
  std::size_t n = std::min<std::size_t>(t.bytes, limit);
  if (IsScalarCode(t.code) && !t.is_array) {
    std::memcpy(dest, t.raw, std::min<std::size_t>(n, sizeof t.raw));
  } else {
    void* data = nullptr;
    std::memcpy(&data, t.raw, sizeof data);
    if (!data) n = 0;
    if (n) std::memcpy(dest, data, n);
  }
  if (copied) *copied = n;
  return RPC_S_OKAY;
}

int16_t Finish(RpcParmList* reply, int16_t status) {
  rpc_freeParmList(reply);
  return status;
}

int16_t CallShape(uint16_t function, const Shape& shape, std::initializer_list<int32_t> values,
                  uint32_t db) {
  int16_t rc = 0;
  RpcParmList* list = NewRequest(shape.count, &rc);
  if (!list) return rc;
  const int32_t* next = values.begin();
  for (uint8_t i = 0; i < shape.count; ++i) {
    uint16_t type = shape.types[i];
    if (type == RPC_T_ULONG) {
      uint32_t remote = rpc_remoteDb(db);
      rpc_putParm(list, type, &remote, 0);
    } else if (type == RPC_T_SHORT) {
      int16_t v = static_cast<int16_t>(next == values.end() ? 0 : *next++);
      rpc_putParm(list, type, &v, 0);
    } else {
      int32_t v = next == values.end() ? 0 : *next++;
      rpc_putParm(list, type, &v, 0);
    }
  }
  if (list->error) return ParmListErr(list, "recstub");
  return CallEngine(function, kClassPriority, SessionOf(db), list);
}

}  // namespace recstub
