/*
 * Opens, checks and creates files and directories for the server's file area. OpenInArea checks
 * both names as text, then walks down from the area by descriptors, holding one directory open at
 * a time. PlainAreaFile only judges a single name and builds its path, without opening anything.
 */
#include "file_area.h"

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
  if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return false;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, '/')) {
    if (part == "..") return false;
    if (part.find('\\') != std::string::npos) return false;  // no second separator
    // Dropped, so "a//./b" gives a and b, and "." alone gives nothing.
    if (part.empty() || part == ".") continue;
    parts->push_back(part);
  }
  return true;
}

}  // namespace

int OpenInArea(const std::string& area, const std::string& dir, const std::string& name, int flags) {
  std::vector<std::string> parts;
  if (!Components(dir, &parts)) return -1;
  std::vector<std::string> file;
  if (!Components(name, &file) || file.empty()) return -1;
  parts.insert(parts.end(), file.begin(), file.end());
  int fd = ::open(area.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // O_NOFOLLOW covers only the last component of a path, so each directory is opened by itself:
  // "a/b/c" opens a, then b, and leaves c for below. A failed step makes fd -1, which ends the
  // loop.
  for (std::size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
    int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return -1;
  // O_NONBLOCK keeps the open from hanging on a FIFO; it is cleared again once fstat has shown a
  // regular file.
  int out = ::openat(fd, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  ::close(fd);
  if (out < 0) return -1;
  struct stat st;
  if (::fstat(out, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(out);
    return -1;
  }
  ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) & ~O_NONBLOCK);
  return out;
}

bool PlainAreaFile(const std::string& area, const std::string& name, std::string* path) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos)
    return false;
  *path = area + "/" + name;
  struct stat st;
  // A name that does not exist yet passes too.
  return ::lstat(path->c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

void EnsureDirectory(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
}

void EnsureFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace quorbis
