// Pause and continue, again and again, in the middle of a delivery.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "plat/fake_clock.h"
#include "suspendable_thread.h"

namespace alert::testing {

// Runs `delivery` on a thread that is paused and continued every few
// milliseconds until it is done, as the service's pause and continue do to
// its worker: every blocking call the delivery makes is interrupted where it
// is, many times over. Returns how often the thread was paused.
//
// A loaded machine may not run this controlling thread at all while a short
// delivery runs. With `clock`, the delivery's fake clock, each of the first
// `held_sleeps` sleeps the delivery makes on it waits there until one more
// pause has come, so at least that many pauses land inside the delivery.
inline int PauseThroughout(const std::function<void()>& delivery, plat::FakeClock* clock = nullptr,
                           int held_sleeps = 1) {
  SuspendableThread worker;
  std::atomic<bool> begun{false}, done{false};
  std::atomic<int> pauses{0};
  std::atomic<std::thread::id> delivering{};
  std::function<void(std::uint32_t)> before;
  if (clock) {
    before = clock->OnSleep([&, held = 0](std::uint32_t ms) mutable {
      if (before) before(ms);
      if (std::this_thread::get_id() != delivering.load() || held >= held_sleeps) return;
      ++held;
      const int seen = pauses.load();
      while (pauses.load() == seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  worker.Start([&] {
    delivering = std::this_thread::get_id();
    begun = true;
    delivery();
    done = true;
  });
  // A pause before the thread runs its body finds nothing to stop.
  while (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (!done) {
    if (worker.Suspend()) {
      ++pauses;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      worker.Resume();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.Join();
  if (clock) clock->OnSleep(before);
  return pauses;
}

}  // namespace alert::testing
