/*
 * Hands out ids in a circle under a mutex, so a released id normally comes back only after the
 * others had their turn.
 */
#include "session_ids.h"

namespace quorbis {

std::int16_t SessionIds::Acquire() {
  std::lock_guard<std::mutex> lock(mu_);
  for (int tries = 0; tries < 32767; ++tries) {
    std::int16_t id = next_;
    next_ = next_ == 32767 ? 1 : static_cast<std::int16_t>(next_ + 1);
    if (in_use_.insert(id).second) return id;
  }
  return 0;
}

void SessionIds::Release(std::int16_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  in_use_.erase(id);
}

}  // namespace quorbis
