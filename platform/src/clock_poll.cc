/*
 * Polls a descriptor until it reports something or the given clock says the time is up. On the
 * system clock one poll can cover all the time left; on another clock short real polls alternate
 * with sleeps on that clock, as the pace sets.
 */
#include "clock_poll.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace plat {

int PollOnClock(int fd, short events, Clock& clock, std::uint32_t timeout_ms, PollPace pace) {
  const bool wall = dynamic_cast<SystemClock*>(&clock) != nullptr;
  const std::uint64_t start = clock.MonotonicMs();
  for (;;) {
    std::uint64_t elapsed = clock.MonotonicMs() - start;
    std::uint64_t left = elapsed >= timeout_ms ? 0 : timeout_ms - elapsed;
    std::uint64_t cap = wall ? static_cast<std::uint64_t>(INT_MAX)
                             : static_cast<std::uint64_t>(pace.real_slice_ms);
    struct pollfd p = {fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min(left, cap)));
    if (r < 0) {
      // The start time stays the same, so a retry waits only for what is left.
      if (errno == EINTR) continue;
      return -1;
    }
    if (r > 0 && p.revents) return p.revents;
    // Tested after the poll, so even a timeout of 0 looks at the descriptor once.
    if (left == 0) return 0;
    if (!wall) clock.Sleep(static_cast<std::uint32_t>(std::min<std::uint64_t>(left, pace.clock_step_ms)));
  }
}

}  // namespace plat
