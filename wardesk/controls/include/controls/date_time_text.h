// The manager's date and time texts, as the event list and the printed
// title lines show them.
#pragma once

#include <cstdint>
#include <string>

namespace wardesk {

// " 3/01/98": the month right-aligned in two characters, the day and the
// year modulo 100 as two digits each, separated by "/".
std::string FormatDateText(int year, int month, int day);

// " 2:05:09 PM": a 12-hour clock with the hour right-aligned in two
// characters; the seconds are left out when `second` is not 0 to 59.
std::string FormatTimeText(int hour, int minute, int second);

// Date text, two spaces and time text of a moment in local time.
std::string FormatLocalDateTime(std::int64_t unix_seconds);

}  // namespace wardesk
