#include "plat/lookout.h"

#include <poll.h>
#include <sched.h>

namespace plat {

bool YieldUntilReadable(int fd, int looks) {
  if (fd < 0) return false;
  for (int i = 0; i < looks; ++i) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 0) return true;
    sched_yield();
  }
  return false;
}

}  // namespace plat
