// vxengine: stands in for the backup product's job and tape engine services
// (and for the database engine where quorbisd is not built). Run by the
// service manager under one of the engine names, it records its start time
// through the engine-control library, reports running and answers pause,
// continue and stop; it does no engine work.
#include <strings.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "admin.h"
#include "plat/platform.h"
#include "plat/svc.h"

namespace {

using namespace plat::svc;

// The index into this array is also the engine number given to RegisterVaultrixStartTime and
// compared with VAULTRIX_DATABASE_ENGINE, so the order must agree with those numbers.
// kDisplayNames runs parallel to it, and both loops over the names count to a literal 3.
const char* const kEngineNames[] = {"vxjobengine", "vxtapeengine", "vxdbengine"};
const char* const kDisplayNames[] = {"Vaultrix Job Engine", "Vaultrix Tape Engine",
                                     "Vaultrix Database Engine"};
const char* const kDatabaseServer = "quorbisd";

const char* kUsage =
    "usage: vxengine [--install | --uninstall | --help]\n"
    "Stands in for the Vaultrix engine services. Without an option it runs as\n"
    "the service the service manager started (vxjobengine, vxtapeengine or\n"
    "vxdbengine): it records its start time, reports running and answers\n"
    "pause, continue and stop.\n"
    "  --install    register this program as the job and tape engine services,\n"
    "               and the database server quorbisd beside it (this program\n"
    "               when there is none) as vxdbengine; a vxdbengine that this\n"
    "               program plays is handed over to quorbisd\n"
    "  --uninstall  remove those registrations\n";

// Guards status and stop_requested, which the control handler and ServiceMain both use. It is not
// recursive, so code that holds it must not call Report or CurrentState.
std::mutex mu;
std::condition_variable stop_cv;
bool stop_requested = false;
StatusHandle handle = nullptr;
ServiceStatus status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING};

// Changes the shared status and publishes it under one lock, so reports from the handler and from
// ServiceMain cannot mix their fields. Left-out arguments reset the exit code and wait hint to 0
// rather than keeping the previous values.
void Report(std::uint32_t state, std::uint32_t exit_code = 0, std::uint32_t wait_hint = 0) {
  std::lock_guard<std::mutex> lock(mu);
  status.current_state = state;
  // No control is offered while the start is pending; each other state offers stop as well as
  // pause and continue.
  status.controls_accepted =
      state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  status.win32_exit_code = exit_code;
  status.wait_hint = wait_hint;
  status.check_point = 0;
  SetServiceStatus(handle, status);
}

std::uint32_t CurrentState() {
  std::lock_guard<std::mutex> lock(mu);
  return status.current_state;
}

void Handler(std::uint32_t control) {
  std::uint32_t state = CurrentState();
  switch (control) {
    case SERVICE_CONTROL_STOP:
      // The pending state goes out before the flag is set. The other way round, ServiceMain could
      // wake and report SERVICE_STOPPED first, and this late report would overwrite it.
      Report(SERVICE_STOP_PENDING, 0, 3000);
      {
        // Setting the flag under the mutex keeps ServiceMain from missing the wakeup between
        // testing the flag and going to sleep. The inner scope releases the lock before the
        // notification.
        std::lock_guard<std::mutex> lock(mu);
        stop_requested = true;
      }
      stop_cv.notify_all();
      return;
    case SERVICE_CONTROL_PAUSE:
      // Only a running service becomes paused. In another state, such as SERVICE_STOP_PENDING, the
      // request is answered by reporting that state again; continue mirrors this for a paused
      // service.
      Report(state == SERVICE_RUNNING ? SERVICE_PAUSED : state);
      return;
    case SERVICE_CONTROL_CONTINUE:
      Report(state == SERVICE_PAUSED ? SERVICE_RUNNING : state);
      return;
    default:
      Report(state);
  }
}

// Ignores case, so "VXTAPEENGINE" gives 1; a name that is not in the table gives -1.
int EngineIndexOf(const char* name) {
  for (int i = 0; i < 3; ++i) {
    if (strcasecmp(name, kEngineNames[i]) == 0) return i;
  }
  return -1;
}

void ServiceMain(int argc, char** argv) {
  // The first argument is taken as the service name. Without a handle no state can be reported, so
  // the function just returns.
  handle = RegisterServiceCtrlHandler(argc > 0 ? argv[0] : "", Handler);
  if (!handle) return;
  Report(SERVICE_START_PENDING, 0, 3000);
  int engine = argc > 0 ? EngineIndexOf(argv[0]) : -1;
  // An unknown name skips the registration, so no start time is recorded for it, and the
  // invalid-parameter code becomes the service's exit code.
  std::uint32_t rc = engine < 0 ? plat::kErrInvalidParameter : RegisterVaultrixStartTime(engine);
  if (rc != 0) {
    // Not an engine name, or the start time cannot be recorded.
    Report(SERVICE_STOPPED, rc);
    return;
  }
  Report(SERVICE_RUNNING);
  {
    std::unique_lock<std::mutex> lock(mu);
    // The predicate covers a stop that arrives before the wait begins, which then returns at once,
    // as well as spurious wakeups.
    stop_cv.wait(lock, [] { return stop_requested; });
  }
  Report(SERVICE_STOPPED);
}

int Install(bool install) {
  ServiceManager manager(plat::Platform::Default());
  char self[4096];
  // readlink does not terminate its result, so one byte of the buffer is kept free for the NUL
  // written below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::fprintf(stderr, "vxengine: cannot find its own program file\n");
    return 1;
  }
  self[n] = '\0';
  // The database engine is the catalog database server itself.
  std::string db_server = self;
  // Keeping everything up to and including the last slash turns /opt/bin/vxengine into
  // /opt/bin/quorbisd.
  db_server = db_server.substr(0, db_server.rfind('/') + 1) + kDatabaseServer;
  if (access(db_server.c_str(), X_OK) != 0) db_server = self;
  int failures = 0;
  for (int i = 0; i < 3; ++i) {
    std::string image = i == VAULTRIX_DATABASE_ENGINE ? db_server : std::string(self);
    ServiceConfig config{kEngineNames[i], kDisplayNames[i], image, {}};
    plat::Status s = install ? manager.Create(config) : manager.Delete(kEngineNames[i]);
    ServiceConfig old;
    // The handover happens only when the existing registration points at exactly this program. One
    // with a different image is left as it is and reported as already registered.
    if (install && s == plat::kErrServiceExists && image != self &&
        manager.Config(kEngineNames[i], &old) == plat::kSuccess && old.image_path == self) {
      // An installation from before the database server: it takes over.
      s = manager.Delete(kEngineNames[i]);
      if (s == plat::kSuccess) s = manager.Create(config);
    }
    if (s == plat::kSuccess) {
      std::printf("%s %s\n", install ? "registered" : "removed", kEngineNames[i]);
    } else if (install && s == plat::kErrServiceExists) {
      std::printf("%s is already registered\n", kEngineNames[i]);
    } else {
      std::fprintf(stderr, "vxengine: %s %s failed: %u\n", install ? "registering" : "removing",
                   kEngineNames[i], s);
      // A failure does not end the loop: the remaining engines are still handled, and the exit
      // code is 1 if at least one failed.
      ++failures;
    }
  }
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Both options must stand alone; with a further argument they end in the usage error and exit
    // code 2, whereas --help is answered whatever follows it.
    if (argc == 2 && std::strcmp(argv[1], "--install") == 0) return Install(true);
    if (argc == 2 && std::strcmp(argv[1], "--uninstall") == 0) return Install(false);
    std::fprintf(stderr, "vxengine: unknown option \"%s\"\nRun \"vxengine --help\" for usage.\n",
                 argv[1]);
    return 2;
  }
  plat::Status s = StartServiceCtrlDispatcher(plat::Platform::Default(), "vxengine", ServiceMain);
  if (s != plat::kSuccess) {
    std::fprintf(stderr,
                 "vxengine: not started by the service manager (%u); use \"vxsc start "
                 "vxjobengine\" after \"vxengine --install\"\n",
                 s);
    return 1;
  }
  return 0;
}
