/*
 * Checks when LockManager grants a request, refuses it or lets it wait. The first two tests run in
 * one thread on a fake clock, so a wait that runs out costs no real time; the last one needs the
 * system clock and a second thread. Owners are told apart by address: the ints a and b are both 0
 * and still count as two sessions.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lock_manager.h"
#include "plat/fake_clock.h"

namespace quorbis::eqdm {
namespace {

TEST(LockManagerTest, ConflictsBetweenSessions) {
  const LockTarget rec1{LockKind::kRecord, 1}, rec5{LockKind::kRecord, 5};
  // The top byte of a record id is its type. rec5 has 0 there and so conflicts with type0; this id
  // has 1 there, so both can be write-locked at once.
  const LockTarget other_file{LockKind::kRecord, 1u << 24 | 1};
  const LockTarget type0{LockKind::kRecordType, 0}, set{LockKind::kSet, 20000};
  struct Case {
    LockTarget held;
    bool held_write;
    LockTarget asked;
    bool asked_write;
    bool granted;
  };
  const Case cases[] = {
      {rec1, true, rec1, false, false},   {rec1, false, rec1, false, true},
      {rec1, false, rec1, true, false},   {rec1, true, rec5, true, true},
      {type0, true, rec5, false, false},  {type0, false, rec5, false, true},
      {type0, false, rec5, true, false},  {rec5, false, type0, false, true},
      {rec5, false, type0, true, false},  {rec5, true, type0, false, false},
      {other_file, true, type0, true, true}, {set, true, set, false, false},
      {set, false, set, false, true},     {set, true, type0, true, true},
  };
  const int a = 0, b = 0;
  for (const Case& c : cases) {
    plat::FakeClock clock;
    LockManager locks(clock);
    // Each row gets a new manager, so no lock of an earlier row can decide it.
    ASSERT_TRUE(locks.Acquire(&a, {{c.held, c.held_write}}, 0));
    EXPECT_EQ(locks.Acquire(&b, {{c.asked, c.asked_write}}, 0), c.granted)
        << int(c.held.kind) << ":" << c.held.id << (c.held_write ? "w" : "r") << " then "
        << int(c.asked.kind) << ":" << c.asked.id << (c.asked_write ? "w" : "r");
  }
}

TEST(LockManagerTest, AllOrNothingAndRelease) {
  plat::FakeClock clock;
  LockManager locks(clock);
  const int a = 0, b = 0;
  const LockTarget r1{LockKind::kRecord, 1}, r2{LockKind::kRecord, 2};
  ASSERT_TRUE(locks.Acquire(&a, {{r2, true}}, 0));
  uint64_t before = clock.MonotonicMs();
  // r1 is free but a holds r2, so b waits the full 500 ms and then gets neither.
  EXPECT_FALSE(locks.Acquire(&b, {{r1, true}, {r2, true}}, 500));
  EXPECT_GE(clock.MonotonicMs() - before, 500u);
  EXPECT_TRUE(locks.Acquire(&a, {{r1, true}}, 0));  // b got none of them
  locks.ReleaseAll(&a);
  std::vector<LockTarget> granted;
  EXPECT_TRUE(locks.Acquire(&b, {{r1, true}, {r2, false}}, 0, &granted));
  EXPECT_EQ(granted.size(), 2u);
  // b holds r2 only for reading, and that already makes it not free. Release then drops r2 alone;
  // b still holds r1.
  EXPECT_FALSE(locks.WaitFree(&a, {r2}, 0));
  locks.Release(&b, r2);
  EXPECT_TRUE(locks.WaitFree(&a, {r2}, 0));
}

TEST(LockManagerTest, AWaiterIsWokenWhenTheLockGoesNotAtItsTimeOut) {
  // On the system clock a waiter sleeps until a lock goes; one that was
  // not woken would only see it at its time-out, a minute later.
  const int a = 0, b = 0;
  const LockTarget r1{LockKind::kRecord, 1};
  plat::Clock& clock = plat::Clock::Default();
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "ReleaseAll" : "Release");
    LockManager locks(clock);
    ASSERT_TRUE(locks.Acquire(&a, {{r1, true}}, 0));
    // Written by the waiter thread and read only after join, so a plain bool will do.
    bool got = false;
    const uint64_t before = clock.MonotonicMs();
    std::thread waiter([&] { got = locks.Acquire(&b, {{r1, true}}, 60000); });
    while (locks.Waiting().empty()) std::this_thread::yield();
    if (all) locks.ReleaseAll(&a);
    else locks.Release(&a, r1);
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_LT(clock.MonotonicMs() - before, 30000u);
  }
}

}  // namespace
}  // namespace quorbis::eqdm
