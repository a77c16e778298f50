// The engine's free-space check: a change to a database is refused when it
// would leave less free space in the database directory than the minimum
// of SERVER/MinFreeDiskSpace (the one s_setMinFreeSpace sets).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>

#include "server_settings.h"
#include "space_guard.h"

namespace quorbis {

class MinFreeSpaceGuard final : public SpaceGuard {
 public:
  // `settings` must outlive the guard.
  explicit MinFreeSpaceGuard(const ServerSettings& settings) : settings_(settings) {}
  bool Allows(uint64_t bytes) override;

 private:
  // The minimum, read again only when the INI file is another one than
  // last time (every change to it replaces it).
  uint64_t Minimum();

  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  const ServerSettings& settings_;
  std::mutex mu_;
  bool known_ = false;
  FileIdentity file_;
  uint64_t minimum_ = 0;
};

}  // namespace quorbis
