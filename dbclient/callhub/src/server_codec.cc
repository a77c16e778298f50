// The server's side of the codec: requests in, replies out, for the
// database server and the test fixtures.
#include <cstring>

#include "basekit.h"
#include "callhub.h"
#include "parm_types.h"

using namespace callhub;

extern "C" {

// Decodes requests and encodes replies on the server's side. A system type of 0 selects the native
// form and other values the converted one. A decoded request has its module and function numbers
// already taken, so the cursor stands at the first argument. A reply starts with two reserved
// entries, which rpc_srvEncodeReply fills with the call result and the status.
int16_t rpc_srvDecodeRequest(const void* message, uint16_t length, uint16_t sys_type, uint8_t local_flags,
                             RpcParmList** out, uint16_t* module, uint16_t* function) {
  if (!out) return RPC_S_NULLARG;
  *out = nullptr;
  if (!message) return RPC_S_INVALID;
  RpcParmList* list = nullptr;
  if (sys_type == 0) {
    void* copy = rm_getMemory(length, 0);
    if (!copy) return RPC_S_NOMEMORY;
    std::memcpy(copy, message, length);
    int16_t rc = dpl_decodeNative(&list, copy, length);
    if (rc != RPC_S_OKAY) {
      // After a failed decode the copy still belongs to this function.
      rm_freeMemory(copy, 0);
      return rc;
    }
  } else {
    int16_t rc = dpl_decode(&list, message, length, local_flags);
    if (rc != DPL_OK) return dpl_mapStatus(rc);
  }
  // Module index and function number: two 16-bit values, signed or not.
  uint16_t values[2] = {0, 0};
  for (uint16_t& v : values) {
    RpcParm* e = nullptr;
    uint16_t code = 0;
    // The type is checked before the value is taken, because a wider one would be written past the
    // 16-bit variable.
    if (rpc_peekNextParm(list, &e, &code, nullptr, nullptr, nullptr) != RPC_S_OKAY ||
        (code != RPC_T_USHORT && code != RPC_T_SHORT) || IsArray(e->type)) {
      rpc_freeParmList(list);
      return RPC_S_INVALID;
    }
    rpc_getParm(list, &v, nullptr);
  }
  if (module) *module = values[0];
  if (function) *function = values[1];
  *out = list;
  return RPC_S_OKAY;
}

// The leading entries are put by hand, so this works without the runtime that rpc_initParmList
// asks for.
int16_t rpc_srvNewReply(uint16_t results, RpcParmList** out) {
  if (!out) return RPC_S_NULLARG;
  uint32_t capacity = static_cast<uint32_t>(results) + 2;
  RpcParmList* list = dpl_makeDataDesc(static_cast<uint16_t>(capacity > 0xFFFF ? 0xFFFF : capacity), nullptr, 0);
  *out = list;
  if (!list) return RPC_S_NOMEMORY;
  uint16_t zero = 0;
  rpc_putParm(list, RPC_T_SHORT, &zero, 0);
  rpc_putParm(list, RPC_T_SHORT, &zero, 0);
  return RPC_S_OKAY;
}

int16_t rpc_srvEncodeReply(RpcParmList* reply, int16_t call_result, int16_t status, uint16_t sys_type,
                           uint8_t local_flags, void** out, uint16_t* length) {
  if (!reply || !out || !length) return RPC_S_NULLARG;
  *out = nullptr;
  *length = 0;
  // An error kept from an earlier rpc_putParm surfaces here, before anything is encoded.
  if (reply->error) return reply->error;
  if (reply->count < 2) return RPC_S_INVALID;
  // Both types are set again, so the two 16-bit copies below match whatever the entries held
  // before.
  reply->entries[0].type = RPC_T_SHORT;
  reply->entries[1].type = RPC_T_SHORT;
  std::memcpy(reply->entries[0].value, &call_result, 2);
  std::memcpy(reply->entries[1].value, &status, 2);
  if (sys_type != 0) {
    uint16_t pos = 0;
    int16_t rc = dpl_encode(reply, out, length, local_flags, sys_type, &pos);
    return rc == DPL_OK ? RPC_S_OKAY : dpl_mapStatus(rc);
  }
  void* buf = nullptr;
  uint16_t len = 0;
  int16_t rc = dpl_encodeNative(reply, &buf, &len);
  if (rc != RPC_S_OKAY) return rc;
  // Hand the buffer over: the reply list no longer owns it.
  reply->encoded = nullptr;
  reply->encodedLength = 0;
  *out = buf;
  *length = len;
  return RPC_S_OKAY;
}

}  // extern "C"
