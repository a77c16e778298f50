/*
 * Translates errno values into Windows-style status codes and keeps a last error for each thread.
 * Several errno values share a status, so the way back is not possible, and an unlisted value
 * becomes kErrGenFailure.
 */
#include "plat/error.h"

#include <cerrno>

namespace plat {

Status FromErrno(int err) {
  switch (err) {
    case 0: return kSuccess;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrAccessDenied;
    case EISDIR: return kErrAccessDenied;  // Windows refuses to open a directory as a file
    case EEXIST: return kErrFileExists;
    case ENOTEMPTY: return kErrDirNotEmpty;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    case EBADF: return kErrInvalidHandle;
    case ENOMEM: return kErrNotEnoughMemory;
    case ENOSPC:
    case EDQUOT: return kErrDiskFull;
    case EINVAL: return kErrInvalidParameter;
    case ENAMETOOLONG: return kErrFilenameExcedRange;
    case EBUSY:
    // On Linux EWOULDBLOCK has the same value as EAGAIN and lands here too; a case of its own
    // would not compile.
    case EAGAIN: return kErrSharingViolation;
    case EPIPE: return kErrBrokenPipe;
    case ETIMEDOUT: return kErrTimeout;
    case ECONNREFUSED: return kErrConnectionRefused;
    case EHOSTUNREACH:
    case ENETUNREACH: return kErrBadNetPath;
    case ENETDOWN: return kErrNoNetwork;
    case ENOTSUP: return kErrNotSupported;
    case EIO: return kErrGenFailure;
    default: return kErrGenFailure;
  }
}

namespace {
// Starts as kSuccess in each thread, and a failure in one thread does not overwrite what another
// is about to read.
thread_local Status last_error = kSuccess;
}

Status LastError() { return last_error; }
void SetLastError(Status status) { last_error = status; }

}  // namespace plat
