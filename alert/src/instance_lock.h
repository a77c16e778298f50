// One alert service per root: a lock file under the runtime directory that
// the running service holds for its whole life.
#pragma once

#include <string>

namespace alert {

inline constexpr const char* kInstanceLockFile = "alert.lock";

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock "<runtime>/alert.lock" and writes this process's id into
  // it. False when another open holds it; `*holder` is then the process id
  // written by the holder (0 when unknown). The lock is released when this
  // object goes or the process ends, however it ends.
  bool Acquire(const std::string& runtime, int* holder);

  // Whether an alert service holds the lock under `runtime` now, run by
  // the service manager or by hand; `*holder` as for Acquire. Takes nothing.
  static bool Held(const std::string& runtime, int* holder);

 private:
  int fd_ = -1;
};

}  // namespace alert
