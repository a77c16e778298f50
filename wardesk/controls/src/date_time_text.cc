/*
 * Turns dates and times into fixed-style text, month first and on a 12-hour clock;
 * FormatLocalDateTime joins both for a Unix time in local time.
 */
#include "controls/date_time_text.h"

#include <cstdio>
#include <ctime>

namespace wardesk {

namespace {

constexpr const char* kDateSeparator = "/";
constexpr const char* kTimeSeparator = ":";

}  // namespace

std::string FormatDateText(int year, int month, int day) {
  char text[32];
  // The year shows two digits: 2005 gives 05, and the extra + 100 keeps negative years in 0 to 99.
  std::snprintf(text, sizeof text, "%2d%s%02d%s%02d", month, kDateSeparator, day, kDateSeparator,
                ((year % 100) + 100) % 100);
  return text;
}

std::string FormatTimeText(int hour, int minute, int second) {
  // Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM.
  int shown = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
  const char* half = hour < 12 ? "AM" : "PM";
  char text[32];
  // Any other second, such as -1, leaves the seconds out.
  if (second >= 0 && second <= 59) {
    std::snprintf(text, sizeof text, "%2d%s%02d%s%02d %s", shown, kTimeSeparator, minute,
                  kTimeSeparator, second, half);
  } else {
    std::snprintf(text, sizeof text, "%2d%s%02d %s", shown, kTimeSeparator, minute, half);
  }
  return text;
}

std::string FormatLocalDateTime(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  if (localtime_r(&t, &parts) == nullptr) return {};
  return FormatDateText(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday) + "  " +
         FormatTimeText(parts.tm_hour, parts.tm_min, parts.tm_sec);
}

}  // namespace wardesk
