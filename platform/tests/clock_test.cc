/*
 * Checks fake and real time sources: sleeping and polling on a FakeClock move its own time
 * forward, a PeriodicTimer given such a clock ticks on that time, and the computer name and
 * process start time are plausible.
 */
#include "plat/clock.h"

#include <gtest/gtest.h>

#include <atomic>

#include "plat/fake_clock.h"
#include "plat/sysinfo.h"

namespace plat {
namespace {

TEST(FakeClockTest, SleepAdvancesAtOnce) {
  FakeClock clock;
  FileTime start = clock.Now();
  clock.Sleep(20000);
  // A FileTime counts units of 100 ns, so 20000 ms become 20000 * 10000 = 200,000,000 units, which
  // is 20 s.
  EXPECT_EQ(clock.Now() - start, 20000ULL * 10000);
  EXPECT_EQ(clock.MonotonicMs(), 20000u);
  EXPECT_EQ(clock.UnixSeconds(), 946684800 + 20);
}

TEST(FakeClockTest, WaitUntilTimesOutOnFakeTime) {
  FakeClock clock;
  EXPECT_FALSE(clock.WaitUntil([] { return false; }, 5000, 100));
  EXPECT_GE(clock.MonotonicMs(), 5000u);
  int calls = 0;
  // The condition turns true on its third call, so two polls must come back false before the wait
  // succeeds.
  EXPECT_TRUE(clock.WaitUntil([&] { return ++calls == 3; }, 5000, 100));
}

TEST(PeriodicTimerTest, TicksOnTheInjectedClock) {
  FakeClock clock;
  std::atomic<int> ticks{0};
  {
    PeriodicTimer timer(clock, 10000, [&] { ++ticks; });
    while (ticks.load() < 3) {
    }
  }
  EXPECT_GE(clock.MonotonicMs(), 30000u);
}

TEST(SysInfoTest, ComputerNameAndCreationTime) {
  std::string name = ComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  for (char c : name) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
  FileTime created = 0;
  ASSERT_EQ(ProcessCreationTime(0, &created), kSuccess);
  FileTime now = SystemClock().Now();
  EXPECT_LE(created, now + 10000000ULL);        // not after now (1 s of rounding)
  EXPECT_GT(created, now - 3600ULL * 10000000);  // within the last hour
}

}  // namespace
}  // namespace plat
