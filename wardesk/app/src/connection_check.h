// One add-connection call made off the window's thread, so that a print
// server that does not answer leaves the window responsive and can be given
// up on after a time-out of ours.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/clock.h"
#include "plat/netconn.h"
#include "plat/platform.h"

namespace wardesk {

class ConnectionCheck {
 public:
  // Starts connecting to `target` at once.
  ConnectionCheck(const plat::Platform& platform, plat::NetResource target, std::string user,
                  std::string password);
  // Waits for the call to end: the platform gives up on a silent server by
  // itself, and the call uses the platform until then.
  ~ConnectionCheck();
  ConnectionCheck(const ConnectionCheck&) = delete;
  ConnectionCheck& operator=(const ConnectionCheck&) = delete;

  // Runs the window's events (without the user's input unless
  // `user_input`) until the call ended or `timeout_ms` passed on `clock`.
  // False on a time-out: the check is then abandoned, and a connection it
  // still makes is dropped again at once.
  bool Wait(plat::Clock& clock, std::uint32_t timeout_ms, bool user_input = true);
  // The call's result once Wait returned true.
  plat::Status status() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wardesk
