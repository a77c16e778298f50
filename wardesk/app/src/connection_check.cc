/*
 * Runs one blocking network connect on a worker thread while the window goes on handling its
 * events. The constructor starts the thread, Wait polls for its end until a deadline, and status
 * reads the result. Both sides share one State, whose lock guards done, abandoned and status, so a
 * late connection is either reported or undone.
 */
#include "connection_check.h"

#include <QEventLoop>

#include <mutex>
#include <thread>

#include "framework/window_timers.h"

namespace wardesk {

struct ConnectionCheck::State {
  std::mutex lock;
  bool done = false;
  bool abandoned = false;
  plat::Status status = plat::kSuccess;
  std::thread worker;
};

ConnectionCheck::ConnectionCheck(const plat::Platform& platform, plat::NetResource target, std::string user,
                                 std::string password)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  // The lambda holds a plain reference to State, which stays valid because the destructor joins
  // the thread before state_ is freed.
  state.worker = std::thread([&platform, &state, target = std::move(target), user = std::move(user),
                              password = std::move(password)]() mutable {
    const plat::Status status = plat::WNetAddConnection2A(platform, target, password.c_str(), user.c_str(), 0);
    password.assign(password.size(), '\0');
    std::lock_guard<std::mutex> hold(state.lock);
    state.done = true;
    state.status = status;
    // Nobody takes this connection any more.
    if (state.abandoned && status == plat::kSuccess) plat::WNetCancelConnectionA(target.remote_name, true);
  });
}

ConnectionCheck::~ConnectionCheck() {
  if (state_->worker.joinable()) state_->worker.join();
}

bool ConnectionCheck::Wait(plat::Clock& clock, std::uint32_t timeout_ms, bool user_input) {
  const std::uint64_t deadline = clock.MonotonicMs() + timeout_ms;
  auto ended = [this] {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->done;
  };
  if (!ended()) {
    QEventLoop loop;
    fw::WindowTimers timers(clock, [&](int) {
      if (ended() || clock.MonotonicMs() >= deadline) loop.quit();
    });
    // Due at every check of the timers: the end is seen within kCheckMs.
    timers.Set(1, 0);
    loop.exec(user_input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  }
  // done is read again under the lock: a call that ended after the last timer check still counts,
  // and otherwise abandoned is set before the worker can look at it.
  std::lock_guard<std::mutex> hold(state_->lock);
  if (!state_->done) state_->abandoned = true;
  return state_->done;
}

plat::Status ConnectionCheck::status() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->status;
}

}  // namespace wardesk
