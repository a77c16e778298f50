// Window timers (SetTimer, KillTimer, WM_TIMER) measured on plat::Clock.
//
// Due times are read from the platform's clock and checked on the window's
// own thread every kCheckMs of its event loop, so a timer handler runs
// where window code may run, and a test's fake clock drives the timers:
// advancing it by 10 seconds makes a 10-second timer fire at the next check.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>

#include "plat/clock.h"

namespace fw {

class WindowTimers : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCheckMs = 50;

  WindowTimers(plat::Clock& clock, std::function<void(int)> on_timer, QObject* parent = nullptr);

  // Starts or restarts timer `id`, due every `interval_ms`.
  void Set(int id, std::uint32_t interval_ms);
  void Kill(int id);
  bool Active(int id) const { return timers_.count(id) != 0; }

  // Fires every timer that is due (once each, as WM_TIMER does).
  void CheckDue();

 private:
  struct Timer {
    std::uint32_t interval;
    std::uint64_t due;
  };
  plat::Clock& clock_;
  std::function<void(int)> on_timer_;
  std::map<int, Timer> timers_;
  QTimer check_;
};

}  // namespace fw
