// Named mutexes shared between processes (CreateMutex, OpenMutex,
// WaitForSingleObject, ReleaseMutex).
//
// Ownership belongs to a thread and is recursive, as on Windows: the owning
// thread may wait again and must release as often. A mutex whose owner's
// process ends (or closes its last handle) without releasing it is
// abandoned: the next waiter gets it with kWaitAbandoned and owns it.
// Handles do not survive fork: a child opens its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/error.h"
#include "plat/kernel_object.h"
#include "plat/platform.h"

namespace plat {

class NamedMutex {
 public:
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens the mutex `name`, creating it when no process has it open.
  // `initial_owner` makes the calling thread its owner, only when this call
  // created it. `*existed` (may be null) tells whether it existed already
  // (CreateMutex's ERROR_ALREADY_EXISTS). A name that belongs to a
  // semaphore gives 6.
  static Status Create(const Platform& platform, const std::string& name, bool initial_owner,
                       const KernelObjectOptions& options, std::unique_ptr<NamedMutex>* out,
                       bool* existed = nullptr);
  // Opens an existing mutex: 2 when no process has it open.
  static Status Open(const Platform& platform, const std::string& name,
                     std::unique_ptr<NamedMutex>* out);

  // Waits up to `timeout_ms` (kInfinite: for ever) for ownership:
  // kWaitObject0, kWaitAbandoned (owned now; the previous owner died
  // holding it), kWaitTimeout, or kWaitFailed with the last error set.
  // Sleeps between tries on the platform's clock. While another process
  // waits, a released mutex is left to the waiters.
  std::uint32_t Wait(std::uint32_t timeout_ms);

  // Gives up one level of ownership; kErrNotOwner when the calling thread
  // does not own it.
  Status Release();

  struct State;

 private:
  explicit NamedMutex(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace plat
