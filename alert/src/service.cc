/*
 * Carries the service from handler registration to its final stopped report. Main reports start
 * pending, takes the instance lock, reads the settings, builds the context, starts the worker and
 * then blocks on the stop event. Control requests suspend or resume the worker or set that event,
 * and a failed status report sets it too, so Main wakes and tears down. The status record is
 * shared under its own mutex, while a second mutex keeps a control's answer ahead of the stopped
 * report. The free functions at the end forward to the installed service.
 */
#include "service.h"

#include <cstdio>
#include <cstring>

#include "plat/error.h"

#include "mapi_binding.h"

namespace alert {

namespace {
std::atomic<AlertService*> installed{nullptr};
}  // namespace

void StopEvent::Set() {
  {
    // Changing the flag under the mutex means a waiter that has just found it false cannot miss
    // the notification.
    std::lock_guard<std::mutex> lock(mu_);
    set_ = true;
  }
  cv_.notify_all();
}

void StopEvent::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate makes Wait return at once when the event was set earlier, and nothing clears it
  // again.
  cv_.wait(lock, [this] { return set_; });
}

bool StopEvent::is_set() const {
  std::lock_guard<std::mutex> lock(mu_);
  return set_;
}

AlertService::AlertService(plat::Platform& platform, ServiceHost& host)
    : platform_(platform), host_(host) {}

AlertService::~AlertService() {
  // Must come first: the worker uses context_ and retire_, and context_ is destroyed before
  // worker_, whose own destructor would join too late.
  RetireWorker();
  if (Installed() == this) Install(nullptr);
}

void AlertService::Install(AlertService* service) { installed.store(service); }
AlertService* AlertService::Installed() { return installed.load(); }

plat::svc::ServiceStatus AlertService::status() const {
  std::lock_guard<std::mutex> lock(status_mu_);
  return status_;
}

void AlertService::ReportFatal(const char* message) {
  ReportFatalEvent(platform_, message);
  stop_.Set();
}

bool AlertService::Report(std::uint32_t state, std::uint32_t exit_code, std::uint32_t checkpoint,
                          std::uint32_t wait_hint) {
  plat::svc::ServiceStatus report;
  {
    std::lock_guard<std::mutex> lock(status_mu_);
    // Start pending accepts no controls; every other state, stopped included, is reported with
    // stop and pause/continue.
    status_.controls_accepted =
        state == plat::svc::SERVICE_START_PENDING
            ? 0
            : plat::svc::SERVICE_ACCEPT_STOP | plat::svc::SERVICE_ACCEPT_PAUSE_CONTINUE;
    status_.current_state = state;
    status_.win32_exit_code = exit_code;
    status_.check_point = checkpoint;
    status_.wait_hint = wait_hint;
    // The copy lets the host be called without holding status_mu_.
    report = status_;
  }
  const bool ok = host_.SetStatus(handle_, report);
  if (!ok) ReportFatal(kSetStatusFailedMessage);
  return ok;
}

void AlertService::Control(std::uint32_t control) {
  std::lock_guard<std::mutex> handler_lock(handler_mu_);
  const plat::svc::ServiceStatus now = status();
  switch (control) {
    case plat::svc::SERVICE_CONTROL_STOP:
      // Pending is reported before the event is set, since setting it wakes Main, whose stopped
      // report then waits for handler_mu_.
      Report(plat::svc::SERVICE_STOP_PENDING, 0, 1, kStopWaitHintMs);
      stop_.Set();
      return;
    case plat::svc::SERVICE_CONTROL_PAUSE:
      // The worker stops wherever it is, even in the middle of a delivery.
      if (now.current_state == plat::svc::SERVICE_RUNNING && worker_.Suspend()) {
        Report(plat::svc::SERVICE_PAUSED, 0, 0, 0);
        return;
      }
      break;
    case plat::svc::SERVICE_CONTROL_CONTINUE:
      if (now.current_state == plat::svc::SERVICE_PAUSED && worker_.Resume()) {
        Report(plat::svc::SERVICE_RUNNING, 0, 0, 0);
        return;
      }
      break;
    default:
      break;
  }
  // Unknown controls and refused pauses or continues answer with the state and exit code read on
  // entry, with checkpoint and wait hint cleared.
  Report(now.current_state, now.win32_exit_code, 0, 0);
}

void AlertService::Main(int argc, char** argv) {
  handle_ = host_.RegisterHandler(kServiceName, &ControlHandler);
  if (handle_ == nullptr) return Teardown();
  {
    std::lock_guard<std::mutex> lock(status_mu_);
    status_.service_type = plat::svc::SERVICE_WIN32_OWN_PROCESS;
    status_.service_specific_exit_code = 0;
  }
  if (!Report(plat::svc::SERVICE_START_PENDING, 0, 1, kStartWaitHintMs)) return Teardown();
  if (!Report(plat::svc::SERVICE_START_PENDING, 0, 2, kStartWaitHintMs)) return Teardown();

  // Two services on one root would deliver every alert twice.
  int holder = 0;
  if (!instance_.Acquire(platform_.root().runtime, &holder)) {
    char message[160];
    std::snprintf(message, sizeof message, kAlreadyRunningMessage, holder);
    std::fprintf(stderr, "alert: %s\n", message);
    plat::SetLastError(plat::kErrServiceAlreadyRunning);
    // The event is written directly, leaving the stop event alone because Main returns without
    // waiting; refused_ has to be set before Teardown, which picks the exit code from it.
    ReportFatalEvent(platform_, message);
    refused_ = true;
    return Teardown();
  }

  // Exactly one start parameter, exactly "DEBUG": the console here is the
  // process's standard output.
  if (argc == 2 && argv[1] != nullptr && std::strcmp(argv[1], kDebugParameter) == 0) {
    debug_ = true;
    console_ = console_stream_;
  }
  // BSD sockets need no start-up; the e-mail and SNMP methods meet any
  // missing piece themselves, so neither result matters here.
  BindSimpleMapi();

  const alertcommon::PathDefaults defaults = alertcommon::DefaultsFor(alertcommon::Program::kService);
  alertcommon::Settings settings(platform_.registry());
  std::string log_path = settings.ReadString(alertcommon::kPathSubkey, alertcommon::kLogValue,
                                             defaults.log, alertcommon::kLogDirBufferSize) +
                         kLogFileName;
  std::string home = settings.ReadString(alertcommon::kPathSubkey, alertcommon::kHomeValue,
                                         defaults.home, alertcommon::kDirBufferSize);
  if (debug_) {
    // Where this run reads and writes, told once on standard error so the
    // standard output stays the log's echo.
    const std::string event_log =
        settings.ReadString(alertcommon::kPathSubkey, alertcommon::kEventLogValue,
                            defaults.event_log, alertcommon::kDirBufferSize);
    std::fprintf(stderr, "alert: root %s, Home %s, LOG %s, EVENTLOG %s, cycle %u ms\n",
                 platform_.root().dir.c_str(), home.c_str(), log_path.c_str(), event_log.c_str(),
                 static_cast<unsigned>(cycle_ms_));
    std::fflush(stderr);
  }
  // Both strings are moved from here, so the debug line above has to print them first.
  context_ = std::make_unique<ServiceContext>(platform_, std::move(home), std::move(log_path));
  // Methods, console and stop signal are set before the worker starts, because it uses the context
  // without a lock.
  context_->methods = methods_;
  context_->log.set_console(console_);
  context_->log.set_stop_signal([this] { stop_.Set(); });

  ServiceContext* context = context_.get();
  // Copied, so a later set_cycle_ms does not affect a running worker.
  const std::uint32_t cycle_ms = cycle_ms_;
  if (!worker_.Start([context, cycle_ms, this] { WorkerLoop(*context, cycle_ms, &retire_); })) {
    return Teardown();
  }
  if (!Report(plat::svc::SERVICE_RUNNING, 0, 0, 0)) return Teardown();
  stop_.Wait();
  Teardown();
}

void AlertService::Teardown() {
  // The worker is neither told to stop nor waited for: it ends with the
  // process, wherever it is.
  if (handle_ != nullptr) {
    // Let a stop control finish answering "stop pending" first.
    std::lock_guard<std::mutex> handler_lock(handler_mu_);
    // Report does not take handler_mu_, so calling it with that lock held cannot deadlock.
    Report(plat::svc::SERVICE_STOPPED, refused_ ? plat::kErrServiceAlreadyRunning : 0, 0, 0);
  }
  UnbindSimpleMapi();
  if (debug_) {
    if (console_ != nullptr) std::fflush(console_);
    console_ = nullptr;
    if (context_) context_->log.set_console(nullptr);
  }
}

void AlertService::RetireWorker() {
  if (!worker_.started()) return;
  // The loop tests the flag only after its sleep, so Join may wait for the alert in hand plus one
  // full cycle. Join also resumes a paused worker, which could not see the flag otherwise.
  retire_.store(true);
  worker_.Join();
}

void ServiceMain(int argc, char** argv) {
  if (AlertService* service = AlertService::Installed()) service->Main(argc, argv);
}

void ControlHandler(std::uint32_t control) {
  if (AlertService* service = AlertService::Installed()) service->Control(control);
}

bool ReportStatus(std::uint32_t state, std::uint32_t exitCode, std::uint32_t checkpoint,
                  std::uint32_t waitHint) {
  AlertService* service = AlertService::Installed();
  // False means either that no service is installed or that the host refused the status.
  return service != nullptr && service->Report(state, exitCode, checkpoint, waitHint);
}

void ReportFatal(const char* message) {
  if (AlertService* service = AlertService::Installed()) {
    service->ReportFatal(message);
  } else {
    ReportFatalEvent(plat::Platform::Default(), message);
  }
}

}  // namespace alert
