// The activity log <LOG>\ALERT.LOG and the fatal report to the event log.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "plat/file.h"
#include "plat/platform.h"

namespace alert {

inline constexpr const char* kEventSource = "Tamberly Alert Notification Service";
inline constexpr const char* kLogFileName = "\\ALERT.LOG";
// A log another program holds open for writing is tried again this often,
// this far apart, before the message is dropped.
inline constexpr int kLogOpenAttempts = 40;
inline constexpr std::uint32_t kLogOpenRetryMs = 5;
// The event identifier of a fatal report: severity error, code 1.
inline constexpr std::uint32_t kFatalEventId = 0xC0000001;
// A file of the service's own that others could write was narrowed.
inline constexpr std::uint32_t kModeNarrowedEventId = 0x80000002;
inline constexpr unsigned kOwnFileMostMode = 0644;  // others may read, only the service writes

// Writes `message` as an error event of the service's event source, the
// calling thread's last error as " %d" before it; no stop is signalled.
// Narrows the open file `file`, the service's own file at `windows_path`, to
// kOwnFileMostMode when others could write it (the manager or a hand-run
// service under a wide umask made it so), and says so in the event log.
void NarrowOwnFile(const plat::Platform& platform, plat::File& file, const std::string& windows_path);

void ReportFatalEvent(const plat::Platform& platform, const char* message);

// Whether one line of the activity log (without its line end) tells of a
// delivery that failed or could not be tried: "Failed to ...", "Cannot ...",
// "Could not ...", a port that would not open, no modem, no pager prompt, a
// queue file that would not open.
bool IsFailureMessage(std::string_view line);

// The text of the code a failure line ends with, as "53: The network path
// was not found."; "" when the line carries no code or the code has no
// text. E-mail lines carry Simple MAPI codes, the others Win32 ones (the
// port's "Error =%x" in hexadecimal). The log keeps its exact lines; this is
// for the tools that show them.
std::string ExplainFailureCode(std::string_view line);

class ActivityLog {
 public:
  // `log_path` is the Windows path "<LOG>\ALERT.LOG".
  ActivityLog(const plat::Platform& platform, std::string log_path);

  // Formats like printf and appends the whole text to the log, however long
  // it is; in debug mode the text is also echoed to `console`. A log that
  // cannot be opened (missing directory, another writer) loses the message.
  void LogMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Reports `message` as an error event of the service's event source, with
  // the calling thread's last error as " %d" before it, then runs the stop
  // signal (which makes the service stop).
  void ReportFatal(const char* message);

  void set_console(std::FILE* console) { console_ = console; }
  std::FILE* console() const { return console_.load(); }
  void set_log_path(std::string log_path) { log_path_ = std::move(log_path); }
  void set_stop_signal(std::function<void()> stop) { stop_ = std::move(stop); }
  const std::string& path() const { return log_path_; }

 private:
  void Append(const std::string& text);

  const plat::Platform& platform_;
  std::string log_path_;
  std::atomic<std::FILE*> console_{nullptr};  // cleared at teardown while the worker runs
  std::function<void()> stop_;
};

}  // namespace alert
