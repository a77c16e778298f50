// What named mutexes and semaphores share: wait results and where the
// objects live.
//
// A named object is a small file under <run>/kobj/, shared by every process
// of the installation. Open file description locks on it stand for the
// kernel's bookkeeping, so nothing a dead process held stays held: its locks
// vanish with its descriptors.
#pragma once

#include <cstdint>
#include <string>

#include "plat/root.h"

namespace plat {

// Results of a wait, as WaitForSingleObject gives them.
inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kWaitAbandoned = 0x80;
inline constexpr std::uint32_t kWaitTimeout = 258;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;
// A time-out that never ends.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// Errors of the named objects.
inline constexpr std::uint32_t kErrNotOwner = 288;       // releasing a mutex one does not own
inline constexpr std::uint32_t kErrTooManyPosts = 298;   // a semaphore beyond its maximum

struct KernelObjectOptions {
  // Every user of the machine may open the object (the access-for-everyone
  // security descriptor); otherwise only its creator's user.
  bool everyone = false;
};

// The directory of the named objects of `root`.
std::string KernelObjectDir(const Root& root);

}  // namespace plat
