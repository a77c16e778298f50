// A clock for tests: time stands still until something sleeps, and a sleep
// advances it at once.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "plat/clock.h"

namespace plat {

class FakeClock final : public Clock {
 public:
  // Starts at 2000-01-01 00:00 UTC unless told otherwise.
  explicit FakeClock(FileTime start = FileTimeFromUnixNanos(946684800LL * 1000000000LL));

  FileTime Now() override;
  std::uint64_t MonotonicMs() override;
  void Sleep(std::uint32_t ms) override;

  void Advance(std::uint64_t ms);
  std::uint64_t slept_ms() const { return slept_ms_.load(); }
  std::uint64_t sleep_calls() const { return sleep_calls_.load(); }

  // Called after every Sleep with its length, on the sleeping thread: a test
  // uses it to stop a loop after some cycles or to act between them.
  // Returns the hook it replaces, for a hook that adds to another.
  std::function<void(std::uint32_t)> OnSleep(std::function<void(std::uint32_t)> hook);

 private:
  std::mutex mu_;
  FileTime now_;
  std::uint64_t mono_ms_ = 0;
  std::atomic<std::uint64_t> slept_ms_{0};
  std::atomic<std::uint64_t> sleep_calls_{0};
  std::function<void(std::uint32_t)> hook_;
};

}  // namespace plat
