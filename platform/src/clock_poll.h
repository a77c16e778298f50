// Waiting for a file descriptor on the platform's clock.
#pragma once

#include <cstdint>

#include "plat/clock.h"

namespace plat {

// How a wait on a clock other than the system clock (a test's fake clock,
// which does not pass by itself) spends its time: it gives the peer a real
// slice to answer, then lets the clock account for up to a step, so a silent
// peer costs little wall time while one that answers promptly is still seen.
struct PollPace {
  int real_slice_ms;
  std::uint32_t clock_step_ms;
};

// Waits until `fd` reports one of `events` (or a hang-up or error) or
// `timeout_ms` have passed on `clock`. Returns the poll revents, 0 when the
// time ran out, or -1 with errno set when poll failed.
int PollOnClock(int fd, short events, Clock& clock, std::uint32_t timeout_ms, PollPace pace);

}  // namespace plat
