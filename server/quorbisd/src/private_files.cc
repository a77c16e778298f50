#include "private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace quorbis {
namespace {

constexpr unsigned kPermissionBits = 07777;
constexpr unsigned kGroupAndOthers = 077;
// A tree deeper than this is not one the server made.
constexpr int kMaxDepth = 32;

// Narrows the entry open as `fd` and, for a directory, what it holds. Every
// entry is opened without following links and changed through its
// descriptor, so an entry swapped for a link meanwhile is never what gets
// changed.
void Narrow(int fd, const std::string& path, int depth, std::vector<NarrowedMode>* out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  const unsigned mode = st.st_mode & kPermissionBits;
  if ((mode & kGroupAndOthers) != 0 && ::fchmod(fd, mode & ~kGroupAndOthers) == 0)
    out->push_back({path, mode, mode & ~kGroupAndOthers});
  if (!S_ISDIR(st.st_mode) || depth >= kMaxDepth) return;
  int listing = ::dup(fd);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    int child = ::openat(fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (child < 0) continue;  // a link (ELOOP), a socket, or gone meanwhile
    Narrow(child, path + "/" + e->d_name, depth + 1, out);
    ::close(child);
  }
  ::closedir(dir);
}

}  // namespace

std::vector<NarrowedMode> NarrowToOwner(const std::string& path) {
  std::vector<NarrowedMode> out;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return out;
  Narrow(fd, path, 0, &out);
  ::close(fd);
  return out;
}

bool WritableByOthers(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace quorbis
