/*
 * Gives the platform its time: wall-clock and monotonic readings, waits that end on a condition or
 * a timeout, and a thread that calls back at an interval. The generic waits use just MonotonicMs
 * and Sleep, so they follow whatever clock implements those two, while the system clock replaces
 * the notified wait with a real condition-variable wait.
 */
#include "plat/clock.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace plat {

// With a timeout of 100 and a step of 30 the sleeps ask for at most 30, 30, 30 and 10 ms. The
// extra check at the deadline catches a condition that came true during the last sleep.
bool Clock::WaitUntil(const std::function<bool()>& ready, std::uint32_t timeout_ms,
                      std::uint32_t step_ms) {
  const std::uint64_t start = MonotonicMs();
  for (;;) {
    if (ready()) return true;
    std::uint64_t waited = MonotonicMs() - start;
    if (waited >= timeout_ms) return ready();
    std::uint64_t left = timeout_ms - waited;
    Sleep(static_cast<std::uint32_t>(left < step_ms ? left : step_ms));
  }
}

// The condition variable is ignored and the state polled instead. The lock is released only for
// the sleep, so other threads can change what ready() reads, and it is held again on return.
bool Clock::WaitNotified(std::condition_variable&, std::unique_lock<std::mutex>& lock,
                         const std::function<bool()>& ready, std::uint32_t timeout_ms, std::uint32_t step_ms) {
  const std::uint64_t start = MonotonicMs();
  for (;;) {
    if (ready()) return true;
    std::uint64_t waited = MonotonicMs() - start;
    if (waited >= timeout_ms) return false;
    std::uint64_t left = timeout_ms - waited;
    lock.unlock();
    Sleep(static_cast<std::uint32_t>(left < step_ms ? left : step_ms));
    lock.lock();
  }
}

bool SystemClock::WaitNotified(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                               const std::function<bool()>& ready, std::uint32_t timeout_ms, std::uint32_t) {
  return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
}

Clock& Clock::Default() {
  static SystemClock clock;
  return clock;
}

FileTime SystemClock::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeFromUnixNanos(static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
}

std::uint64_t SystemClock::MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void SystemClock::Sleep(std::uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // An interrupted nanosleep writes the time left back into ts, so the loop sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

struct PeriodicTimer::State {
  std::atomic<bool> stop{false};
  std::thread thread;
};

PeriodicTimer::PeriodicTimer(Clock& clock, std::uint32_t interval_ms, std::function<void()> tick)
    : state_(new State) {
  State* state = state_;
  // Sleeps in short steps so Stop() returns promptly on the system clock.
  state_->thread = std::thread([state, &clock, interval_ms, tick = std::move(tick)] {
    while (!state->stop.load()) {
      // Counted anew after each tick, so the time tick() takes is added to the period.
      std::uint64_t due = clock.MonotonicMs() + interval_ms;
      while (!state->stop.load() && clock.MonotonicMs() < due) {
        std::uint64_t left = due - clock.MonotonicMs();
        clock.Sleep(static_cast<std::uint32_t>(left < 50 ? left : 50));
      }
      if (state->stop.load()) break;
      tick();
    }
  });
}

PeriodicTimer::~PeriodicTimer() {
  Stop();
  delete state_;
}

void PeriodicTimer::Stop() {
  state_->stop.store(true);
  // A tick may call Stop() itself; a thread cannot join itself, so then only the flag is set.
  if (state_->thread.joinable() && state_->thread.get_id() != std::this_thread::get_id()) {
    state_->thread.join();
  }
}

}  // namespace plat
