// Pause and continue, again and again, in the middle of a delivery.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "suspendable_thread.h"

namespace alert::testing {

// Runs `delivery` on a thread that is paused and continued every few
// milliseconds until it is done, as the service's pause and continue do to
// its worker: every blocking call the delivery makes is interrupted where it
// is, many times over. Returns how often the thread was paused.
inline int PauseThroughout(const std::function<void()>& delivery) {
  SuspendableThread worker;
  std::atomic<bool> begun{false}, done{false};
  worker.Start([&] {
    begun = true;
    delivery();
    done = true;
  });
  // A pause before the thread runs its body finds nothing to stop.
  while (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int pauses = 0;
  while (!done) {
    if (worker.Suspend()) {
      ++pauses;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      worker.Resume();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.Join();
  return pauses;
}

}  // namespace alert::testing
