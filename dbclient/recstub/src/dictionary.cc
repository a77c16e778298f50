// Dictionary descriptions (d_getDD) and the value sending built on them.
#include "dictionary.h"

#include "recstub.h"
#include "stub_call.h"

namespace recstub {
namespace {

constexpr uint16_t kFnGetDD = 108;
constexpr uint16_t kGetDDParms = 6;  // a request with room for 8 entries
constexpr std::size_t kEntrySize = sizeof(RpcParm);

// A description the stubs can hand to rpc_putParm or rpc_putStructParm: one
// entry, or a structure whose last entry (and only that) ends the
// descriptor. The count is the server's word for where it ends.
bool UsableDescription(RpcParm* desc, uint16_t count) {
  if (count == 0) return false;
  if (count == 1) return (desc[0].type & 0xFF) != RPC_T_STRUCT;
  if ((desc[0].type & 0xFF) != RPC_T_STRUCT) return false;
  for (uint16_t i = 0; i < count; ++i) desc[i].type &= ~RPC_F_LAST;
  desc[count - 1].type |= RPC_F_LAST;
  return true;
}

}  // namespace

void AddValue(RpcParmList* list, int16_t kind, int32_t key, const void* buffer, uint32_t db) {
  if (list->error) return;
  int16_t session = SessionOf(db);
  int16_t sys_type = 0;
  int16_t rc = rpc_getRemSysType(rpc_remoteSess(session), &sys_type);
  if (rc != RPC_S_OKAY) {
    setParmListErr(list, rc, 1);
    return;
  }
  uint16_t count = 0, size = 0;
  RpcParm* desc = nullptr;
  rc = d_getDD(kind, key, &count, &size, &desc, db);
  if (rc != RPC_S_OKAY) {
    setParmListErr(list, chk_callback(rc, session), 1);
    return;
  }
  if (sys_type == 0)
    rpc_putParm(list, RPC_T_BYTES, buffer, size);
  else if (count == 1)
    rpc_putParm(list, desc[0].type, buffer, desc[0].count);
  else
    rpc_putStructParm(list, desc, buffer);
}

int16_t FieldSize(int32_t field, uint32_t db, uint16_t* size) {
  return d_getDD(D_DD_FIELD, field, nullptr, size, nullptr, db);
}

}  // namespace recstub

using namespace recstub;

extern "C" {

int16_t d_getDD(int16_t kind, int32_t key, uint16_t* count, uint16_t* size, RpcParm** desc,
                uint32_t db) {
  uint16_t n = 0, bytes = 0;
  RpcParm* entries = nullptr;
  uint32_t cache_key = static_cast<uint32_t>(key);
  if (getCacheDD(kind, cache_key, &n, &bytes, &entries, db) != RPC_S_OKAY) {
    int16_t rc = 0;
    RpcParmList* list = NewRequest(kGetDDParms, &rc);
    if (!list) return rc;
    if (rpc_PutParms(list, "d_getDD", "%hd %ld %lu", kind, key, rpc_remoteDb(db)) != RPC_S_OKAY)
      return ParmListErr(list, "d_getDD");
    RpcParmList* reply = nullptr;
    rc = CallEngine(kFnGetDD, kClassPriority, SessionOf(db), list, &reply);
    if (rc != RPC_S_OKAY) return rc;
    int64_t got_count = 0, unused_size = 0;
    if ((rc = TakeInteger(reply, 3, &got_count)) != RPC_S_OKAY) return Finish(reply, rc);
    if ((rc = TakeInteger(reply, 4, &unused_size)) != RPC_S_OKAY) return Finish(reply, rc);
    // The entries must be exactly the block the count announces.
    uint16_t code = 0, block = 0;
    uint8_t is_array = 0;
    rpc_peekNextParm(reply, nullptr, &code, &is_array, nullptr, &block);
    RpcParm* received = nullptr;
    if ((rc = rpc_getParm(reply, &received, nullptr)) != RPC_S_OKAY)
      return Finish(reply, ModRPCError("d_getDD", 5, rc));
    bool is_block = code == RPC_T_BYTES || (is_array && (code == RPC_T_CHAR || code == RPC_T_UCHAR));
    if (!is_block || !received || got_count <= 0 ||
        block != static_cast<std::size_t>(got_count) * kEntrySize ||
        !UsableDescription(received, static_cast<uint16_t>(got_count)))
      return Finish(reply, ModRPCError("d_getDD", 5, RPC_S_INVALID));
    n = static_cast<uint16_t>(got_count);
    entries = received;
    rc = putCacheDD(kind, cache_key, n, &bytes, &entries, db);
    rpc_freeParmList(reply);  // the cache holds its own copy
    if (rc != RPC_S_OKAY) return rc;
  }
  if (count) *count = n;
  if (size) *size = bytes;
  if (desc) *desc = entries;
  return RPC_S_OKAY;
}

}  // extern "C"
