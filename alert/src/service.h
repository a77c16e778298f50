// The service host: ServiceMain, the control handler and status reporting.
//
// One AlertService is the process-wide state (status handle and record, stop
// event, worker thread, debug flag, console, log path, Home). The C-style
// entry points below act on the installed one, because the service control
// manager calls plain functions.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

#include "instance_lock.h"
#include "plat/platform.h"
#include "plat/svc.h"
#include "service_context.h"
#include "suspendable_thread.h"
#include "worker.h"

namespace alert {

// The dispatcher entry, the control handler and the event source.
inline constexpr const char* kServiceName = "Tamberly Alert Notification Service";
// The name the installation registers the service under.
inline constexpr const char* kInstalledServiceName = "Tamberly Alert Notification Server";
inline constexpr const char* kDebugParameter = "DEBUG";
inline constexpr std::uint32_t kStartWaitHintMs = 3000;
inline constexpr std::uint32_t kStopWaitHintMs = 3000;
inline constexpr const char* kDispatcherFailedMessage = "StartServiceCtrlDispatcher failed.";
inline constexpr const char* kSetStatusFailedMessage = "SetServiceStatus";
// A second service on a root where one runs; the process id of the first.
inline constexpr const char* kAlreadyRunningMessage =
    "Another alert service is already running on this root (process %d); this one does not start.";

// What the service needs of its control manager: handler registration and
// status reports. The program uses plat::svc; tests use a fake.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  // Null when the handler cannot be registered.
  virtual plat::svc::StatusHandle RegisterHandler(std::string_view name,
                                                  plat::svc::HandlerFunction handler) = 0;
  virtual bool SetStatus(plat::svc::StatusHandle handle,
                         const plat::svc::ServiceStatus& status) = 0;
};

// A manual-reset event, created not signalled.
class StopEvent {
 public:
  void Set();
  void Wait();
  bool is_set() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

class AlertService {
 public:
  AlertService(plat::Platform& platform, ServiceHost& host);
  // Tests only: ends the worker (see RetireWorker). The program never
  // destroys its service; the process ends the worker.
  ~AlertService();
  AlertService(const AlertService&) = delete;
  AlertService& operator=(const AlertService&) = delete;

  // Makes `service` the one the entry points below act on (null: none).
  static void Install(AlertService* service);
  static AlertService* Installed();

  void set_cycle_ms(std::uint32_t ms) { cycle_ms_ = ms; }
  // Where debug mode echoes the log; the process's standard output unless set.
  void set_console_stream(std::FILE* stream) { console_stream_ = stream; }
  // The methods by action bit; MethodTable() unless set.
  void set_methods(const std::array<MethodEntry, 8>* methods) { methods_ = methods; }

  // The service main routine; returns after the stop event, having reported
  // stopped (when a status handle exists).
  void Main(int argc, char** argv);
  // Stop, pause, continue and every other control code.
  void Control(std::uint32_t control);
  // Sets the status record and reports it; false (after the fatal report
  // "SetServiceStatus", which also stops the service) when that fails.
  bool Report(std::uint32_t state, std::uint32_t exit_code, std::uint32_t checkpoint,
              std::uint32_t wait_hint);
  // The event log report of a fatal error; signals the stop event.
  void ReportFatal(const char* message);

  plat::svc::ServiceStatus status() const;
  bool debug() const { return debug_; }
  bool worker_suspended() const { return worker_.suspended(); }
  bool stop_signalled() const { return stop_.is_set(); }
  // True when Main did not start because another service holds the root.
  bool refused() const { return refused_; }
  // Null until Main has read the settings.
  ServiceContext* context() { return context_.get(); }

  // Tests only: ends the worker thread after its current sleep (resuming it
  // first when paused) and waits for it.
  void RetireWorker();

 private:
  void Teardown();

  plat::Platform& platform_;
  ServiceHost& host_;
  std::uint32_t cycle_ms_ = kCycleMs;
  std::FILE* console_stream_ = stdout;
  const std::array<MethodEntry, 8>* methods_ = nullptr;

  plat::svc::StatusHandle handle_ = nullptr;
  mutable std::mutex status_mu_;  // Main and the handler both write the record
  // Held while the handler runs, so the stop report of the handler is what
  // its caller hears before Main reports stopped.
  std::mutex handler_mu_;
  plat::svc::ServiceStatus status_;
  StopEvent stop_;
  SuspendableThread worker_;
  std::atomic<bool> retire_{false};
  bool debug_ = false;
  bool refused_ = false;
  InstanceLock instance_;
  std::FILE* console_ = nullptr;
  std::unique_ptr<ServiceContext> context_;
};

// The entry points, on the installed service. ServiceMain's argv[0] is the
// service name, argv[1] the first start parameter.
void ServiceMain(int argc, char** argv);
void ControlHandler(std::uint32_t control);
bool ReportStatus(std::uint32_t state, std::uint32_t exitCode, std::uint32_t checkpoint,
                  std::uint32_t waitHint);
// Fatal report of the installed service (event log only when none is).
void ReportFatal(const char* message);

}  // namespace alert
