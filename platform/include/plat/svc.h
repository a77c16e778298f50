// The service control manager: services registered in the registry, started
// as detached processes, controlled through a Unix socket that the
// service's dispatcher serves at <run>/svc/<name>.sock.
//
// Registration: HKLM\SYSTEM\CurrentControlSet\Services\<name> with values
// "ImagePath" (REG_SZ, the program), "Arguments" (REG_MULTI_SZ, fixed
// arguments before the start parameters), "DisplayName" (REG_SZ).
// A service whose process is gone reads as stopped, with the exit codes it
// last reported; one that ended without reporting stopped (killed, crashed)
// reads as stopped with kErrProcessAborted (1067).
//
// Start hands the spawned program a start channel (an inherited socket named
// by VAULTRIX_SVC_FD) carrying the service name and start parameters; the
// program's StartServiceCtrlDispatcher answers on it once its control socket
// is served, so Start returns with the service at least start pending.
// The program runs detached (own session, standard input on /dev/null,
// working directory /) with the caller's environment and the caller's
// VAULTRIX_ROOT and VAULTRIX_RUNTIME. Its standard output and error go to
// ServiceLogPath (at most kServiceLogLimit bytes; the older part is kept as
// "<log>.1"), through a small process of the service's session that ends
// when the service's end of the pipe closes.
//
// Waits for a service's answers are bounded in real time: the service is
// another process, which a fake clock cannot hurry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/error.h"
#include "plat/platform.h"
#include "plat/root.h"

namespace plat::svc {

inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

// Service states.
inline constexpr std::uint32_t SERVICE_STOPPED = 1;
inline constexpr std::uint32_t SERVICE_START_PENDING = 2;
inline constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr std::uint32_t SERVICE_RUNNING = 4;
inline constexpr std::uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr std::uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr std::uint32_t SERVICE_PAUSED = 7;

// Control codes.
inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr std::uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr std::uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;

// Controls accepted.
inline constexpr std::uint32_t SERVICE_ACCEPT_STOP = 0x1;
inline constexpr std::uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2;
inline constexpr std::uint32_t SERVICE_ACCEPT_SHUTDOWN = 0x4;

inline constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr std::uint32_t SERVICE_DEMAND_START = 3;

// RegisterServiceCtrlHandler outside a dispatcher (ERROR_SERVICE_NOT_IN_EXE).
inline constexpr Status kErrServiceNotInExe = 1083;

// How long Start waits for the program's dispatcher to answer, and a control
// for its handler to return (the Windows service controller's 30 seconds).
inline constexpr int kStartTimeoutMs = 30000;
inline constexpr int kControlTimeoutMs = 30000;
// A status query is answered by the dispatcher at once.
inline constexpr int kQueryTimeoutMs = 5000;
// Service names as Windows bounds them.
inline constexpr std::size_t kMaxServiceName = 256;

// A service log grows to this size, then moves to "<log>.1" and starts anew.
inline constexpr std::uint64_t kServiceLogLimit = 1024 * 1024;

// Where the standard output and error of service `name` go:
// <root>/log/<name>.log (the name as registered).
std::string ServiceLogPath(const Root& root, std::string_view name);

// The state's name as sc.exe prints it ("RUNNING", "STOP_PENDING", ...);
// "UNKNOWN" for a value outside 1..7.
const char* StateName(std::uint32_t state);

struct ServiceStatus {
  std::uint32_t service_type = SERVICE_WIN32_OWN_PROCESS;
  std::uint32_t current_state = SERVICE_STOPPED;
  std::uint32_t controls_accepted = 0;
  std::uint32_t win32_exit_code = 0;
  std::uint32_t service_specific_exit_code = 0;
  std::uint32_t check_point = 0;
  std::uint32_t wait_hint = 0;
};

struct ServiceConfig {
  std::string name;
  std::string display_name;
  std::string image_path;
  std::vector<std::string> arguments;
};

// The manager's side: this machine's services.
//
// Results as Windows gives them: kErrServiceDoesNotExist (1060) for an
// unknown service, kErrServiceAlreadyRunning (1056) when starting a running
// one, kErrServiceNotActive (1062) when controlling a stopped one,
// kErrInvalidServiceControl (1052) for a control the current state does not
// accept, kErrAccessDenied (5) without the rights.
class ServiceManager {
 public:
  explicit ServiceManager(const Platform& platform);

  // Registers a service. kErrServiceExists (1073) when the name is taken,
  // kErrInvalidName (123) for an empty name, one longer than 256 or holding
  // '/', '\\' or control characters, kErrInvalidParameter (87) for an image
  // path that is not absolute (after the drive map) or an empty argument.
  // The display name defaults to the name.
  Status Create(const ServiceConfig& config);
  // Removes the registration. A running service keeps running and can still
  // be queried and controlled until it stops, as one marked for deletion.
  Status Delete(std::string_view name);
  // The registration; `out->name` has the case it was created with.
  Status Config(std::string_view name, ServiceConfig* out) const;
  // The names of all registered services, sorted.
  std::vector<std::string> List() const;

  // Spawns the program detached with the service name and the start
  // parameters (argv[0] the service name, as a dispatcher passes it) and
  // waits up to kStartTimeoutMs for its dispatcher. The program's own argv is
  // the image path followed by the registered arguments. Results besides the
  // common ones: kErrFileNotFound or kErrAccessDenied when the program cannot
  // be executed, kErrServiceRequestTimeout (1053) when it never started a
  // dispatcher; a failed start is then the service's last status (its
  // Win32 exit code). Concurrent starts of one service are serialized: one
  // succeeds, the others see 1056.
  Status Start(std::string_view name, const std::vector<std::string>& parameters);
  // Sends a control; `status` receives the state the service reports (also
  // on 1052 and 1062, where it is the current state). Stop needs
  // SERVICE_ACCEPT_STOP, pause and continue SERVICE_ACCEPT_PAUSE_CONTINUE;
  // interrogate and every other code go to the handler as they are.
  // Controls other than interrogate need the service's user or root (5).
  Status Control(std::string_view name, std::uint32_t control, ServiceStatus* status);
  // The status last reported with SetServiceStatus. When no process serves
  // the service: stopped with the exit codes it last reported, or with
  // kErrProcessAborted when its process ended without reporting stopped
  // (start pending while a Start is under way).
  Status Query(std::string_view name, ServiceStatus* status) const;
  // The process id of a running service, 0 when none.
  int ProcessId(std::string_view name) const;

  // Queries every `poll_ms` on the platform's clock while the state is
  // `pending`, for at most `timeout_ms`; calls `on_change` (may be empty)
  // with each status whose state differs from the one before. `status` gets
  // the last status. kErrServiceRequestTimeout when still pending at the end.
  Status WaitWhilePending(std::string_view name, std::uint32_t pending, std::uint32_t timeout_ms,
                          ServiceStatus* status,
                          const std::function<void(const ServiceStatus&)>& on_change = {},
                          std::uint32_t poll_ms = 50) const;

 private:
  // Spawns the program and waits for its dispatcher (Start holds the lock).
  Status Launch(const std::string& program, const ServiceConfig& config,
                const std::string& block_bytes);

  const Platform& platform_;
};

// The service program's side.
using ServiceMainFunction = void (*)(int argc, char** argv);
using HandlerFunction = void (*)(std::uint32_t control);
using StatusHandle = void*;  // null when registration failed

// Connects to the manager and runs `service_main` on a thread of its own with
// the service name and start parameters; returns when it has returned.
// Controls arrive on the calling thread. Fails with
// kErrFailedServiceControllerConnect (1063) when the program was not
// started by the manager, kErrServiceAlreadyRunning when a dispatcher already
// runs in this process. A service of its own process answers to the name it
// was registered under: `name` (the dispatch table's entry) is not used for
// addressing, as on Windows. Until the service reports otherwise it is start
// pending; when `service_main` returns without having reported stopped, it
// reads as stopped.
Status StartServiceCtrlDispatcher(const Platform& platform, std::string_view name,
                                  ServiceMainFunction service_main);
// Registers the handler the dispatcher calls for every control. Null, with
// LastError() set, outside a running dispatcher (kErrServiceNotInExe) or for
// a null handler (kErrInvalidParameter). `name` is not used (own process).
StatusHandle RegisterServiceCtrlHandler(std::string_view name, HandlerFunction handler);
// Stores the status that Query and Control return. False, with LastError()
// set, for a handle that is not the current registration
// (kErrInvalidHandle) or a state outside 1..7 (kErrInvalidData).
bool SetServiceStatus(StatusHandle handle, const ServiceStatus& status);

}  // namespace plat::svc
