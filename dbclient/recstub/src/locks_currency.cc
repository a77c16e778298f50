// Record and group locks, the current-record table, and database addresses.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "basekit.h"
#include "recstub.h"
#include "stub_call.h"

using namespace recstub;

namespace {

// These codes select the server function, so their values are part of the protocol.
enum : uint16_t {
  kFnCrLock = 11,
  kFnDbaLock = 29,
  kFnGrpLock = 42,
  kFnRdCurr = 66,
  kFnWrCurr = 95,
};

// The fields add up to 2 + 2 + 4 + 4 + 2 + 1 = 15 bytes, so the structure must have no tail
// padding; usual alignment would make it 16.
constexpr std::size_t kGroupLockSize = 15;
static_assert(sizeof(DbGroupLock) == kGroupLockSize);
// The raw byte form sends the structure as it lies in memory, so a moved field would change the
// request without any other sign. The descriptor in d_grplock lists the same fields and must
// follow any change.
static_assert(offsetof(DbGroupLock, kind) == 2 && offsetof(DbGroupLock, address) == 4 &&
              offsetof(DbGroupLock, db) == 8 && offsetof(DbGroupLock, flags) == 12 &&
              offsetof(DbGroupLock, lock_type) == 14);

// 24 slot bits leave the top 8 bits of a 32-bit address for the file; the mask is 0xFFFFFF.
constexpr int kSlotBits = 24;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr std::size_t kTableElement = 4;  // the table's values are 32-bit

// Fields not given stay zero, as a plain scalar entry needs only its type.
RpcParm Entry(uint16_t type, uint16_t count = 0, uint16_t size = 0) {
  RpcParm e = {};
  e.type = type;
  e.count = count;
  e.size = size;
  return e;
}

int16_t RemoteSysType(int16_t session, int16_t* sys_type) {
  return rpc_getRemSysType(rpc_remoteSess(session), sys_type);
}

}  // namespace

extern "C" {

int16_t d_crlock(const char* lock_type, uint32_t db) {
  if (!lock_type) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  return DbCall(kFnCrLock, kClassNormal, db, nullptr, "%s %lu", lock_type);
}

int16_t d_dbalock(uint32_t address, const char* lock_type, uint32_t db) {
  if (!lock_type) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  return DbCall(kFnDbaLock, kClassNormal, db, nullptr, "%ld %s %lu", address, lock_type);
}

int16_t d_grplock(const DbGroupLock* requests, uint16_t count, int16_t session) {
  if (!requests || count == 0) return chk_callback(RPC_S_NULLARG, session);
  // The byte length travels as uint16_t. 4369 requests make exactly 65535 bytes and pass; 4370
  // make 65550 and are refused.
  if (count * kGroupLockSize > UINT16_MAX) return RPC_S_MSGSIZE;
  int16_t sys_type = 0;
  int16_t rc = RemoteSysType(session, &sys_type);
  if (rc != RPC_S_OKAY) return rc;
  // The caller's array is const and its handles are local ones, so they are translated in a
  // private copy. Each path below has to free it.
  auto* copy = static_cast<DbGroupLock*>(rm_getMemory(count * kGroupLockSize, 0));
  if (!copy) return RPC_S_NOMEMORY;
  std::memcpy(copy, requests, count * kGroupLockSize);
  for (uint16_t i = 0; i < count; ++i) copy[i].db = rpc_remoteDb(requests[i].db);

  RpcParmList* list = NewRequest(3, &rc);
  if (!list) {
    rm_freeMemory(copy, 0);
    return rc;
  }
  // Zero means the server shares our representation, so raw bytes will do; otherwise each field is
  // typed so that it can be converted.
  if (sys_type == 0) {
    rpc_putParm(list, RPC_T_BYTES, copy, static_cast<uint16_t>(count * kGroupLockSize));
  } else {
    // A single request is described as a plain structure with count 0; three requests get the
    // array flag and count 3.
    const uint16_t array = count >= 2 ? RPC_F_ARRAY : 0;
    const RpcParm desc[] = {
        Entry(RPC_T_STRUCT | array, array ? count : 0, kGroupLockSize),
        Entry(RPC_T_SHORT), Entry(RPC_T_SHORT), Entry(RPC_T_ULONG), Entry(RPC_T_ULONG),
        Entry(RPC_T_SHORT), Entry(RPC_T_CHAR), Entry(RPC_T_END | RPC_F_LAST)};
    rpc_putStructParm(list, desc, copy);
  }
  rpc_PutParms(list, "d_grplock", "%hu %hu", count, static_cast<uint16_t>(rpc_remoteSess(session)));
  // One check after the last append covers the value and the counts together.
  if (list->error) {
    rm_freeMemory(copy, 0);
    return ParmListErr(list, "d_grplock");
  }
  rc = CallEngine(kFnGrpLock, kClassNormal, session, list);
  // The copy is freed only after the call returns, so it outlives the list's use of it.
  rm_freeMemory(copy, 0);
  return rc;
}

int16_t d_rdcurr(void* buffer, int16_t length, int16_t* received, uint32_t db) {
  if (!buffer || !received) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  RpcParmList* reply = nullptr;
  int16_t rc = DbCall(kFnRdCurr, kClassPriority, db, &reply, "%hd %lu", length);
  if (rc != RPC_S_OKAY) return rc;
  // The data comes first, its length second: take the length before copying.
  callhub_stubs::CountedBlock block;
  if ((rc = callhub_stubs::TakeCountedBlock("d_rdcurr", reply, 1, &block)) != RPC_S_OKAY)
    return Finish(reply, rc);
  *received = static_cast<int16_t>(block.count);
  // The smallest of three lengths is copied: with 40 announced, 40 delivered and room for 24, 24
  // bytes are copied while *received says 40. A zero or negative length copies nothing.
  int64_t n = std::min<int64_t>({block.count, length, static_cast<int64_t>(block.bytes)});
  if (n > 0) std::memcpy(buffer, block.data, static_cast<std::size_t>(n));
  return Finish(reply, RPC_S_OKAY);
}

int16_t d_wrcurr(const void* buffer, uint16_t length, uint32_t db) {
  int16_t session = SessionOf(db);
  if (!buffer) return chk_callback(RPC_S_NULLARG, session);
  int16_t sys_type = 0;
  int16_t rc = RemoteSysType(session, &sys_type);
  if (rc != RPC_S_OKAY) return rc;
  RpcParmList* list = NewRequest(3, &rc);
  if (!list) return rc;
  if (sys_type == 0)
    rpc_putParm(list, RPC_T_BYTES, buffer, length);
  else
    rpc_putParm(list, RPC_T_ULONG | RPC_F_ARRAY, buffer, static_cast<uint16_t>(length / kTableElement));
  // The length stays in bytes even when the table went as 32-bit elements: 40 bytes are 10
  // elements, but 40 is sent.
  rpc_PutParms(list, "d_wrcurr", "%hu %lu", length, rpc_remoteDb(db));
  if (list->error) return ParmListErr(list, "d_wrcurr");
  return CallEngine(kFnWrCurr, kClassPriority, session, list);
}

int16_t d_encode_dba(int16_t file, int32_t slot, uint32_t* address) {
  // There is no handle to find a session by, so the status is returned without the callback.
  if (!address) return RPC_S_NULLARG;
  *address = (static_cast<uint32_t>(file) << kSlotBits) + static_cast<uint32_t>(slot);
  return RPC_S_OKAY;
}

int16_t d_decode_dba(uint32_t address, int16_t* file, int32_t* slot) {
  // Either output may be null when the caller wants only one part. 0x02000005 gives file 2 and
  // slot 5.
  if (file) *file = static_cast<int16_t>(address >> kSlotBits);
  if (slot) *slot = static_cast<int32_t>(address & kSlotMask);
  return RPC_S_OKAY;
}

}  // extern "C"
