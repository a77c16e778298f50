// The activity log <LOG>\ALERT.LOG and the fatal report to the event log.
#pragma once

#include <cstdio>
#include <string>

#include "plat/platform.h"

namespace alert {

inline constexpr const char* kEventSource = "Tamberly Alert Notification Service";

class ActivityLog {
 public:
  // `log_path` is the Windows path "<LOG>\ALERT.LOG".
  ActivityLog(const plat::Platform& platform, std::string log_path);

  // Formats like printf and appends to the log; in debug mode the text is
  // also echoed to `console`. A log that cannot be opened loses the message.
  void LogMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void set_console(std::FILE* console) { console_ = console; }
  const std::string& path() const { return log_path_; }

 private:
  const plat::Platform& platform_;
  std::string log_path_;
  std::FILE* console_ = nullptr;
};

}  // namespace alert
