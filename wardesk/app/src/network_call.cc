/*
 * Runs a callable on a thread while Wait polls its done flag from a nested event loop. Both done
 * and abandoned change under one lock, so a success goes to exactly one side: Wait returns true
 * and the caller takes the result, or the worker finds abandoned set and runs undo.
 */
#include "network_call.h"

#include <QEventLoop>

#include <mutex>
#include <thread>

#include "framework/window_timers.h"

namespace wardesk {

struct NetworkCall::State {
  std::mutex lock;
  bool done = false;
  bool abandoned = false;
  plat::Status status = plat::kSuccess;
  std::thread worker;
};

NetworkCall::NetworkCall(std::function<plat::Status()> call, std::function<void()> undo)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  // The worker holds State by reference; this holds because the destructor joins it before state_
  // is freed.
  state.worker = std::thread([&state, call = std::move(call), undo = std::move(undo)]() mutable {
    const plat::Status status = call();
    call = nullptr;  // what it holds (a password) goes now
    std::lock_guard<std::mutex> hold(state.lock);
    state.done = true;
    state.status = status;
    if (state.abandoned && status == plat::kSuccess && undo) undo();
  });
}

NetworkCall::~NetworkCall() {
  if (state_->worker.joinable()) state_->worker.join();
}

bool NetworkCall::Wait(plat::Clock& clock, std::uint32_t timeout_ms, bool user_input) {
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
  std::lock_guard<std::mutex> hold(state_->lock);
  // Decided from done and not from why the loop ended, so a call that finishes just after the
  // deadline check still counts as ended.
  if (!state_->done) state_->abandoned = true;
  return state_->done;
}

plat::Status NetworkCall::status() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->status;
}

}  // namespace wardesk
