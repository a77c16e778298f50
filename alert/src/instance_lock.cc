#include "instance_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "plat/file.h"

namespace alert {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The process id the holder wrote into the lock file, 0 when unknown.
int HolderOf(int fd) {
  char text[16] = {};
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::atoi(text) : 0;
}

}  // namespace

bool InstanceLock::Held(const std::string& runtime, int* holder) {
  *holder = 0;
  const std::string path = runtime + "/" + kInstanceLockFile;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  if (held) *holder = HolderOf(fd);
  ::close(fd);
  return held;
}

bool InstanceLock::Acquire(const std::string& runtime, int* holder) {
  *holder = 0;
  plat::CreateDirectories(runtime, 0755);
  const std::string path = runtime + "/" + kInstanceLockFile;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // An open file description lock: it conflicts with every other open, in
  // this process too, and the kernel drops it when the holder dies.
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    *holder = HolderOf(fd);
    ::close(fd);
    return false;
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) pwrite(fd, pid.data(), pid.size(), 0);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace alert
