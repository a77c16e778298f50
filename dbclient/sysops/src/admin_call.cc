#include "admin_call.h"

#include <algorithm>
#include <cstring>

namespace sysops {
namespace {

constexpr uint16_t kModuleSession = 0;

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
  return rc == RPC_S_OKAY ? rc : ModRPCError("sysops", position, rc);
}

bool IsScalar(const Taken& t) {
  return !t.is_array && ((t.code >= RPC_T_CHAR && t.code <= RPC_T_SHORT) ||
                         (t.code >= RPC_T_UCHAR && t.code <= RPC_T_USHORT));
}

}  // namespace

RpcParmList* NewRequest(uint16_t parms, int16_t* status) {
  RpcParmList* list = nullptr;
  *status = newParmList(parms, &list);
  return *status == RPC_S_OKAY ? list : nullptr;
}

int16_t CallAdmin(uint16_t function, uint8_t call_class, int16_t session, RpcParmList* request,
                  RpcParmList** reply) {
  RpcParmList* got = nullptr;
  int16_t status = 0;
  int16_t result = RemProcCall(kModuleSession, function, session, call_class, request, &got, &status);
  if (result != RPC_S_OKAY) return result;
  if (status != 0 || !reply) return Finish(got, status);
  *reply = got;
  return RPC_S_OKAY;
}

int16_t RemoteType(int16_t session, int16_t* type) {
  return rpc_getRemSysType(rpc_remoteSess(session), type);
}

void PutRecord(int16_t session, RpcParmList* list, const void* record, uint16_t size,
               const RpcParm* desc) {
  int16_t type = 0;
  if (int16_t rc = RemoteType(session, &type); rc != RPC_S_OKAY) {
    setParmListErr(list, rc, 1);
    return;
  }
  if (type == 0)
    rpc_putParm(list, RPC_T_BYTES, record, size);
  else
    rpc_putStructParm(list, desc, record);
}

int16_t TakeInteger(RpcParmList* reply, int16_t position, int64_t* value) {
  Taken t;
  if (int16_t rc = Take(reply, position, &t); rc != RPC_S_OKAY) return rc;
  if (!IsScalar(t) || t.code == RPC_T_DOUBLE || t.code == RPC_T_FLOAT)
    return ModRPCError("sysops", position, RPC_S_TYPEMISMATCH);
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
  if (IsScalar(t) || t.code == RPC_T_DOUBLE) {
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

int16_t TakeText(RpcParmList* reply, int16_t position, const char** text) {
  Taken t;
  if (int16_t rc = Take(reply, position, &t); rc != RPC_S_OKAY) return rc;
  if (t.code != RPC_T_STRING && t.code != RPC_T_BYTES && t.code != RPC_T_CHAR)
    return ModRPCError("sysops", position, RPC_S_TYPEMISMATCH);
  const char* data = nullptr;
  std::memcpy(&data, t.raw, sizeof data);
  // A text must end inside what arrived.
  *text = data && t.bytes && memchr(data, 0, t.bytes) ? data : nullptr;
  return RPC_S_OKAY;
}

int16_t Finish(RpcParmList* reply, int16_t status) {
  rpc_freeParmList(reply);
  return status;
}

int16_t RecordChange(const char* caller, uint16_t function, int16_t session, const void* record,
                     uint16_t size, const RpcParm* desc) {
  if (!record) return RPC_S_NULLARG;
  int16_t rc = 0;
  RpcParmList* list = NewRequest(2, &rc);
  if (!list) return rc;
  PutRecord(session, list, record, size, desc);
  if (rpc_PutParms(list, caller, "%hu", rpc_remoteSess(session)) != RPC_S_OKAY)
    return ParmListErr(list, caller);
  return CallAdmin(function, kClassNormal, session, list);
}

int16_t GetRecord(const char* caller, uint16_t function, const char* name, void* out,
                  std::size_t size, int16_t session) {
  if (!name || !out) return RPC_S_NULLARG;
  RpcParmList* reply = nullptr;
  int16_t rc = Ask(caller, function, session, &reply, "%s %hu", name);
  if (rc != RPC_S_OKAY) return rc;
  return Finish(reply, TakeBytes(reply, 1, out, size));
}

}  // namespace sysops
