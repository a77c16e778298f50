// The free-space check the server gives the engine: asked before each change
// is written, so that a database cannot fill the disk past the minimum the
// administrator set.
#pragma once

#include <cstdint>

namespace quorbis {

class SpaceGuard {
 public:
  virtual ~SpaceGuard() = default;
  // Whether a change that adds about `bytes` may be written. Called from
  // every session's thread at once.
  virtual bool Allows(uint64_t bytes) = 0;
};

}  // namespace quorbis
