// Time: the only way code reads the time or waits.
//
// The product runs on SystemClock with the specified constants (a 20-second
// cycle, modem pauses); tests inject FakeClock, whose sleeps advance the fake
// time at once, so those constants cost no wall time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "plat/file.h"

namespace plat {

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall time as a FILETIME (100 ns since 1601).
  virtual FileTime Now() = 0;
  // Monotonic milliseconds since an arbitrary start, for time-outs.
  virtual std::uint64_t MonotonicMs() = 0;
  virtual void Sleep(std::uint32_t ms) = 0;

  // Waits until `ready` returns true or `timeout_ms` passed; polls every
  // `step_ms`. Returns the last value of `ready`.
  bool WaitUntil(const std::function<bool()>& ready, std::uint32_t timeout_ms,
                 std::uint32_t step_ms = 10);

  // Waits until `ready` returns true or `timeout_ms` passed. `lock` (of the
  // mutex that guards what `ready` reads) is held whenever `ready` runs and
  // on return; whoever makes `ready` true notifies `cv`. The system clock
  // sleeps until it is notified; any other clock (a fake one, whose time
  // moves only by its sleeps) checks every `step_ms` of its time, with the
  // lock let go meanwhile. Returns the last value of `ready`.
  virtual bool WaitNotified(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            const std::function<bool()>& ready, std::uint32_t timeout_ms,
                            std::uint32_t step_ms = 10);

  std::int64_t UnixSeconds() { return UnixSecondsFromFileTime(Now()); }

  // The system clock, shared by the whole process.
  static Clock& Default();
};

class SystemClock final : public Clock {
 public:
  FileTime Now() override;
  std::uint64_t MonotonicMs() override;
  void Sleep(std::uint32_t ms) override;
  bool WaitNotified(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    const std::function<bool()>& ready, std::uint32_t timeout_ms,
                    std::uint32_t step_ms = 10) override;
};

// A repeating timer (a window timer): calls `tick` every `interval_ms` on its
// own thread, measured on `clock`, until stopped or destroyed.
class PeriodicTimer {
 public:
  PeriodicTimer(Clock& clock, std::uint32_t interval_ms, std::function<void()> tick);
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;
  void Stop();

 private:
  struct State;
  State* state_;
};

}  // namespace plat
