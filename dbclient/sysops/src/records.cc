/*
 * Builds the constant tables that describe each administrative record member by member. A table
 * opens with the record's size, lists the members in order, brackets a nested structure with its
 * own size and close, and finishes on a flagged end entry. Order and widths have to match the
 * struct whose sizeof opens the table.
 */
#include "records.h"

namespace sysops {
namespace {

constexpr RpcParm E(uint16_t type, uint16_t count = 0, uint16_t size = 0) {
  return RpcParm{type, count, size, {}};
}
constexpr RpcParm Text(uint16_t n) { return E(RPC_T_CHAR | RPC_F_ARRAY, n); }
constexpr RpcParm Open(uint16_t size) { return E(RPC_T_STRUCT, 0, size); }
constexpr RpcParm kClose = E(RPC_T_END);
// Closes the outermost structure and ends the table in one entry.
constexpr RpcParm kLast = E(RPC_T_END | RPC_F_LAST);
constexpr RpcParm kU16 = E(RPC_T_USHORT);
constexpr RpcParm kI16 = E(RPC_T_SHORT);
constexpr RpcParm kU32 = E(RPC_T_ULONG);
constexpr RpcParm kI32 = E(RPC_T_LONG);

}  // namespace

const RpcParm kDbFileDesc[kDbFileDescEntries] = {Open(sizeof(SysDbFile)), Text(16), Text(10), kLast};

// The nested part has no padding: 13 + 2 + 4 + 8 + 4 + 1 = 32 bytes, 42 with the 10 before it.
const RpcParm kDatabaseDesc[] = {Open(sizeof(SysDatabase)), Text(10), Open(32), Text(13), kU16,
                                 kI32, Text(8), kU32, E(RPC_T_CHAR), kClose, kLast};
const RpcParm kUserDesc[] = {Open(sizeof(SysUser)), Open(24), Text(15), Text(8), E(RPC_T_CHAR),
                             kClose, Text(10), kLast};
const RpcParm kExtModuleDesc[] = {Open(sizeof(SysExtModule)), Open(12), Text(12), kClose, Text(10),
                                  kLast};
const RpcParm kConfigDesc[] = {Open(sizeof(SysConfig)), Text(12), kU16, kU16, kU16, kU16, kU16, kU16,
                               kU16, kU16, kU16, kI16, kU16, kU16, kU16, kU32, kU32, kI32, kU16,
                               Text(8), Text(10), Text(10), kU16, Text(40), Text(30), kLast};
const RpcParm kDeviceDesc[] = {Open(sizeof(SysDevice)), Text(10), Text(48), kLast};
const RpcParm kFamilyDesc[] = {Open(sizeof(SysFamily)), Text(8), kI16, kLast};
const RpcParm kBackupIgnoreDesc[] = {Open(sizeof(SysBackupIgnore)), Text(8), kU32, Text(8), kU32,
                                     kLast};

}  // namespace sysops
