#include "sync_group.h"

namespace quorbis::eqdm {

uint64_t SyncGroup::Written() {
  std::lock_guard<std::mutex> lock(mu_);
  return ++written_;
}

bool SyncGroup::WaitSynced(uint64_t ticket, const std::function<bool()>& sync) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (synced_ >= ticket) return true;
    if (failed_up_to_ >= ticket) return false;
    if (syncing_) {
      // A sync always ends (the file system returns), so this wait needs no
      // time-out; the leader notifies when it is done.
      done_.wait(lock);
      continue;
    }
    syncing_ = true;
    const uint64_t covers = written_;
    lock.unlock();
    const bool ok = sync();
    lock.lock();
    syncing_ = false;
    if (ok) {
      if (covers > synced_) synced_ = covers;
    } else if (covers > failed_up_to_) {
      failed_up_to_ = covers;
    }
    done_.notify_all();
  }
}

}  // namespace quorbis::eqdm
