/*
 * Turns a Windows system error number into its English message through one switch, with no lookup
 * in the operating system and no state. The texts carry no trailing line break, so they can be put
 * into a longer message as they are. A number outside the table gives an empty string instead of a
 * generic sentence, which lets a caller tell an unknown code from a known one.
 */
#include "plat/error_text.h"

namespace plat {

// Only the plain number matches: 5 gives the access denied text, while the same error wrapped as
// an HRESULT, 0x80070005, matches no case and comes back empty.
std::string ErrorText(Status status) {
  switch (status) {
    case 0: return "The operation completed successfully.";
    case 1: return "Incorrect function.";
    case 2: return "The system cannot find the file specified.";
    case 3: return "The system cannot find the path specified.";
    case 4: return "The system cannot open the file.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 8: return "Not enough storage is available to process this command.";
    case 13: return "The data is invalid.";
    // Ends a file enumeration; 259 further down is the separate code for other enumerations that
    // have run out, so the two texts differ on purpose.
    case 18: return "There are no more files.";
    case 29: return "The system cannot write to the specified device.";
    case 30: return "The system cannot read from the specified device.";
    case 31: return "A device attached to the system is not functioning.";
    case 32: return "The process cannot access the file because it is being used by another process.";
    case 33: return "The process cannot access the file because another process has locked a portion of the file.";
    case 38: return "Reached the end of the file.";
    case 50: return "The request is not supported.";
    case 53: return "The network path was not found.";
    case 54: return "The network is busy.";
    case 59: return "An unexpected network error occurred.";
    case 67: return "The network name cannot be found.";
    case 80: return "The file exists.";
    case 86: return "The specified network password is not correct.";
    case 87: return "The parameter is incorrect.";
    case 109: return "The pipe has been ended.";
    case 112: return "There is not enough space on the disk.";
    // One of three timeouts in the table, with 258 and 1460. They are distinct codes, so code that
    // tests for a timeout by number has to name the one it expects.
    case 121: return "The semaphore timeout period has expired.";
    case 122: return "The data area passed to a system call is too small.";
    case 123: return "The filename, directory name, or volume label syntax is incorrect.";
    case 145: return "The directory is not empty.";
    // Close in meaning to 80 but a different number; both need their own case.
    case 183: return "Cannot create a file when that file already exists.";
    case 206: return "The filename or extension is too long.";
    case 231: return "All pipe instances are busy.";
    case 232: return "The pipe is being closed.";
    case 233: return "No process is on the other end of the pipe.";
    // Says that a result was cut short to fit, not that the call found nothing.
    case 234: return "More data is available.";
    case 258: return "The wait operation timed out.";
    case 259: return "No more data is available.";
    case 288: return "Attempt to release mutex not owned by caller.";
    case 298: return "Too many posts were made to a semaphore.";
    case 995: return "The I/O operation has been aborted because of either a thread exit or an application request.";
    // Reports an operation that was started and has not finished, so the text describes a state
    // and not a failure.
    case 997: return "Overlapped I/O operation is in progress.";
    // From here to 1083 the codes concern the service controller and the services it runs.
    case 1051: return "A stop control has been sent to a service that other running services are dependent on.";
    case 1052: return "The requested control is not valid for this service.";
    case 1053: return "The service did not respond to the start or control request in a timely fashion.";
    case 1054: return "A thread could not be created for the service.";
    case 1056: return "An instance of the service is already running.";
    case 1058: return "The service cannot be started, either because it is disabled or because it has no enabled devices associated with it.";
    case 1060: return "The specified service does not exist as an installed service.";
    case 1061: return "The service cannot accept control messages at this time.";
    case 1062: return "The service has not been started.";
    case 1063: return "The service process could not connect to the service controller.";
    case 1066: return "The service has returned a service-specific error code.";
    case 1067: return "The process terminated unexpectedly.";
    case 1072: return "The specified service has been marked for deletion.";
    case 1073: return "The specified service already exists.";
    case 1083: return "The executable program that this service is configured to run in does not implement the service.";
    case 1222: return "The network is not present or not started.";
    case 1225: return "The remote computer refused the network connection.";
    case 1326: return "The user name or password is incorrect.";
    case 1460: return "This operation returned because the timeout period expired.";
    case 1722: return "The RPC server is unavailable.";
    case 1801: return "The printer name is invalid.";
    case 2273: return "This message alias could not be found on the network.";
    // Empty means no text is known; a caller that prints the result has to add the number itself.
    default: return {};
  }
}

}  // namespace plat
