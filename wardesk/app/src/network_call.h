// One blocking network call of the platform (a connection check, opening a
// server's printer list) made off the window's thread, so that a print
// server that does not answer leaves the window responsive and can be given
// up on after a time-out of ours.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "plat/clock.h"
#include "plat/error.h"

namespace wardesk {

class NetworkCall {
 public:
  // Starts `call` at once. `undo` runs on the call's thread when the call
  // succeeds after it was given up on (a connection nobody takes).
  explicit NetworkCall(std::function<plat::Status()> call, std::function<void()> undo = nullptr);
  // Waits for the call to end: the platform gives up on a silent server by
  // itself, and the call may use what the caller lent it until then.
  ~NetworkCall();
  NetworkCall(const NetworkCall&) = delete;
  NetworkCall& operator=(const NetworkCall&) = delete;

  // Runs the window's events (without the user's input unless
  // `user_input`) until the call ended or `timeout_ms` passed on `clock`.
  // False on a time-out: the call is then given up on.
  bool Wait(plat::Clock& clock, std::uint32_t timeout_ms, bool user_input = true);
  // The call's result once Wait returned true.
  plat::Status status() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wardesk
