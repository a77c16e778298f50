// Named semaphores shared between processes (CreateSemaphore,
// OpenSemaphore, WaitForSingleObject, ReleaseSemaphore).
//
// The count lives as long as some process has the semaphore open, as a
// Windows kernel object does: a count that a process raised stays when it
// ends, and a count that it took is not given back (a semaphore has no
// owner). When the last handle anywhere is closed, or its process dies, the
// object ends, and the next Create starts again from its initial count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/error.h"
#include "plat/kernel_object.h"
#include "plat/platform.h"

namespace plat {

class NamedSemaphore {
 public:
  ~NamedSemaphore();
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // Opens the semaphore `name`, creating it with `initial` of `maximum`
  // counts when no process has it open (an existing one keeps its count
  // and maximum). 87 when maximum < 1 or initial is outside 0..maximum; 6
  // when the name belongs to a mutex.
  static Status Create(const Platform& platform, const std::string& name, std::int32_t initial,
                       std::int32_t maximum, const KernelObjectOptions& options,
                       std::unique_ptr<NamedSemaphore>* out, bool* existed = nullptr);
  // Opens an existing semaphore: 2 when no process has it open.
  static Status Open(const Platform& platform, const std::string& name,
                     std::unique_ptr<NamedSemaphore>* out);

  // Takes one count, waiting up to `timeout_ms` (kInfinite: for ever) for
  // one: kWaitObject0, kWaitTimeout, or kWaitFailed with the last error set.
  std::uint32_t Wait(std::uint32_t timeout_ms);

  // Adds `count` (at least 1); kErrTooManyPosts, changing nothing, when that
  // would pass the maximum. `*previous` (may be null) gets the count before.
  Status Release(std::int32_t count, std::int32_t* previous = nullptr);

  struct State;

 private:
  explicit NamedSemaphore(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace plat
