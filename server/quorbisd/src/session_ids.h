// The remote session ids the server hands out at login: unique among the
// sessions alive, never 0 (a client reads 0 as a free record).
#pragma once

#include <cstdint>
#include <mutex>
#include <set>

namespace quorbis {

class SessionIds {
 public:
  // A free id from 1 to 32767, or 0 when every one is in use.
  std::int16_t Acquire();
  void Release(std::int16_t id);

 private:
  std::mutex mu_;
  std::set<std::int16_t> in_use_;
  std::int16_t next_ = 1;
};

}  // namespace quorbis
