/*
 * Opens files below one directory tree without following links on the way. Components splits the
 * directory and the name and turns away ".." and backslashes before any system call; OpenInArea
 * then walks the parts with openat, holding one directory at a time, and OpenFailure turns errno
 * into an AreaResult. PlainAreaFile only builds and checks a path, and the Ensure functions report
 * nothing.
 */
#include "file_area.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <vector>

namespace quorbis {
namespace {

// The components of a relative name, or false when it is not one that
// stays inside its directory.
bool Components(const std::string& text, std::vector<std::string>* parts) {
  // An empty text gives true and no parts: as a directory that is the area itself, as a name
  // OpenInArea refuses it. "a//./b" gives a and b.
  if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return false;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, '/')) {
    if (part == "..") return false;
    if (part.find('\\') != std::string::npos) return false;  // no second separator
    if (part.empty() || part == ".") continue;
    parts->push_back(part);
  }
  return true;
}

// Why an open below the area failed, from its errno; `name` is what
// `dir_fd` was asked for.
AreaResult OpenFailure(int err, int dir_fd, const char* name, bool directory) {
  if (err == ELOOP) return AreaResult::kRefused;  // a symbolic link
  if (err == ENOENT) return directory ? AreaResult::kNoDirectory : AreaResult::kNoFile;
  if (err == ENOTDIR || err == EISDIR || err == ENXIO) {
    struct stat st;
    // A link opened with O_DIRECTORY and O_NOFOLLOW can fail with ENOTDIR too, so fstatat tells it
    // from a plain file in the way.
    if (directory && err == ENOTDIR && ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(st.st_mode))
      return AreaResult::kNoDirectory;  // a file where a directory should be
    return AreaResult::kRefused;
  }
  return AreaResult::kFailed;
}

}  // namespace

AreaResult OpenInArea(const std::string& area, const std::string& dir, const std::string& name, int flags, int* fd,
                      bool make_dirs) {
  *fd = -1;
  std::vector<std::string> parts;
  if (!Components(dir, &parts)) return AreaResult::kRefused;
  std::vector<std::string> file;
  if (!Components(name, &file) || file.empty()) return AreaResult::kRefused;
  parts.insert(parts.end(), file.begin(), file.end());
  int at = ::open(area.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return errno == ENOENT ? AreaResult::kNoDirectory : AreaResult::kFailed;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* part = parts[i].c_str();
    constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(at, part, kDirFlags);
    // EEXIST counts as made, since another process may have created the directory after the first
    // openat.
    if (next < 0 && errno == ENOENT && make_dirs && (::mkdirat(at, part, 0700) == 0 || errno == EEXIST))
      next = ::openat(at, part, kDirFlags);
    if (next < 0) {
      // Worked out before close, which may change errno.
      AreaResult why = OpenFailure(errno, at, part, true);
      ::close(at);
      return why;
    }
    ::close(at);
    at = next;
  }
  // O_NONBLOCK keeps the open from waiting on a FIFO without a peer; it is cleared once fstat has
  // shown a regular file.
  int out = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (out < 0) {
    AreaResult why = OpenFailure(errno, at, parts.back().c_str(), false);
    ::close(at);
    return why;
  }
  ::close(at);
  struct stat st;
  if (::fstat(out, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(out);
    return AreaResult::kRefused;
  }
  ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) & ~O_NONBLOCK);
  *fd = out;
  return AreaResult::kOpened;
}

bool PlainAreaFile(const std::string& area, const std::string& name, std::string* path) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos)
    return false;
  *path = area + "/" + name;
  struct stat st;
  // A failed lstat passes, so a file yet to be created can be named.
  return ::lstat(path->c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

void EnsureDirectory(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
}

void EnsureFile(const std::string& path) {
  // O_EXCL fails on whatever is already there, a link included, so existing content stays.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace quorbis
