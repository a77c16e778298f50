#include "framework/window_timers.h"

#include <vector>

namespace fw {

WindowTimers::WindowTimers(plat::Clock& clock, std::function<void(int)> on_timer, QObject* parent)
    : QObject(parent), clock_(clock), on_timer_(std::move(on_timer)) {
  check_.setInterval(kCheckMs);
  connect(&check_, &QTimer::timeout, this, &WindowTimers::CheckDue);
}

void WindowTimers::Set(int id, std::uint32_t interval_ms) {
  timers_[id] = {interval_ms, clock_.MonotonicMs() + interval_ms};
  if (!check_.isActive()) check_.start();
}

void WindowTimers::Kill(int id) {
  timers_.erase(id);
  if (timers_.empty()) check_.stop();
}

void WindowTimers::CheckDue() {
  const std::uint64_t now = clock_.MonotonicMs();
  std::vector<int> due;
  for (auto& [id, timer] : timers_) {
    if (now < timer.due) continue;
    // Missed periods are not caught up: one message, then the next period.
    timer.due = now + timer.interval;
    due.push_back(id);
  }
  for (int id : due) {
    if (timers_.count(id)) on_timer_(id);  // an earlier handler may have killed it
  }
}

}  // namespace fw
