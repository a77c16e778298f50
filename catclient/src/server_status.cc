// The database server itself: its running state, database initialisation,
// the access mode, the minimum free disk space and the catalog's extension
// module "vxem".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "callhub.h"
#include "catclient.h"
#include "context.h"
#include "outside.h"
#include "plat/backup_daemon_map.h"
#include "sysops.h"

namespace {

constexpr const char* kModule = "vxem";
constexpr const char* kModuleLibrary = "qdsdll";
constexpr const char* kAccessFamily = "vxdbnt";
constexpr std::uint16_t kStatusFunction = 16;
// 10 * 1024 * 1024; VXDBGetMinDiskFreeSpace answers with it whenever the setting cannot be read.
constexpr std::uint32_t kDefaultMinFreeSpace = 10485760;
constexpr std::int16_t kUnknownModule = -1004;
constexpr std::int16_t kModuleNotLoadable = -1025;
constexpr std::int16_t kModuleRegistered = -1016;

// A server call on its own login to `computer`'s server: `work`'s status,
// or the failed login's.
template <typename Work>
std::int16_t OnServer(const char* computer, Work work) {
  std::int16_t session = 0;
  std::int16_t status = VXDBLoginToComputer(computer, &session);
  // A failed login leaves no session to close, so neither the work nor the logout runs.
  if (status != 0) return status;
  status = work(session);
  // The logout's own result is dropped, so the caller sees the status of the work.
  s_logout(session);
  return status;
}

// The 16 bytes of the extension module's status reply, when they came.
void CopyRemoteStatus(RpcParmList* reply, VXDBServerStatus* status) {
  // The status sits in the third parameter, so a shorter reply is ignored and the caller's
  // structure keeps what it held.
  if (!reply || reply->count < 3) return;
  const RpcParm& first = reply->entries[2];
  const void* data = rpc_parmPointer(&first);
  if (!data || (first.type & 0xFF) != RPC_T_BYTES) return;
  // The shorter of the two lengths is copied: an 8-byte parameter fills the first 8 bytes and
  // leaves the rest, and a 40-byte one is cut to the structure.
  std::memcpy(status, data, first.count < sizeof *status ? first.count : sizeof *status);
}

}  // namespace

extern "C" {

void VXDBGetDBServerStatus(const char* computer, VXDBServerStatus* status) {
  if (!status) return;
  std::memset(status, 0, sizeof *status);
  if (!catclient::Usable()) return;
  if (!computer || catclient::Ctx().computer == computer) {
    plat::BackupDaemonStatus local;
    if (!plat::ReadBackupDaemonMap(catclient::Platform().root(), &local)) return;
    status->sessions = local.sessions;
    status->state = local.state;
    status->calls = local.calls;
    return;
  }
  OnServer(computer, [&](std::int16_t session) -> std::int16_t {
    std::int16_t handle = 0;
    std::int16_t st = VXDBLoadEM(&handle, session);
    if (st != 0) return st;
    RpcParmList* reply = nullptr;
    std::int16_t call_status = 0;
    rpc_emCall(handle, kStatusFunction, nullptr, &reply, &call_status, session);
    CopyRemoteStatus(reply, status);
    if (reply) rpc_freeParmList(reply);
    VXDBUnloadEM(handle, session);
    return 0;
  });
}

int16_t VXDBInitializeDatabase(const char* computer, const char* database) {
  if (!catclient::Usable()) return catclient::kNotDone;
  return OnServer(computer, [&](std::int16_t session) { return s_dbInit(database, session); });
}

int16_t VXDBGetDatabaseAccessMode(const char* computer, int32_t* mode) {
  if (!catclient::Usable()) return catclient::kNotDone;
  return OnServer(computer, [&](std::int16_t session) {
    SysFamily family{};
    std::int16_t st = s_familyGet(kAccessFamily, &family, session);
    if (st == 0 && mode) *mode = family.value;
    return st;
  });
}

int16_t VXDBSetDatabaseAccessMode(const char* computer, int16_t mode) {
  if (!catclient::Usable()) return catclient::kNotDone;
  return OnServer(computer, [&](std::int16_t session) {
    SysFamily family{};
    std::strncpy(family.name, kAccessFamily, sizeof family.name);
    family.value = mode;
    return s_familyModify(&family, session);
  });
}

uint32_t VXDBGetMinDiskFreeSpace(const char* computer) {
  std::uint32_t value = kDefaultMinFreeSpace;
  if (!catclient::Usable()) return value;
  OnServer(computer, [&](std::int16_t session) {
    char text[30] = {};
    std::int16_t st = s_iniGet("SERVER", "MinFreeDiskSpace", text, sizeof text, 0, session);
    text[sizeof text - 1] = '\0';
    if (st == 0) value = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return st;
  });
  return value;
}

int16_t VXDBSetMinDiskFreeSpace(const char* computer, uint32_t value) {
  if (!catclient::Usable()) return catclient::kNotDone;
  return OnServer(computer, [&](std::int16_t session) {
    char text[16];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    return s_iniSet("SERVER", "MinFreeDiskSpace", text, session);
  });
}

int16_t VXDBLoadEM(int16_t* handle, int16_t session) {
  // Without a place for the handle the module could never be unloaded.
  if (!handle) return RPC_S_NULLARG;
  *handle = 0;
  if (!catclient::Usable()) return catclient::kNotDone;
  std::int16_t status = rpc_emLoad(kModule, handle, session);
  if (status == kModuleNotLoadable || status == kUnknownModule) {
    SysExtModule module{};
    std::strncpy(module.module.name, kModule, sizeof module.module.name);
    std::strncpy(module.library, kModuleLibrary, sizeof module.library);
    std::int16_t added = s_emAdd(&module, session);
    if (added == 0 || added == kModuleRegistered) status = rpc_emLoad(kModule, handle, session);
  }
  if (status == 0 && *handle != 0) {
    status = rpc_emAttach(kModule, handle, session);
    if (status != 0) {
      rpc_emUnload(*handle, session);
      *handle = 0;
    }
  }
  if (status != 0 || *handle == 0) {
    catclient::LogEvent(catclient::kEventFailure, kModule, std::to_string(status));
  }
  return status;
}

int16_t VXDBUnloadEM(int16_t handle, int16_t session) {
  if (!catclient::Usable()) return catclient::kNotDone;
  if (handle == 0) return 0;
  rpc_emDetach(handle, session);
  return rpc_emUnload(handle, session);
}

}  // extern "C"
