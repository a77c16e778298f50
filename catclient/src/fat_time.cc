/*
 * Packs Unix seconds, as local time, into a 32-bit FAT timestamp with the date in the high half,
 * and does so for the platform clock's current time. Years outside 1980 to 2107 give 0.
 */
#include "fat_time.h"

#include <ctime>

#include "context.h"

namespace catclient {

std::uint32_t FatTimestamp(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  int year = local.tm_year + 1900 - 1980;
  if (year < 0 || year > 127) return 0;
  // 2024-03-05 12:30:41 has year 44 and packs to 0x586563D4; the odd second is lost, as 41 / 2
  // stores 20.
  return static_cast<std::uint32_t>(year) << 25 | static_cast<std::uint32_t>(local.tm_mon + 1) << 21 |
         static_cast<std::uint32_t>(local.tm_mday) << 16 | static_cast<std::uint32_t>(local.tm_hour) << 11 |
         static_cast<std::uint32_t>(local.tm_min) << 5 | static_cast<std::uint32_t>(local.tm_sec / 2);
}

std::uint16_t TodayFatDate() { return FatDate(Platform().clock().UnixSeconds()); }

std::uint32_t NowFatTimestamp() { return FatTimestamp(Platform().clock().UnixSeconds()); }

}  // namespace catclient
