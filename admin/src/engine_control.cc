/*
 * Maps an engine index to its service or registry key and carries out one operation on it. The
 * service operations each build a ServiceManager on the given platform and pass through
 * OpenEngine, which checks machine, index and service in that order and fills the config whose
 * name the next call uses. Start and stop read the state first and choose what to send; continue
 * and pause send their control whatever the state. Recording a start time bypasses the service
 * manager and goes to the registry.
 */
#include "engine_control.h"

#include <strings.h>

#include <string>

#include "plat/svc.h"
#include "plat/sysinfo.h"

namespace admin {

namespace {

using plat::Status;
namespace svc = plat::svc;

struct Engine {
  const char* service;
  const char* start_time_key;
};

// Indexed directly by EngineIndex, so the rows must stay in the order job 0, tape 1, database 2. A
// swapped row would control another engine's service and file start times under its key.
constexpr Engine kEngines[kEngineCount] = {
    {"vxjobengine", "SOFTWARE\\Tamberly\\Vaultrix\\CurrentVersion\\Admin\\JobEngine"},
    {"vxtapeengine", "SOFTWARE\\Tamberly\\Vaultrix\\CurrentVersion\\Admin\\TapeEngine"},
    {"vxdbengine", "SOFTWARE\\Tamberly\\Vaultrix\\CurrentVersion\\Admin\\DatabaseEngine"},
};

constexpr const char* kStartTimeHigh = "StartTimeH";
constexpr const char* kStartTimeLow = "StartTimeL";

// The index is signed, so both ends are tested: -1 and 3 are refused, 0 to 2 pass.
bool ValidEngine(std::int32_t engine) { return engine >= 0 && engine < kEngineCount; }

// Opening the service control manager: only this machine's can be reached.
// An unreachable machine fails as its RPC endpoint would.
Status OpenManager(const char* machine) {
  // Must come first: building the string_view below from a null pointer is undefined.
  if (machine == nullptr || *machine == '\0') return plat::kSuccess;
  std::string_view name(machine);
  // Removes one leading pair of backslashes. A name of just "\\" becomes empty here and, unlike an
  // empty argument, goes on to the comparison.
  if (name.substr(0, 2) == "\\\\") name.remove_prefix(2);
  std::string here = plat::ComputerName();
  // The lengths are compared first because strncasecmp stops after name.size() characters: "HOST"
  // would otherwise match a computer called "HOSTX".
  if (name.size() == here.size() && strncasecmp(name.data(), here.c_str(), name.size()) == 0) {
    return plat::kSuccess;
  }
  return plat::kErrRpcServerUnavailable;
}

// The common steps: open the manager, then the engine's service. The index
// is checked where the table is read.
Status OpenEngine(svc::ServiceManager& manager, const char* machine, std::int32_t engine,
                  svc::ServiceConfig* config) {
  // The machine comes before the index, so a bad index on another machine gives 1722, not 87.
  if (Status s = OpenManager(machine); s != plat::kSuccess) return s;
  if (!ValidEngine(engine)) return plat::kErrInvalidParameter;
  return manager.Config(kEngines[engine].service, config);
}

// Opens the engine's service and sends it `control`, whatever its state.
Status SendControl(const plat::Platform& platform, const char* machine, std::int32_t engine,
                   std::uint32_t control) {
  svc::ServiceManager manager(platform);
  svc::ServiceConfig config;
  if (Status s = OpenEngine(manager, machine, engine, &config); s != plat::kSuccess) return s;
  // Receives the state reported for the control; callers get just the result code.
  svc::ServiceStatus status;
  return manager.Control(config.name, control, &status);
}

}  // namespace

const char* EngineServiceName(std::int32_t engine) {
  return ValidEngine(engine) ? kEngines[engine].service : nullptr;
}

const char* EngineStartTimeKey(std::int32_t engine) {
  return ValidEngine(engine) ? kEngines[engine].start_time_key : nullptr;
}

Status QueryServerStatus(const plat::Platform& platform, const char* machine, std::int32_t engine,
                         std::uint32_t* state) {
  svc::ServiceManager manager(platform);
  svc::ServiceConfig config;
  if (Status s = OpenEngine(manager, machine, engine, &config); s != plat::kSuccess) return s;
  if (!state) return plat::kErrInvalidParameter;
  svc::ServiceStatus status;
  // The caller's variable is written only after this succeeds, so it keeps its old value on any
  // error.
  if (Status s = manager.Query(config.name, &status); s != plat::kSuccess) return s;
  *state = status.current_state;
  return plat::kSuccess;
}

Status StartServer(const plat::Platform& platform, const char* machine, std::int32_t engine) {
  svc::ServiceManager manager(platform);
  svc::ServiceConfig config;
  if (Status s = OpenEngine(manager, machine, engine, &config); s != plat::kSuccess) return s;
  svc::ServiceStatus status;
  if (Status s = manager.Query(config.name, &status); s != plat::kSuccess) return s;
  switch (status.current_state) {
    // A paused engine still has its process, so it is continued rather than started a second time.
    case svc::SERVICE_PAUSED:
      return manager.Control(config.name, svc::SERVICE_CONTROL_CONTINUE, &status);
    case svc::SERVICE_RUNNING:
    case svc::SERVICE_START_PENDING:
      return plat::kSuccess;
    // Stopped lands here, and so do the stop, pause and continue pending states; for those the
    // caller gets whatever Start returns.
    default:
      return manager.Start(config.name, {});
  }
}

Status ContinueServer(const plat::Platform& platform, const char* machine, std::int32_t engine) {
  return SendControl(platform, machine, engine, svc::SERVICE_CONTROL_CONTINUE);
}

Status PauseServer(const plat::Platform& platform, const char* machine, std::int32_t engine) {
  return SendControl(platform, machine, engine, svc::SERVICE_CONTROL_PAUSE);
}

Status StopServer(const plat::Platform& platform, const char* machine, std::int32_t engine) {
  svc::ServiceManager manager(platform);
  svc::ServiceConfig config;
  if (Status s = OpenEngine(manager, machine, engine, &config); s != plat::kSuccess) return s;
  svc::ServiceStatus status;
  if (Status s = manager.Query(config.name, &status); s != plat::kSuccess) return s;
  // Sending a control to a stopped service would fail with 1062, so stopping twice counts as
  // success. Zero therefore does not mean that the process has gone.
  if (status.current_state == svc::SERVICE_STOPPED ||
      status.current_state == svc::SERVICE_STOP_PENDING) {
    return plat::kSuccess;
  }
  return manager.Control(config.name, svc::SERVICE_CONTROL_STOP, &status);
}

Status RegisterStartTime(const plat::Platform& platform, std::int32_t engine) {
  plat::FileTime created = 0;
  if (Status s = plat::ProcessCreationTime(0, &created); s != plat::kSuccess) return s;
  // Checked before the key is created, so a bad index leaves no trace in the registry.
  if (!ValidEngine(engine)) return plat::kErrInvalidParameter;
  plat::RegKey key;
  if (Status s = platform.registry().CreateKey(plat::Hive::kLocalMachine,
                                               kEngines[engine].start_time_key, "",
                                               plat::REG_OPTION_NON_VOLATILE,
                                               plat::KEY_ALL_ACCESS, &key);
      s != plat::kSuccess) {
    return s;
  }
  const std::uint64_t ft = created;
  // The 64-bit time is split into halves: 0x01DA2B3C4D5E6F70 gives 0x01DA2B3C here and 0x4D5E6F70
  // below. They are two separate writes, so an error from the second leaves the new high half in
  // place.
  if (Status s = key.SetDword(kStartTimeHigh, static_cast<std::uint32_t>(ft >> 32));
      s != plat::kSuccess) {
    return s;
  }
  return key.SetDword(kStartTimeLow, static_cast<std::uint32_t>(ft & 0xFFFFFFFFu));
}

}  // namespace admin
