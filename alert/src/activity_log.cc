#include "activity_log.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "plat/error.h"
#include "plat/error_text.h"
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

namespace {

std::string MapiText(long code) {
  switch (code) {
    case 1: return "The user cancelled the mail operation.";
    case 2: return "The mail operation failed.";
    case 3: return "The mail server refused the login: check the profile's user and password.";
    case 4: return "The disk is full.";
    case 5: return "Not enough memory.";
    case 6: return "The mail server denied access.";
    case 8: return "Too many mail sessions.";
    case 9: return "Too many attachments.";
    case 10: return "Too many recipients.";
    case 11: return "An attachment was not found.";
    case 12: return "An attachment could not be opened.";
    case 13: return "An attachment could not be written.";
    case 14: return "The mail server does not know the recipient.";
    case 15: return "The recipient type is not valid.";
    case 17: return "The message is not valid.";
    case 18: return "The message text is too large.";
    case 19: return "The mail session is not valid.";
    case 21: return "The recipient name is ambiguous.";
    case 23: return "The mail server cannot be reached (refused or no route): check the profile's URL.";
    case 25: return "The recipients are not valid.";
    case 26: return "Not supported by the mail library.";
    default: return {};
  }
}

// The number after `marker` (in `base`), or after the last "(" of a line
// ending in ")" when `marker` is empty.
bool CodeAfter(std::string_view line, std::string_view marker, int base, long* out) {
  std::size_t at;
  if (marker.empty()) {
    while (!line.empty() && (line.back() == '.' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.back() != ')') return false;
    at = line.rfind('(');
    if (at == std::string_view::npos) return false;
    ++at;
  } else {
    at = line.find(marker);
    if (at == std::string_view::npos) return false;
    at += marker.size();
  }
  std::string digits;
  while (at < line.size() && (std::isxdigit(static_cast<unsigned char>(line[at])) || (digits.empty() && line[at] == '-'))) {
    digits += line[at++];
  }
  if (digits.empty() || digits == "-") return false;
  char* end = nullptr;
  *out = std::strtol(digits.c_str(), &end, base);
  return *end == '\0';
}

}  // namespace

std::string ExplainFailureCode(std::string_view line) {
  long code = 0;
  std::string text;
  if (line.find("Email") != std::string_view::npos || line.find("E-Mail") != std::string_view::npos) {
    if (!CodeAfter(line, "", 10, &code)) return {};
    text = MapiText(code);
  } else if (CodeAfter(line, "Error =", 16, &code) || CodeAfter(line, "Error:", 10, &code) ||
             CodeAfter(line, "", 10, &code)) {
    text = code >= 0 ? plat::ErrorText(static_cast<plat::Status>(code)) : std::string();
  }
  if (text.empty()) return {};
  return std::to_string(code) + ": " + text;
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
