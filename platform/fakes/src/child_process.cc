/*
 * Starts a program with chosen environment, streams and working directory, then tracks it until it
 * ends. Start prepares everything, forks, and waits on a pipe to learn whether execve succeeded,
 * so failures to open, fork, change directory or execute come back as false. Reap, Wait and Stop
 * then share pid_, ended_ and status_; once ended_ is set the pid is no longer waited for or
 * signalled. A running child must end before Start accepts another.
 */
#include "plat/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "plat/clock.h"

extern char** environ;

namespace plat {

namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// An entry ending in '*' matches by prefix: "LC_*" drops LC_ALL and LC_CTYPE, and "*" alone drops
// every inherited variable. Other entries must equal the whole name.
bool Unset(const std::string& name, const std::vector<std::string>& unset) {
  for (const std::string& u : unset) {
    if (!u.empty() && u.back() == '*') {
      if (name.compare(0, u.size() - 1, u, 0, u.size() - 1) == 0) return true;
    } else if (name == u) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
  std::vector<std::string> names;
  for (const std::string& e : options.env) names.push_back(NameOf(e));
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string name = NameOf(*e);
    if (Unset(name, options.unset)) continue;
    bool replaced = false;
    for (const std::string& n : names) replaced |= n == name;
    if (!replaced) env.push_back(*e);
  }
  // Appended after the filtering, so `unset` removes only inherited variables and one that is also
  // in `env` still reaches the child.
  env.insert(env.end(), options.env.begin(), options.env.end());
  return env;
}

// The file execve should run: `program` itself, or with `search_path` the
// first executable of that name on the child's PATH.
std::string ProgramPath(const std::string& program, const std::vector<std::string>& env,
                        bool search_path) {
  if (!search_path || program.find('/') != std::string::npos) return program;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& e : env) {
    if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
  }
  // An empty component means the current directory. The bound is <= so that a trailing colon
  // counts: "/bin:" has size 5, and the second round starts at 5, finds "" and tries
  // "./<program>".
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

int OpenFile(const std::string& path, bool append) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  return ::open(path.c_str(), flags, 0644);
}

void CloseAll(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace

ChildProcess::~ChildProcess() {
  Stop();
  if (output_pipe_ >= 0) ::close(output_pipe_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty() || !ended_) return false;
  if (output_pipe_ >= 0) {
    ::close(output_pipe_);
    output_pipe_ = -1;
  }

  // Everything the child needs is made here: between fork and exec it only
  // makes async-signal-safe calls.
  std::vector<std::string> env = ChildEnvironment(options);
  std::string program = ProgramPath(argv[0], env, options.search_path);
  // execve wants mutable char pointers, so they point into this copy, which must not change or go
  // away before the fork.
  std::vector<std::string> args = argv;
  std::vector<char*> argp, envp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out = -1, err = -1, in = -1, pipe_read = -1;
  if (options.output_to_pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pipe_read = fds[0];
    out = fds[1];
  } else if (!options.output.empty()) {
    out = OpenFile(options.output, options.append_output);
  }
  if (!options.error_with_output && !options.error_output.empty()) {
    err = OpenFile(options.error_output, false);
  }
  if (options.input_null) in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // A descriptor of -1 is a failure only where that stream was asked for; otherwise it means the
  // child inherits the parent's stream.
  bool opened = (out >= 0 || (!options.output_to_pipe && options.output.empty())) &&
                (err >= 0 || options.error_with_output || options.error_output.empty()) &&
                (in >= 0 || !options.input_null);
  if (!opened) {
    CloseAll({out, err, in, pipe_read});
    return false;
  }

  // The child reports a failed chdir or execve on this pipe; a successful
  // execve closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    CloseAll({out, err, in, pipe_read});
    return false;
  }
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    CloseAll({out, err, in, pipe_read, report[0], report[1]});
    return false;
  }
  if (pid == 0) {
    ::close(report[0]);
    if (options.own_group) ::setpgid(0, 0);
    if (options.end_with_parent) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The parent may have died before prctl took effect, in which case no signal would ever
      // come; a changed parent pid reveals that.
      if (::getppid() != parent) ::_exit(1);  // the parent is already gone
    }
    // dup2 does not copy the close-on-exec flag, so the standard streams survive execve while the
    // original descriptors close.
    if (out >= 0) ::dup2(out, STDOUT_FILENO);
    if (options.error_with_output) {
      if (out >= 0) ::dup2(out, STDERR_FILENO);
    } else if (err >= 0) {
      ::dup2(err, STDERR_FILENO);
    }
    if (in >= 0) ::dup2(in, STDIN_FILENO);
    if (options.cwd.empty() || ::chdir(options.cwd.c_str()) == 0) {
      ::execve(program.c_str(), argp.data(), envp.data());
    }
    int error = errno;
    ssize_t written = ::write(report[1], &error, sizeof error);
    (void)written;
    ::_exit(127);
  }
  // Also from this side, so a Stop right after Start reaches the group.
  if (options.own_group) ::setpgid(pid, pid);
  // The parent must drop its write ends: the read below would otherwise never see end of file, nor
  // would ReadOutputUntil after the child exits.
  CloseAll({out, err, in, report[1]});
  int error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // Bytes here are the child's errno; end of file (n == 0) means the write end closed without a
  // report, as a successful execve does.
  if (n > 0) {
    // Nothing ran: reap the child that could not become the program.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (pipe_read >= 0) ::close(pipe_read);
    return false;
  }
  pid_ = pid;
  ended_ = false;
  own_group_ = options.own_group;
  status_ = -1;
  output_pipe_ = pipe_read;
  return true;
}

// Polls without blocking. waitpid hands out a status only once, so it is stored here with ended_,
// and later calls return before asking again.
bool ChildProcess::Reap() {
  if (ended_) return true;
  int status = 0;
  pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == pid_) {
    status_ = status;
    ended_ = true;
  } else if (got < 0 && errno == ECHILD) {
    ended_ = true;  // reaped elsewhere; its status is unknown
  }
  return ended_;
}

// A negative time-out blocks until the child ends. Otherwise it polls every 5 ms, checking the
// child before the deadline, so Wait(0) looks exactly once. False means the child is still
// running.
bool ChildProcess::Wait(int timeout_ms) {
  if (ended_) return true;
  if (timeout_ms < 0) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got == pid_) status_ = status;
    ended_ = true;
    return true;
  }
  Clock& clock = Clock::Default();
  const std::uint64_t deadline = clock.MonotonicMs() + static_cast<std::uint64_t>(timeout_ms);
  while (!Reap()) {
    if (clock.MonotonicMs() >= deadline) return false;
    clock.Sleep(5);
  }
  return true;
}

// True when the child had already ended or ended within the grace period, false when SIGKILL was
// sent. A grace of 0 or less skips SIGTERM.
bool ChildProcess::Stop(int grace_ms) {
  if (ended_) return true;
  // A negative pid makes kill signal the whole process group, which reaches the child's own
  // descendants as well.
  const pid_t target = own_group_ ? -pid_ : pid_;
  if (grace_ms > 0) {
    ::kill(target, SIGTERM);
    if (Wait(grace_ms)) return true;
  }
  ::kill(target, SIGKILL);
  Wait(-1);
  return false;
}

// Returns what was read up to the marker, the time-out or end of file; text after the marker may
// be included. It closes the pipe on the way out, so a second call for the same child returns "".
std::string ChildProcess::ReadOutputUntil(const std::string& marker, int timeout_ms) {
  std::string got;
  if (output_pipe_ < 0) return got;
  Clock& clock = Clock::Default();
  const std::uint64_t deadline = clock.MonotonicMs() + static_cast<std::uint64_t>(timeout_ms);
  while (got.find(marker) == std::string::npos && clock.MonotonicMs() < deadline) {
    pollfd p{output_pipe_, POLLIN, 0};
    // Waiting at most 100 ms at a time lets the loop recheck the deadline while the child is
    // silent.
    if (::poll(&p, 1, 100) != 1) continue;
    char buf[256];
    ssize_t n = ::read(output_pipe_, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(output_pipe_);
  output_pipe_ = -1;
  return got;
}

bool ChildProcess::running() { return pid_ > 0 && !Reap(); }

// Gives -1 while the child runs, when a signal ended it, or when its status was lost to another
// waiter.
int ChildProcess::exit_code() const {
  return ended_ && status_ != -1 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

}  // namespace plat
