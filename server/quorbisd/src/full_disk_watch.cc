/*
 * Turns the outcomes of writes into one log line at each end of a full-disk episode, comparing the
 * free space statvfs reports with kFullBelow and keeping the episode in full_, which changes only
 * under mu_.
 */
#include "full_disk_watch.h"

#include <sys/statvfs.h>

namespace quorbis {
namespace {

bool FreeBytes(const std::string& dir, std::uint64_t* free) {
  struct statvfs st;
  if (::statvfs(dir.c_str(), &st) != 0) return false;
  *free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

}  // namespace

void FullDiskWatch::WriteFailed(std::int16_t status, const LogWho& who) {
  std::uint64_t free = 0;
  // When statvfs itself fails the space is unknown, so no episode starts.
  if (!FreeBytes(dir_, &free) || free >= kFullBelow) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (full_) return;
  full_ = true;
  log_.Error("the disk of " + dir_ + " is full (" + std::to_string(free) + " bytes free): changes fail (" +
                 std::to_string(status) + ") until there is room again",
             who);
}

void FullDiskWatch::Succeeded() {
  if (!full_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Another thread may have ended the episode between the unlocked load and the lock.
  if (!full_) return;
  std::uint64_t free = 0;
  if (!FreeBytes(dir_, &free) || free < kFullBelow) return;
  full_ = false;
  log_.Info("the disk of " + dir_ + " has room again (" + std::to_string(free) + " bytes free)");
}

}  // namespace quorbis
