// Which lock keys are on: Caps Lock, Num Lock, Scroll Lock.
#pragma once

namespace fw {

inline constexpr unsigned kCapsLock = 1, kNumLock = 2, kScrollLock = 4;

// The lock keys that are on, as the X server's keyboard indicators say;
// none when the program does not run on X11.
unsigned LockKeysFromDisplay();

}  // namespace fw
