#include "activity_log.h"

#include <cstdarg>
#include <vector>

#include "plat/error.h"
#include "plat/file.h"

namespace alert {

ActivityLog::ActivityLog(const plat::Platform& platform, std::string log_path)
    : platform_(platform), log_path_(std::move(log_path)) {}

void ActivityLog::LogMessage(const char* format, ...) {
  // Long texts (a long mail profile name, a deep path) are kept whole rather
  // than cut at a fixed buffer.
  char small[128];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string text;
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(n));
  } else {
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    text.assign(big.data(), static_cast<std::size_t>(n));
  }
  va_end(again);

  if (std::FILE* console = console_.load()) {
    std::fwrite(text.data(), 1, text.size(), console);
    std::fflush(console);
  }
  Append(text);
}

void ActivityLog::Append(const std::string& text) {
  // Opened and closed around every message so the manager can read or
  // truncate the file in between; others may read it but not write it
  // while it is open here. Never through a link put in its place. The
  // manager's clear holds the file as briefly as an append does: a message
  // that meets it waits a moment rather than being lost.
  plat::File file;
  plat::Status s = plat::kErrSharingViolation;
  for (int attempt = 0; attempt < kLogOpenAttempts && s == plat::kErrSharingViolation; ++attempt) {
    if (attempt > 0) platform_.clock().Sleep(kLogOpenRetryMs);
    s = plat::File::OpenEntry(platform_.Native(log_path_), plat::kReadWrite, plat::kShareRead,
                              plat::Disposition::kOpenAlways, &file, 0666);
  }
  if (s != plat::kSuccess) return;
  NarrowOwnFile(platform_, file, log_path_);
  if (file.Seek(0, SEEK_END) != plat::kSuccess) return;
  file.Write(text.data(), text.size());
  file.Close();
}

void NarrowOwnFile(const plat::Platform& platform, plat::File& file, const std::string& windows_path) {
  unsigned was = 0;
  if (!file.NarrowMode(kOwnFileMostMode, &was)) return;
  char modes[32];
  std::snprintf(modes, sizeof modes, "%04o to %04o", was, was & kOwnFileMostMode);
  platform.events().Report(kEventSource, plat::EventType::kWarning, 0, kModeNarrowedEventId,
                           {"Other users could write " + windows_path + "; its mode was narrowed from " +
                            modes + "."});
}

bool IsFailureMessage(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  for (std::string_view prefix :
       {"Failed to ", "Cannot ", "Could not ", "CreatFile error", "No Modem has been assigned",
        "ALERT: No Message", "Open file failed"}) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

void ReportFatalEvent(const plat::Platform& platform, const char* message) {
  char error_text[16];
  std::snprintf(error_text, sizeof error_text, " %d", static_cast<int>(plat::LastError()));
  platform.events().Report(kEventSource, plat::EventType::kError, 0, kFatalEventId,
                           {error_text, message});
}

void ActivityLog::ReportFatal(const char* message) {
  ReportFatalEvent(platform_, message);
  if (stop_) stop_();
}

}  // namespace alert
