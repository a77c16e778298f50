// MS-DOS (FAT) dates and timestamps in local time, as the tape and drive
// records keep them.
#pragma once

#include <cstdint>

namespace catclient {

// Bits 25-31 year - 1980, 21-24 month, 16-20 day, 11-15 hour, 5-10
// minute, 0-4 seconds / 2. 0 for a time that has no local time or lies
// outside 1980-2107.
std::uint32_t FatTimestamp(std::int64_t unix_seconds);
// The date half.
inline std::uint16_t FatDate(std::int64_t unix_seconds) {
  return static_cast<std::uint16_t>(FatTimestamp(unix_seconds) >> 16);
}
// Today's FAT date and the current FAT timestamp, on the platform's clock.
std::uint16_t TodayFatDate();
std::uint32_t NowFatTimestamp();

}  // namespace catclient
