// The remote call: encode, one transport transaction, decode.
#include <cstring>

#include "basekit.h"
#include "callhub.h"
#include "parm_types.h"
#include "pipelink.h"

namespace callhub {
namespace {

// Carries out one remote call on a transport session: the request list is encoded, sent in a
// single transaction, and the answer decoded into a reply list. rpc_sessionInit records the peer's
// system type in g_rpc.table, and rpc_callFcn picks the layout by that type, native for 0 and
// dpl_encode/dpl_decode otherwise. Transport failures pass through rpc_mapNCPRetCode, so callers
// see call codes rather than NCP codes.
constexpr uint32_t kTransReserved = 5;

}  // namespace
}  // namespace callhub

using namespace callhub;

extern "C" {

int16_t rpc_sessionInit(uint16_t transport_session, int16_t remote_session) {
  if (!g_rpc.ready || transport_session >= g_rpc.max_sessions) return RPC_S_BADTRANSPORT;
  uint8_t sys = 0;
  uint16_t rc = n_getRemoteSysType(transport_session, &sys);
  if (rc != NCP_RC_SUCCESS) return rpc_mapNCPRetCode(rc);
  // Written only after the type query succeeded, so a failure leaves the session's previous entry
  // as it was.
  g_rpc.table[transport_session] = RpcSession{static_cast<int16_t>(sys), remote_session};
  return RPC_S_OKAY;
}

int16_t rpc_mapNCPRetCode(uint16_t rc) {
  switch (rc) {
    case NCP_RC_SUCCESS: return 0;
    case NCP_RC_INVALID_SERVER_NAME: return -2001;
    case NCP_RC_INVALID_SESSION_ID: return -2015;
    case NCP_RC_INVALID_MSG_SIZE: return -2010;
    case NCP_RC_SESSION_DISCONNECTED: return -2009;
    case NCP_RC_SESSIONS_EXCEEDED: return -2013;
    case NCP_RC_NAME_SERVER_UNREACHABLE: return -2004;
    case NCP_RC_INVALID_CONNECT_DATA: return -2002;
    case NCP_RC_REMOTE_NODE_UNREACHABLE: return -2003;
    case NCP_RC_SERVER_UNAVAILABLE: return -2005;
    case NCP_RC_TRANSPORT_UNAVAILABLE: return -2006;
    case NCP_RC_SESSION_REJECT: return -2007;
    case NCP_RC_INSUFF_NET_RESOURCES: return -2016;
    default: return -2008;
  }
}

int16_t rpc_callFcn(uint16_t module, uint16_t function, uint16_t transport_session,
                    uint8_t call_class, RpcParmList* request, RpcParmList** reply,
                    int16_t* status) {
  if (reply) *reply = nullptr;
  RpcParmList* own = nullptr;
  if (!request) {
    own = rpc_initParmList(dpl_makeDataDesc(4, nullptr, 0));
    if (!own) return RPC_S_NOMEMORY;
    request = own;
  }
  int16_t result = RPC_S_OKAY;
  RpcParmList* got = nullptr;
  do {
    if (!g_rpc.ready || transport_session >= g_rpc.max_sessions) {
      result = RPC_S_BADTRANSPORT;
      break;
    }
    int16_t sys = g_rpc.table[transport_session].sys_type;
    // -1 means the type is not known yet. It is queried for this call only; the answer is not
    // stored in the table here.
    if (sys == -1) {
      uint8_t t = 0;
      uint16_t rc = n_getRemoteSysType(transport_session, &t);
      if (rc != NCP_RC_SUCCESS) {
        result = rpc_mapNCPRetCode(rc);
        break;
      }
      sys = t;
    }
    // A list that could not be built is never sent.
    if (request->error) {
      result = request->error;
      break;
    }
    // Entries 0 and 1 are overwritten with the module and function numbers on each call, so a
    // request must keep them free ahead of its own parameters.
    if (request->count < 2) {
      result = RPC_S_INVALID;
      break;
    }
    request->entries[0].type = ImplicitType();
    request->entries[1].type = ImplicitType();
    std::memcpy(request->entries[0].value, &module, 2);
    std::memcpy(request->entries[1].value, &function, 2);

    void* message = nullptr;
    uint16_t length = 0;
    bool own_message = false;
    // The native encoder keeps its buffer in request->encoded, so it stays with the list; the
    // buffer from dpl_encode is released here after the transaction.
    if (sys == 0) {
      result = dpl_encodeNative(request, &message, &length);
    } else {
      int16_t rc = dpl_encode(request, &message, &length, g_rpc.rep_flags, static_cast<uint16_t>(sys), nullptr);
      result = dpl_mapStatus(rc);
      own_message = true;
    }
    if (result != RPC_S_OKAY) break;

    void* answer = nullptr;
    uint16_t answer_length = 0;
    uint16_t rc = n_trans(message, length, &answer, &answer_length, transport_session, call_class,
                          kTransReserved);
    if (own_message) rm_freeMemory(message, 0);
    if (rc != NCP_RC_SUCCESS) {
      result = rpc_mapNCPRetCode(rc);
      break;
    }
    if (sys == 0) {
      result = dpl_decodeNative(&got, answer, answer_length);
      // After a successful native decode the entries point into the answer and the list holds it,
      // so it is freed here only on failure.
      if (result != RPC_S_OKAY) n_freeBuf(answer);
    } else {
      result = dpl_mapStatus(dpl_decode(&got, answer, answer_length, g_rpc.rep_flags));
      n_freeBuf(answer);
    }
    if (result != RPC_S_OKAY) break;

    // The reply leads with the call result and the function status.
    if (got->count < 2 || ScalarSize(Code(got->entries[0].type)) != 2 ||
        ScalarSize(Code(got->entries[1].type)) != 2 || IsArray(got->entries[0].type) ||
        IsArray(got->entries[1].type)) {
      result = RPC_S_INVALID;
      break;
    }
    int16_t call_result = 0, function_status = 0;
    // The check above ensures two single 2-byte values, matching these int16_t targets. The order
    // matters: call result first, then function status.
    rpc_getParm(got, &call_result, nullptr);
    rpc_getParm(got, &function_status, nullptr);
    if (status) *status = function_status;
    result = call_result;
    // The reply is handed over even when call_result reports an error. Clearing got keeps the
    // cleanup below from freeing the caller's list.
    if (reply) {
      *reply = got;
      got = nullptr;
    }
  } while (false);
  rpc_freeParmList(got);
  rpc_freeParmList(own);
  return result;
}

}  // extern "C"
