// Win32 error numbers, the results every platform operation returns.
//
// The Windows callers this system was written for test these numbers, so the
// Linux backends translate errno into them in exactly one place (FromErrno).
#pragma once

#include <cstdint>

namespace plat {

using Status = std::uint32_t;  // a Win32 error number; 0 is success

inline constexpr Status kSuccess = 0;
inline constexpr Status kErrInvalidFunction = 1;
inline constexpr Status kErrFileNotFound = 2;
inline constexpr Status kErrPathNotFound = 3;
inline constexpr Status kErrTooManyOpenFiles = 4;
inline constexpr Status kErrAccessDenied = 5;
inline constexpr Status kErrInvalidHandle = 6;
inline constexpr Status kErrNotEnoughMemory = 8;
inline constexpr Status kErrInvalidData = 13;
inline constexpr Status kErrNoMoreFiles = 18;
inline constexpr Status kErrWriteFault = 29;
inline constexpr Status kErrReadFault = 30;
inline constexpr Status kErrGenFailure = 31;
inline constexpr Status kErrSharingViolation = 32;
inline constexpr Status kErrLockViolation = 33;
inline constexpr Status kErrHandleEof = 38;
inline constexpr Status kErrNotSupported = 50;
inline constexpr Status kErrBadNetPath = 53;
inline constexpr Status kErrNetworkBusy = 54;
inline constexpr Status kErrUnexpectedNetError = 59;
inline constexpr Status kErrBadNetName = 67;
inline constexpr Status kErrFileExists = 80;
inline constexpr Status kErrInvalidPassword = 86;
inline constexpr Status kErrInvalidParameter = 87;
inline constexpr Status kErrBrokenPipe = 109;
inline constexpr Status kErrDiskFull = 112;
inline constexpr Status kErrInsufficientBuffer = 122;
inline constexpr Status kErrInvalidName = 123;
inline constexpr Status kErrDirNotEmpty = 145;
inline constexpr Status kErrBusy = 170;
inline constexpr Status kErrBadPathname = 161;
inline constexpr Status kErrAlreadyExists = 183;
inline constexpr Status kErrFilenameExcedRange = 206;
inline constexpr Status kErrPipeBusy = 231;
inline constexpr Status kErrNoData = 232;
inline constexpr Status kErrPipeNotConnected = 233;
inline constexpr Status kErrMoreData = 234;
inline constexpr Status kErrWaitTimeout = 258;
inline constexpr Status kErrNoMoreItems = 259;
inline constexpr Status kErrOperationAborted = 995;
inline constexpr Status kErrIoPending = 997;
inline constexpr Status kErrNoToken = 1008;
inline constexpr Status kErrBadKey = 1010;
inline constexpr Status kErrCantOpenKey = 1011;
inline constexpr Status kErrCantRead = 1012;
inline constexpr Status kErrCantWrite = 1013;
inline constexpr Status kErrKeyDeleted = 1018;
inline constexpr Status kErrServiceRequestTimeout = 1053;
inline constexpr Status kErrServiceNoThread = 1054;
inline constexpr Status kErrServiceAlreadyRunning = 1056;
inline constexpr Status kErrServiceDisabled = 1058;
inline constexpr Status kErrServiceDoesNotExist = 1060;
inline constexpr Status kErrServiceCannotAcceptCtrl = 1061;
inline constexpr Status kErrServiceNotActive = 1062;
inline constexpr Status kErrFailedServiceControllerConnect = 1063;
inline constexpr Status kErrServiceSpecificError = 1066;
inline constexpr Status kErrProcessAborted = 1067;
inline constexpr Status kErrServiceExists = 1073;
inline constexpr Status kErrServiceMarkedForDelete = 1072;
inline constexpr Status kErrInvalidServiceControl = 1052;
inline constexpr Status kErrNoNetwork = 1222;
inline constexpr Status kErrConnectionRefused = 1225;
inline constexpr Status kErrLogonFailure = 1326;
inline constexpr Status kErrRpcServerUnavailable = 1722;
inline constexpr Status kErrInvalidPrinterName = 1801;
inline constexpr Status kErrNameNotFound = 2273;  // NERR_NameNotFound (messenger)
inline constexpr Status kErrTimeout = 1460;

// Translates a POSIX errno value into the Win32 error number a Windows
// caller would have seen for the same failure.
Status FromErrno(int err);

// The calling thread's last error, as GetLastError and SetLastError keep it.
// Backends set it on every failure they report.
Status LastError();
void SetLastError(Status status);

}  // namespace plat
