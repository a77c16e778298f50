#include "plat/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "last_error.h"

namespace plat {

Status StartDetachedProcess(const std::string& path, const std::vector<std::string>& args) {
  // Everything the children need is made before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> argv_text = args.empty() ? std::vector<std::string>{path} : args;
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return FailErrno(errno);
  int report[2];  // the grandchild's exec error; closed by a successful exec
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(null_fd);
    return FailErrno(err);
  }
  // Double fork: the middle child exits at once, so the program is nobody's
  // child that needs reaping.
  pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    pid_t program = ::fork();
    if (program < 0) ::_exit(1);
    if (program == 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      ::dup2(report[1], 3);
      ::close_range(4, ~0u, 0);
      ::fcntl(3, F_SETFD, FD_CLOEXEC);
      ::execv(argv[0], argv.data());
      int err = errno;
      ssize_t ignored = ::write(3, &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    ::_exit(0);
  }
  ::close(null_fd);
  ::close(report[1]);
  if (middle < 0) {
    int err = errno;
    ::close(report[0]);
    return FailErrno(err);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof exec_error)) return FailErrno(exec_error);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(kErrNotEnoughMemory);  // fork failed
  return kSuccess;
}

}  // namespace plat
