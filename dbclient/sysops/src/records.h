// The built-in structure descriptors of the administrative records, used
// when a record travels in the portable form.
#pragma once

#include "callhub.h"
#include "sysops.h"

namespace sysops {

constexpr uint16_t kDbFileDescEntries = 4;
// SysDbFile; a copy of it marks an array of entries.
extern const RpcParm kDbFileDesc[kDbFileDescEntries];
extern const RpcParm kDatabaseDesc[];
extern const RpcParm kUserDesc[];
extern const RpcParm kExtModuleDesc[];
extern const RpcParm kConfigDesc[];
extern const RpcParm kDeviceDesc[];
extern const RpcParm kFamilyDesc[];
extern const RpcParm kBackupIgnoreDesc[];

}  // namespace sysops
