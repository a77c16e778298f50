// Tells the server's log when the disk of the databases is full: once when
// a change first fails for it, once when there is room again, and not for
// each call that fails meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "server_log.h"

namespace quorbis {

class FullDiskWatch {
 public:
  // Below this many free bytes a failed write is taken for a full disk.
  static constexpr std::uint64_t kFullBelow = 1024 * 1024;

  FullDiskWatch(ServerLog& log, std::string dir) : log_(log), dir_(std::move(dir)) {}

  // A write in `dir` failed: the start of an episode when the disk is full.
  void WriteFailed(std::int16_t status, const LogWho& who = {});
  // Something worked: the end of an episode when there is room again.
  // Cheap while no episode is under way: no lock, as every session's every
  // request calls it.
  void Succeeded();

 private:
  ServerLog& log_;
  const std::string dir_;
  std::mutex mu_;                  // one writer of full_ and its log lines at a time
  std::atomic<bool> full_{false};
};

}  // namespace quorbis
