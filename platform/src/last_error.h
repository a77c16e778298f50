// How the backends report a failure: as the result and as the thread's last
// error, the way a Win32 call leaves it for GetLastError.
#pragma once

#include "plat/error.h"

namespace plat {

// Records `status` as the last error and returns it.
inline Status Fail(Status status) {
  SetLastError(status);
  return status;
}

// The same for the errno of a failed system call.
inline Status FailErrno(int err) { return Fail(FromErrno(err)); }

}  // namespace plat
