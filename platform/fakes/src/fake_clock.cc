/*
 * Moves wall and monotonic time together under one mutex; Sleep advances both, updates the
 * counters, then runs the hook.
 */
#include "plat/fake_clock.h"

namespace plat {

FakeClock::FakeClock(FileTime start) : now_(start) {}

FileTime FakeClock::Now() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

std::uint64_t FakeClock::MonotonicMs() {
  std::lock_guard<std::mutex> lock(mu_);
  return mono_ms_;
}

void FakeClock::Advance(std::uint64_t ms) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ += ms * 10000ULL;
  mono_ms_ += ms;
}

void FakeClock::Sleep(std::uint32_t ms) {
  Advance(ms);
  slept_ms_ += ms;
  ++sleep_calls_;
  // Copied out and called unlocked, because a hook may itself call Now, Advance or OnSleep, which
  // take mu_.
  std::function<void(std::uint32_t)> hook;
  {
    std::lock_guard<std::mutex> lock(mu_);
    hook = hook_;
  }
  if (hook) hook(ms);
}

std::function<void(std::uint32_t)> FakeClock::OnSleep(std::function<void(std::uint32_t)> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  std::swap(hook_, hook);
  return hook;
}

}  // namespace plat
