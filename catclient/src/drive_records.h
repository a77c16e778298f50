// Finding drive configuration records in vxtpdrv: of the records of one
// drive address, the active one has no retire date.
#pragma once

#include <cstdint>
#include <functional>

#include "catclient.h"

namespace catclient {

inline constexpr std::int16_t kDriveRecord = 10000;
inline constexpr std::int16_t kDriveErrorRecord = 10001;
inline constexpr std::int32_t kDriveAddressKey = 21;
inline constexpr std::int32_t kUsageTimeField = 13;
inline constexpr std::int16_t kDriveErrorSet = 20000;

// Calls `visit` for each record of `address`, in key order, with the
// record current; a non-zero result of `visit` stops the walk and is
// returned. 0 at the key's end (also when there was no record).
std::int16_t ForEachDrive(std::uint32_t db, const std::uint8_t (&address)[4],
                          const std::function<std::int16_t(VXDBDriveRecord&)>& visit);
// The same for the active records only.
std::int16_t ForEachActiveDrive(std::uint32_t db, const std::uint8_t (&address)[4],
                                const std::function<std::int16_t(VXDBDriveRecord&)>& visit);
// The first active record of `address`, made current: 0, or 2 when there
// is none.
std::int16_t FindActiveDrive(std::uint32_t db, const std::uint8_t (&address)[4], VXDBDriveRecord* out);

}  // namespace catclient
