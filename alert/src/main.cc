// The alert service program.
//
// Under the service control manager (plat::svc) it runs as the service
// "Tamberly Alert Notification Server". Started by hand with parameters, it
// runs ServiceMain directly for diagnosis: "alert DEBUG" echoes the activity
// log on standard output; SIGINT or SIGTERM stops it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "activity_log.h"
#include "plat/error.h"
#include "plat/platform.h"
#include "plat/svc.h"
#include "service.h"
#include "worker.h"

namespace {

constexpr const char* kUsage = R"(usage: alert [DEBUG]

The Tamberly alert service. The service control manager starts it (vxsc start
"Tamberly Alert Notification Server" [DEBUG]). Run by hand with any start
parameter, it runs in this terminal until SIGINT or SIGTERM; with the single
parameter DEBUG every activity-log message is also written to standard output.
)";

// Status reports and handler registration through plat::svc.
class ManagerHost : public alert::ServiceHost {
 public:
  plat::svc::StatusHandle RegisterHandler(std::string_view name,
                                          plat::svc::HandlerFunction handler) override {
    return plat::svc::RegisterServiceCtrlHandler(name, handler);
  }
  bool SetStatus(plat::svc::StatusHandle handle, const plat::svc::ServiceStatus& status) override {
    return plat::svc::SetServiceStatus(handle, status);
  }
};

// Without a manager: the handler is ours to call, statuses go nowhere.
class ConsoleHost : public alert::ServiceHost {
 public:
  plat::svc::StatusHandle RegisterHandler(std::string_view, plat::svc::HandlerFunction handler) override {
    handler_ = handler;
    return this;
  }
  bool SetStatus(plat::svc::StatusHandle, const plat::svc::ServiceStatus&) override { return true; }
  plat::svc::HandlerFunction handler() const { return handler_; }

 private:
  plat::svc::HandlerFunction handler_ = nullptr;
};

[[noreturn]] void End(int code) {
  // The worker is never waited for: it ends with the process, wherever it
  // is. _exit, so no static object is torn down under its feet.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

// Runs ServiceMain on this thread; a signal thread turns SIGINT and SIGTERM
// into the stop control.
[[noreturn]] void RunDirectly(plat::Platform& platform, int argc, char** argv) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // inherited by every thread

  static ConsoleHost host;
  static alert::AlertService service(platform, host);
  service.set_cycle_ms(alert::CycleFromEnvironment());
  alert::AlertService::Install(&service);
  std::thread([stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    if (plat::svc::HandlerFunction handler = host.handler()) handler(plat::svc::SERVICE_CONTROL_STOP);
  }).detach();
  alert::ServiceMain(argc, argv);
  End(service.refused() ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  plat::Platform& platform = plat::Platform::Default();
  {
    static ManagerHost host;
    static alert::AlertService service(platform, host);
    service.set_cycle_ms(alert::CycleFromEnvironment());
    alert::AlertService::Install(&service);
    const plat::Status status =
        plat::svc::StartServiceCtrlDispatcher(platform, alert::kServiceName, alert::ServiceMain);
    if (status == plat::kSuccess) End(0);
    alert::AlertService::Install(nullptr);
    if (status == plat::kErrFailedServiceControllerConnect && argc >= 2) {
      if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        End(0);
      }
      RunDirectly(platform, argc, argv);
    }
    plat::SetLastError(status);
    alert::ReportFatalEvent(platform, alert::kDispatcherFailedMessage);
    std::fprintf(stderr,
                 "alert: %s (error %u); run \"alert DEBUG\" to run it by hand, \"alert --help\" for more\n",
                 alert::kDispatcherFailedMessage, static_cast<unsigned>(status));
  }
  End(1);
}
