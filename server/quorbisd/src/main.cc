// quorbisd: the catalog database server. Run by the service manager as the
// engine service vxdbengine, or in the foreground for diagnosis; also keeps
// the users of its catalogue.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "admin.h"
#include "catalog.h"
#include "copy_storage.h"
#include "plat/platform.h"
#include "plat/svc.h"
#include "private_files.h"
#include "quorbis_server.h"
#include "restore.h"
#include "server_log.h"
#include "server_settings.h"
#include "tool_support.h"

namespace {

using namespace plat::svc;

// Passed both to the handler registration and to the dispatcher in main, which must agree on it.
constexpr const char* kServiceName = "vxdbengine";
// ERROR_SERVICE_SPECIFIC_ERROR: the server could not start; the log says why.
constexpr std::uint32_t kServiceSpecificError = 1066;

const char* kUsage =
    "Usage: quorbisd [--foreground | --add-user NAME | --set-password NAME |\n"
    "                 --deny-login NAME | --allow-login NAME | --restore DIR |\n"
    "                 --copy-to CONNINFO | --copy-from CONNINFO | --help]\n"
    "The catalog database server. Without an option it runs as the service\n"
    "vxdbengine that the service manager started.\n"
    "  --foreground          serve in the foreground until interrupted; messages\n"
    "                        also go to standard error\n"
    "  --add-user NAME       add a user with the password read from standard input\n"
    "                        (an existing user is left as it is)\n"
    "  --set-password NAME   give a user (new or not) the password read from\n"
    "                        standard input\n"
    "  --deny-login NAME     refuse the user's logins; --allow-login allows them\n"
    "  --restore DIR         put the backup that \"vxqdb backup DIR\" made back\n"
    "                        into this (stopped) server: its databases and\n"
    "                        catalogue replace those in <root>/db, which go aside\n"
    "                        into <root>/db/replaced-<time>/\n"
    "  --copy-to CONNINFO    copy every database of this (stopped) server from its\n"
    "                        SQLite files into the PostgreSQL database that the\n"
    "                        libpq connection string names (no password in it:\n"
    "                        passfile= or ~/.pgpass), then count both sides\n"
    "  --copy-from CONNINFO  the same the other way, into the SQLite files\n"
    "Settings: HKLM\\SOFTWARE\\Vaultrix\\Quorbis, values ServerName (default\n"
    "VAULTRIX), SystemType, MaxSessions, SchemaDirectory, Storage (sqlite or\n"
    "postgresql), StorageConnection. Databases and the catalogue live in <root>/db\n"
    "(the databases in PostgreSQL with Storage postgresql); the server's log is\n"
    "<root>/log/quorbisd.log.\n";

// Every session keeps a connection to each database it opened (three
// descriptors with the journal), so the soft limit of 1024 would end the
// accepting long before MaxSessions.
void RaiseDescriptorLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // The result is ignored: if the limit cannot be raised, the server still starts with the old
  // one.
  setrlimit(RLIMIT_NOFILE, &limit);
}

// ---- Service.

std::mutex mu;
std::condition_variable stopped_cv;
StatusHandle handle = nullptr;
ServiceStatus status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING};
// Points at the server on ServiceMain's stack from its successful Start until Run has returned,
// and is null otherwise. Read and written under mu.
quorbis::QuorbisServer* running = nullptr;

// Changes the shared status and sends it while mu is held, so that reports from Handler and
// ServiceMain go out in the order they were made. The defaults of 0 clear the exit code and wait
// hint of the report before.
void Report(std::uint32_t state, std::uint32_t exit_code = 0, std::uint32_t wait_hint = 0) {
  std::lock_guard<std::mutex> lock(mu);
  status.current_state = state;
  // While the service is starting, running is still null and a stop would find nothing to end, so
  // no control is accepted until a later state is reported.
  status.controls_accepted =
      state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  status.win32_exit_code = exit_code;
  status.wait_hint = wait_hint;
  SetServiceStatus(handle, status);
}

std::uint32_t CurrentState() {
  std::lock_guard<std::mutex> lock(mu);
  return status.current_state;
}

// Applies a control to the server that ServiceMain put in running. Each path makes a report, even
// when the control changes nothing, so the service manager gets an answer.
void Handler(std::uint32_t control) {
  std::uint32_t state = CurrentState();
  quorbis::QuorbisServer* server = nullptr;
  {
    // The lock ends with this block because Report takes mu itself, and a std::mutex cannot be
    // locked twice by one thread.
    std::lock_guard<std::mutex> lock(mu);
    server = running;
  }
  switch (control) {
    case SERVICE_CONTROL_STOP:
      // Reported before Stop is called: once Run returns, ServiceMain reports SERVICE_STOPPED, and
      // a pending report made after that would overwrite the final state.
      Report(SERVICE_STOP_PENDING, 0, 5000);
      if (server) server->Stop();
      return;
    case SERVICE_CONTROL_PAUSE:
      // Pausing counts only from SERVICE_RUNNING. In another state, for instance
      // SERVICE_STOP_PENDING, the server is left alone and the same state is reported back.
      if (server && state == SERVICE_RUNNING) server->SetPaused(true);
      Report(state == SERVICE_RUNNING ? SERVICE_PAUSED : state);
      return;
    case SERVICE_CONTROL_CONTINUE:
      if (server && state == SERVICE_PAUSED) server->SetPaused(false);
      Report(state == SERVICE_PAUSED ? SERVICE_RUNNING : state);
      return;
    default:
      Report(state);
  }
}

// Registers the handler, starts the server and serves until Run returns. Once the handler is
// registered, each early return reports SERVICE_STOPPED first, so that the service manager does
// not wait for a service that has given up.
void ServiceMain(int, char**) {
  handle = RegisterServiceCtrlHandler(kServiceName, Handler);
  // Report sends through this handle, so without it no state can be reported at all.
  if (!handle) return;
  Report(SERVICE_START_PENDING, 0, 5000);
  plat::Platform& platform = plat::Platform::Default();
  quorbis::ServerLog log(platform.events(), false);
  if (std::uint32_t rc = RegisterVaultrixStartTime(VAULTRIX_DATABASE_ENGINE); rc != 0) {
    log.Error("cannot record the start time (error " + std::to_string(rc) + ")");
    // Here the error number itself becomes the exit code. A failed Start below gives only a text,
    // so it is logged and kServiceSpecificError is reported instead.
    Report(SERVICE_STOPPED, rc);
    return;
  }
  quorbis::QuorbisServer server(platform, log);
  std::string error;
  if (!server.Start(&error)) {
    log.Error(error);
    Report(SERVICE_STOPPED, kServiceSpecificError);
    return;
  }
  {
    // Set before SERVICE_RUNNING is reported, because that report is the first to accept controls:
    // a stop arriving earlier would find null and have no effect.
    std::lock_guard<std::mutex> lock(mu);
    running = &server;
  }
  Report(SERVICE_RUNNING);
  server.Run();
  {
    // Cleared before server is destroyed at the end of this function, so that a control reading
    // running from here on finds null.
    std::lock_guard<std::mutex> lock(mu);
    running = nullptr;
  }
  log.Info("stopped");
  Report(SERVICE_STOPPED);
}

// ---- Foreground.

int Foreground() {
  // Serves until SIGINT, SIGTERM or a shutdown request. A thread waiting in sigwait takes the
  // signals instead of a signal handler, so Stop runs as ordinary code that may lock and allocate.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Must come before Start: a new thread inherits the mask of its creator, and one made earlier
  // could take the signal's default action, which ends the process.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // every thread: only the watcher takes them
  plat::Platform& platform = plat::Platform::Default();
  quorbis::ServerLog log(platform.events(), true);
  quorbis::QuorbisServer server(platform, log);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "quorbisd: %s\n", error.c_str());
    return 1;
  }
  std::printf("quorbisd: serving \\\\.\\PIPE\\%s\n", server.settings().server_name.c_str());
  // Standard output into a pipe or file is buffered in full, so without the flush a script waiting
  // for this line would not see it while the server runs.
  std::fflush(stdout);
  std::thread watcher([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    // After a shutdown request this runs when Run has already returned, so Stop has to tolerate a
    // server that is no longer serving.
    server.Stop();
  });
  server.Run();
  // Ended by a shutdown request: wake the watcher so it can be joined.
  pthread_kill(watcher.native_handle(), SIGTERM);
  // The watcher refers to server and stop_signals, which live in this function, and destroying a
  // std::thread that was not joined would terminate the process.
  watcher.join();
  log.Info("stopped");
  return 0;
}

// ---- Users.

int Users(const std::string& option, const std::string& user) {
  // Works on the catalogue in settings.db_dir directly, with no request to a running server.
  // Returns 0 when done and 1 when the catalogue, the user or the password is refused.
  plat::Platform& platform = plat::Platform::Default();
  quorbis::ServerSettings settings = quorbis::LoadSettings(platform);
  quorbis::Catalog catalog;
  std::string error;
  if (!catalog.Open(settings.db_dir, &error)) {
    std::fprintf(stderr, "quorbisd: %s\n", error.c_str());
    return 1;
  }
  // Handled first because neither option needs a password, so standard input is not read.
  if (option == "--deny-login" || option == "--allow-login") {
    if (!catalog.SetLoginAllowed(user, option == "--allow-login")) {
      std::fprintf(stderr, "quorbisd: no user \"%s\"\n", user.c_str());
      return 1;
    }
    return 0;
  }
  bool replace = option == "--set-password";
  // Checked before the password is read. Repeating --add-user for an existing name therefore keeps
  // the old password and still exits with 0, while --set-password goes on in both cases.
  if (!replace && catalog.HasUser(user)) {
    std::printf("user \"%s\" exists already\n", user.c_str());
    return 0;
  }
  std::string password = vxtool::ReadSecret();
  if (password.empty()) {
    std::fprintf(stderr, "quorbisd: an empty password is not accepted\n");
    return 1;
  }
  if (!catalog.SetUser(user, password, replace)) {
    std::fprintf(stderr, "quorbisd: cannot store user \"%s\"\n", user.c_str());
    return 1;
  }
  std::printf("user \"%s\" %s\n", user.c_str(), replace ? "has a new password" : "added");
  return 0;
}

// Leaves the work to RestoreBackup and turns its outcome into an exit code: the report on standard
// output with 0, or the error on standard error with 1.
int Restore(const std::string& dir) {
  plat::Platform& platform = plat::Platform::Default();
  quorbis::ServerSettings settings = quorbis::LoadSettings(platform);
  std::string report, error;
  if (!quorbis::RestoreBackup(platform.root(), settings, dir, platform.clock().UnixSeconds(), &report, &error)) {
    std::fprintf(stderr, "quorbisd: %s\n", error.c_str());
    return 1;
  }
  std::fputs(report.c_str(), stdout);
  return 0;
}

int Copy(const std::string& option, const std::string& conninfo) {
  plat::Platform& platform = plat::Platform::Default();
  quorbis::ServerSettings settings = quorbis::LoadSettings(platform);
  std::string report, error;
  // main lets only the two copy options through, so whatever is not --copy-to is --copy-from.
  const auto direction =
      option == "--copy-to" ? quorbis::CopyDirection::kToPostgres : quorbis::CopyDirection::kFromPostgres;
  if (!quorbis::CopyStorage(platform.root(), settings, conninfo, direction, stderr, &report, &error)) {
    std::fprintf(stderr, "quorbisd: %s\n", error.c_str());
    return 1;
  }
  std::fputs(report.c_str(), stdout);
  // The operator has to switch the storage settings by hand, so the text names the values that fit
  // the side just copied to.
  if (direction == quorbis::CopyDirection::kToPostgres)
    std::printf("to serve from it: set Storage to postgresql and StorageConnection to the same string\n");
  else
    std::printf("to serve from the files: set Storage to sqlite\n");
  return 0;
}

}  // namespace

// Picks one mode from the arguments; with none, the dispatcher runs ServiceMain. Exits with 0 on
// success, 1 when the chosen mode fails and 2 for a command line it does not understand.
int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // a client gone mid-reply is a failed write, not the end
  // Nothing the server or its user commands make is open to anyone else;
  // what others must reach (its pipe, its status block) is given its mode
  // explicitly.
  umask(quorbis::kPrivateUmask);
  RaiseDescriptorLimit();
  if (argc > 1) {
    std::string option = argv[1];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Each option from here on needs its exact argument count and a value that is not empty. With
    // "--restore" alone argc is 2, no test matches, and the message below ends in exit code 2.
    if (argc == 2 && option == "--foreground") return Foreground();
    if (argc == 3 && !std::string(argv[2]).empty() &&
        (option == "--add-user" || option == "--set-password" || option == "--deny-login" ||
         option == "--allow-login"))
      return Users(option, argv[2]);
    if (argc == 3 && option == "--restore" && argv[2][0] != '\0') return Restore(argv[2]);
    if (argc == 3 && (option == "--copy-to" || option == "--copy-from") && argv[2][0] != '\0')
      return Copy(option, argv[2]);
    std::fprintf(stderr, "quorbisd: unknown or incomplete option \"%s\"\nRun \"quorbisd --help\" for usage.\n",
                 argv[1]);
    return 2;
  }
  plat::Status s = StartServiceCtrlDispatcher(plat::Platform::Default(), kServiceName, ServiceMain);
  if (s != plat::kSuccess) {
    std::fprintf(stderr,
                 "quorbisd: not started by the service manager (%u); run \"quorbisd --foreground\",\n"
                 "or \"vxsc start vxdbengine\" after scripts/install.sh\n",
                 s);
    return 1;
  }
  return 0;
}
