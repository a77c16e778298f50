// The RPC configuration and the RPC session table.
#include <cstring>

#include "basekit.h"
#include "callhub.h"
#include "parm_types.h"

namespace callhub {
namespace {

// Keeps the process-wide RPC settings and a table, indexed by transport session, of each session's
// remote id and system type. rpc_init must succeed before the table is used, rpc_sessionTerm
// clears one entry, and rpc_term drops everything.
constexpr uint16_t kMaxRpcSessions = 7222;

}  // namespace

RpcConfig g_rpc;

bool RuntimeStarted() { return g_rpc.ready; }
uint16_t ImplicitType() { return g_rpc.mode == 1 ? RPC_T_SHORT : RPC_T_USHORT; }

}  // namespace callhub

using namespace callhub;

extern "C" {

int16_t rpc_init(uint8_t mode, uint8_t rep_flags, uint32_t /*reserved*/, uint16_t max_sessions) {
  // A repeated call changes nothing: the first mode and table size stay until rpc_term.
  if (g_rpc.ready) return RPC_S_OKAY;
  if (mode != 0 && mode != 1) return RPC_S_BADMODE;
  if (max_sessions > kMaxRpcSessions) max_sessions = kMaxRpcSessions;
  // At least one entry is requested, so a null result means lack of memory even for zero sessions.
  auto* table = static_cast<RpcSession*>(rm_getMemory((max_sessions ? max_sessions : 1) * sizeof(RpcSession), 0));
  if (!table) return RPC_S_NOMEMORY;
  for (uint16_t i = 0; i < max_sessions; ++i) table[i] = RpcSession{-1, -1};
  g_rpc.mode = mode;
  g_rpc.rep_flags = rep_flags;
  g_rpc.max_sessions = max_sessions;
  g_rpc.table = table;
  g_rpc.ready = true;
  return RPC_S_OKAY;
}

void rpc_term(void) {
  rm_freeMemory(g_rpc.table, 0);
  g_rpc = RpcConfig{};
}

int16_t rpc_sessionTerm(uint16_t transport_session) {
  if (!g_rpc.ready || transport_session >= g_rpc.max_sessions) return RPC_S_BADTRANSPORT;
  g_rpc.table[transport_session] = RpcSession{-1, -1};
  return RPC_S_OKAY;
}

int16_t rpc_getRemSysType(int16_t remote_session, int16_t* sys_type) {
  if (g_rpc.ready) {
    for (uint16_t i = 0; i < g_rpc.max_sessions; ++i) {
      // Unused entries hold -1, so that id must not match.
      if (g_rpc.table[i].remote == remote_session && remote_session != -1) {
        if (sys_type) *sys_type = g_rpc.table[i].sys_type;
        return RPC_S_OKAY;
      }
    }
  }
  if (sys_type) *sys_type = -1;
  return RPC_S_BADTRANSPORT;
}

}  // extern "C"
