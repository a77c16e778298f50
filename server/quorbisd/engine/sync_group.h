// Group commit for the connections of one database file: a commit is
// written without a sync, and whoever waits for it to be durable either
// syncs the file itself, which covers every commit written before the sync
// began, or waits for the sync under way and then, if that began too early
// for its commit, for the next one. Eight sessions committing at once then
// cost about two syncs instead of eight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quorbis::eqdm {

class SyncGroup {
 public:
  // Records that a commit has just been written; its ticket.
  uint64_t Written();
  // Returns once a sync that began after commit `ticket` was written has
  // ended: true when it worked. `sync` syncs the file; the waiter that finds
  // no sync under way runs it for all. A failed sync fails the commits it
  // was to cover; later ones sync again.
  bool WaitSynced(uint64_t ticket, const std::function<bool()>& sync);

 private:
  std::mutex mu_;
  std::condition_variable done_;
  uint64_t written_ = 0;
  uint64_t synced_ = 0;        // every ticket up to it is durable
  uint64_t failed_up_to_ = 0;  // the last failed sync covered tickets up to it
  bool syncing_ = false;
};

}  // namespace quorbis::eqdm
