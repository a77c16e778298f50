// The server's system log (s_systemLogWrite, s_systemLogOptWrite): one line
// per write in <root>/quorbis/system.log, which grows to a limit, then moves
// to system.log.1 (replacing the one before) and starts anew. No write
// passes the minimum free disk space, and an ordinary user has a share of
// the log that refills over an hour, so no user can fill the disk or flood
// the log.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "full_disk_watch.h"
#include "plat/clock.h"
#include "server_settings.h"

namespace quorbis {

// An ordinary user's writes past their share of the system log.
inline constexpr std::int16_t kLogShareUsed = -1050;

inline constexpr std::uint64_t kSystemLogLimit = 4 * 1024 * 1024;

class SystemLog {
 public:
  // `settings` must outlive the log; `disk` (may be null) hears of a write
  // that failed for a full disk.
  SystemLog(const ServerSettings& settings, plat::Clock& clock, FullDiskWatch* disk,
            std::uint64_t limit = kSystemLogLimit);

  // Appends `line` (and a line feed) durably: 0; kLogShareUsed for an
  // ordinary user past their share; kBelowMinFreeSpace when the line would
  // pass the minimum free space; kStoreFailed when it cannot be written.
  std::int16_t Append(const std::string& user, bool administrator, const std::string& line);

  // An ordinary user's share: bytes at once, refilled over an hour.
  std::uint64_t share() const { return limit_ / kShareParts; }

 private:
  static constexpr std::uint64_t kShareParts = 16;
  static constexpr std::uint64_t kRefillMs = 3600 * 1000;
  struct Bucket {
    double bytes = 0;  // what the user may still write
    std::uint64_t at_ms = 0;
  };
  bool TakeShare(const std::string& user, std::uint64_t bytes);

  const ServerSettings& settings_;
  plat::Clock& clock_;
  FullDiskWatch* disk_;
  const std::uint64_t limit_;
  std::mutex mu_;  // one line at a time, and the move of a full file
  std::map<std::string, Bucket> shares_;
};

}  // namespace quorbis
