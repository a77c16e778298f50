// Group commit: commits that wait while a sync runs share the next one, and
// a failed sync fails exactly the commits it was to cover.
#include "sync_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace quorbis::eqdm {
namespace {

TEST(SyncGroupTest, CommitsWrittenDuringASyncShareTheNextAndFailuresStayWithTheirs) {
  SyncGroup group;
  std::atomic<int> syncs{0};
  std::promise<void> entered, release;
  auto first_sync = [&] {
    ++syncs;
    entered.set_value();
    release.get_future().wait();
    return true;
  };
  auto plain_sync = [&] {
    ++syncs;
    return true;
  };
  const uint64_t first = group.Written();
  std::thread leader([&] { EXPECT_TRUE(group.WaitSynced(first, first_sync)); });
  entered.get_future().wait();
  // Written while the first sync runs: it cannot cover them.
  std::vector<uint64_t> later{group.Written(), group.Written(), group.Written()};
  std::vector<std::thread> waiters;
  for (uint64_t t : later) waiters.emplace_back([&, t] { EXPECT_TRUE(group.WaitSynced(t, plain_sync)); });
  release.set_value();
  leader.join();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(syncs.load(), 2);
  EXPECT_TRUE(group.WaitSynced(later.back(), plain_sync));  // already durable: no sync
  EXPECT_EQ(syncs.load(), 2);

  const uint64_t lost = group.Written();
  EXPECT_FALSE(group.WaitSynced(lost, [] { return false; }));
  EXPECT_FALSE(group.WaitSynced(lost, plain_sync));  // its sync failed; it stays failed
  EXPECT_TRUE(group.WaitSynced(group.Written(), plain_sync));
}

}  // namespace
}  // namespace quorbis::eqdm
