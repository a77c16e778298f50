/*
 * Starts a module host with one end of a socket pair, and ends and reaps it again. Start makes the
 * object that owns the process and the server's end of the pair. Kill ends the process at once and
 * tells how it ended, while the destructor first closes the socket and gives the host time to
 * finish. Both wait for the process, so that no zombie stays behind.
 */
#include "module_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace quorbis {
namespace {

// The host's socket descriptor, which it expects.
constexpr int kHostSocket = 3;
// How long a module's detach may take once its session ends.
constexpr std::uint32_t kDetachGraceMs = 2000;
constexpr std::uint32_t kReapStepMs = 1;

}  // namespace

std::string DescribeExit(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = strsignal(WTERMSIG(status));
    return "killed by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (") + name + ")" : "");
  }
  return "ended with wait status " + std::to_string(status);
}

std::unique_ptr<ModuleProcess> ModuleProcess::Start(const std::string& program, plat::Clock& clock,
                                                     std::string* error) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    *error = std::string("no socket pair: ") + std::strerror(errno);
    return nullptr;
  }
  int child_end = ends[1];
  if (child_end == kHostSocket) {  // dup2 onto itself would keep close-on-exec
    child_end = fcntl(ends[1], F_DUPFD_CLOEXEC, kHostSocket + 1);
    close(ends[1]);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_end, kHostSocket);
  // Runs after the dup2, so the host keeps 0 to 3 and none of the server's other descriptors.
  posix_spawn_file_actions_addclosefrom_np(&actions, kHostSocket + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive an exec, and the server ignores SIGPIPE, so the host is
  // given an empty mask and default actions.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string serve = "--serve";
  char* argv[] = {const_cast<char*>(program.c_str()), serve.data(), nullptr};
  pid_t pid = 0;
  int rc = child_end < 0 ? EMFILE : posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While the server held this copy open, it would see no end of stream when the host dies.
  if (child_end >= 0) close(child_end);
  if (rc != 0) {
    close(ends[0]);
    *error = program + " cannot be started: " + std::strerror(rc);
    return nullptr;
  }
  return std::unique_ptr<ModuleProcess>(new ModuleProcess(pid, ends[0], clock));
}

std::string ModuleProcess::Reap(int options, bool* done) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, options);
  } while (r < 0 && errno == EINTR);
  *done = r != 0;
  if (r == pid_) return DescribeExit(status);
  return r < 0 ? "gone" : "running";
}

std::string ModuleProcess::Kill() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (pid_ <= 0) return "gone";
  kill(pid_, SIGKILL);  // no effect on one already dead: its own end is reported
  bool done = false;
  std::string how = Reap(0, &done);
  // The number may be reused once reaped, so a later Kill must not signal it.
  pid_ = 0;
  return how;
}

ModuleProcess::~ModuleProcess() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (pid_ <= 0) return;
  bool done = false;
  clock_.WaitUntil([&] { Reap(WNOHANG, &done); return done; }, kDetachGraceMs, kReapStepMs);
  if (!done) Kill();
}

}  // namespace quorbis
