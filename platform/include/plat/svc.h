// The service control manager: services registered in the registry, started
// as detached processes, controlled through a Unix socket that the
// service's dispatcher serves at <run>/svc/<name>.sock.
//
// Registration: HKLM\SYSTEM\CurrentControlSet\Services\<name> with values
// "ImagePath" (REG_SZ, the program), "Arguments" (REG_MULTI_SZ, fixed
// arguments before the start parameters), "DisplayName" (REG_SZ).
// A service whose process is gone reads as stopped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/error.h"
#include "plat/platform.h"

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

inline constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;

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

  Status Create(const ServiceConfig& config);
  Status Delete(std::string_view name);
  Status Config(std::string_view name, ServiceConfig* out) const;
  std::vector<std::string> List() const;

  // Spawns the program detached with the service name and the start
  // parameters (argv[0] the service name, as a dispatcher passes it).
  Status Start(std::string_view name, const std::vector<std::string>& parameters);
  // Sends a control; `status` receives the state the service reports.
  Status Control(std::string_view name, std::uint32_t control, ServiceStatus* status);
  Status Query(std::string_view name, ServiceStatus* status) const;
  // The process id of a running service, 0 when none.
  int ProcessId(std::string_view name) const;

 private:
  const Platform& platform_;
};

// The service program's side.
using ServiceMainFunction = void (*)(int argc, char** argv);
using HandlerFunction = void (*)(std::uint32_t control);
using StatusHandle = void*;  // null when registration failed

// Connects to the manager and runs `service_main` on a thread of its own with
// the service name and start parameters; returns when it has returned.
// Controls arrive on the calling thread. Fails when the program was not
// started by the manager.
Status StartServiceCtrlDispatcher(const Platform& platform, std::string_view name,
                                  ServiceMainFunction service_main);
StatusHandle RegisterServiceCtrlHandler(std::string_view name, HandlerFunction handler);
bool SetServiceStatus(StatusHandle handle, const ServiceStatus& status);

}  // namespace plat::svc
