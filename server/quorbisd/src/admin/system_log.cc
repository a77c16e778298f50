/*
 * Appends lines to the log file under one mutex, which also covers the per-user buckets. Append
 * moves a full file aside, checks the free space, charges an ordinary user through TakeShare, and
 * then writes and syncs the line, cutting off a partial one. The outcome of the write goes to the
 * FullDiskWatch when there is one.
 */
#include "system_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "admin_functions.h"
#include "admin_request.h"
#include "plat/text.h"

namespace quorbis {

SystemLog::SystemLog(const ServerSettings& settings, plat::Clock& clock, FullDiskWatch* disk, std::uint64_t limit)
    : settings_(settings), clock_(clock), disk_(disk), limit_(limit) {}

bool SystemLog::TakeShare(const std::string& user, std::uint64_t bytes) {
  const double share = static_cast<double>(this->share());
  const std::uint64_t now = clock_.MonotonicMs();
  // Folded to lower case, so two spellings of one user name draw on the same bucket.
  std::string key = user;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  auto [it, fresh] = shares_.try_emplace(key);
  Bucket& b = it->second;
  if (fresh) {
    b.bytes = share;
  } else {
    // Refills in proportion to the time passed, up to the share. With the 4 MiB limit the share is
    // 262144 bytes, so an empty bucket regains 65536 in 15 minutes.
    b.bytes = std::min(share, b.bytes + share * static_cast<double>(now - b.at_ms) / kRefillMs);
  }
  b.at_ms = now;
  // A refused line costs nothing; one longer than the whole share is refused however long the user
  // waits.
  if (static_cast<double>(bytes) > b.bytes) return false;
  b.bytes -= static_cast<double>(bytes);
  return true;
}

std::int16_t SystemLog::Append(const std::string& user, bool administrator, const std::string& line) {
  const std::string& path = settings_.log_path;
  std::lock_guard<std::mutex> lock(mu_);
  const std::uint64_t bytes = line.size() + 1;
  struct stat st;
  const std::uint64_t size = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Moving a full file aside frees the one it replaces; the room the line
  // needs is judged after that.
  if (size > 0 && size + bytes > limit_) {
    const std::string old = path + ".1";
    if (::rename(path.c_str(), old.c_str()) != 0) return kStoreFailed;
  }
  const std::string dir = path.substr(0, path.rfind('/'));
  if (!admin::LeavesMinFreeSpace(admin::MinFreeSpace(settings_), dir, bytes)) return kBelowMinFreeSpace;
  // Charged after the space check, so a line refused for lack of space leaves the share alone.
  if (!administrator && !TakeShare(user, bytes)) return kLogShareUsed;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kStoreFailed;
  struct stat before;
  // The length to cut back to if the write fails; -1 means unknown, and then nothing is cut.
  const off_t end = ::fstat(fd, &before) == 0 ? before.st_size : -1;
  std::string text = line + "\n";
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fdatasync(fd) == 0;
  // A line that did not go in whole goes out again, so the next starts on a
  // line of its own.
  if (!ok && end >= 0) {
    [[maybe_unused]] int trimmed = ::ftruncate(fd, end);  // the failure is reported either way
  }
  ::close(fd);
  if (!ok) {
    if (disk_) disk_->WriteFailed(kStoreFailed, {0, user});
    return kStoreFailed;
  }
  if (disk_) disk_->Succeeded();
  return 0;
}

}  // namespace quorbis
