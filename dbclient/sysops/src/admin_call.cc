/*
 * Packs records and names into request lists and unpacks texts and records from replies for the
 * administrative stubs. Each helper checks its pointers, builds or asks, and hands the request to
 * CallAdmin, which frees it. RemoteType decides how PutRecord encodes a record, and a status it
 * stores in the list surfaces at the caller's next rpc_PutParms.
 */
#include "admin_call.h"

#include <cstring>

namespace sysops {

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

int16_t TakeText(RpcParmList* reply, int16_t position, const char** text) {
  uint16_t code = 0, bytes = 0;
  // The type and size are peeked at first, so a result that is no text is refused before it is
  // taken.
  int16_t rc = rpc_peekNextParm(reply, nullptr, &code, nullptr, nullptr, &bytes);
  const char* data = nullptr;
  if (rc == RPC_S_OKAY && code != RPC_T_STRING && code != RPC_T_BYTES && code != RPC_T_CHAR)
    rc = RPC_S_TYPEMISMATCH;
  if (rc == RPC_S_OKAY) rc = rpc_getParm(reply, &data, nullptr);
  if (rc != RPC_S_OKAY) return ModRPCError("sysops", position, rc);
  // A text must end inside what arrived.
  *text = data && bytes && memchr(data, 0, bytes) ? data : nullptr;
  return RPC_S_OKAY;
}

int16_t RecordChange(const char* caller, uint16_t function, int16_t session, const void* record,
                     uint16_t size, const RpcParm* desc) {
  if (!record) return RPC_S_NULLARG;
  int16_t rc = 0;
  RpcParmList* list = NewRequest(2, &rc);
  if (!list) return rc;
  PutRecord(session, list, record, size, desc);
  // PutRecord returns nothing, so this check covers the record as well as the session id; it must
  // stay the last addition.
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
  // The limit is the caller's structure size, so a longer result is cut to fit.
  return Finish(reply, TakeBytes(reply, 1, out, size));
}

}  // namespace sysops
