#include "min_free_space_guard.h"

#include <sys/stat.h>

#include "admin_functions.h"

namespace quorbis {

// Asked at every change: a stat and a statvfs, little beside the change's
// own sync; a new minimum holds from the next write.
bool MinFreeSpaceGuard::Allows(uint64_t bytes) {
  return admin::LeavesMinFreeSpace(Minimum(), settings_.db_dir, bytes);
}

uint64_t MinFreeSpaceGuard::Minimum() {
  struct stat st;
  if (::stat(settings_.ini_path.c_str(), &st) != 0) return admin::MinFreeSpace(settings_);
  const FileIdentity now{st.st_dev, st.st_ino, st.st_size,
                         static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  std::lock_guard<std::mutex> hold(mu_);
  if (!known_ || !(now == file_)) {
    minimum_ = admin::MinFreeSpace(settings_);
    file_ = now;
    known_ = true;
  }
  return minimum_;
}

}  // namespace quorbis
