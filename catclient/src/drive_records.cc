/*
 * Walks the records that share one drive address in key order, with the active-only walk and the
 * search for the first active record built as visitors on top of ForEachDrive.
 */
#include "drive_records.h"

#include <cstring>

#include "recstub.h"

namespace catclient {

namespace {
constexpr std::int16_t kFound = 0x7FFF;  // stops a walk: not a database status
}  // namespace

std::int16_t ForEachDrive(std::uint32_t db, const std::uint8_t (&address)[4],
                          const std::function<std::int16_t(VXDBDriveRecord&)>& visit) {
  std::int16_t st = d_keyfind(kDriveAddressKey, address, db);
  if (st == 2) return 0;
  while (st == 0) {
    VXDBDriveRecord record{};
    if (d_recread(kDriveRecord, &record, db) == 0) {
      // A record that cannot be read is skipped and the walk goes on.
      if (std::int16_t r = visit(record); r != 0) return r;
    }
    std::uint8_t key[4];
    if (d_keynext(kDriveAddressKey, db) != 0) return 0;
    if (d_keyread(kDriveAddressKey, key, db) != 0 || std::memcmp(key, address, 4) != 0) return 0;
  }
  // Reached only when the initial key search failed with a status other than 2.
  return st;
}

std::int16_t ForEachActiveDrive(std::uint32_t db, const std::uint8_t (&address)[4],
                                const std::function<std::int16_t(VXDBDriveRecord&)>& visit) {
  return ForEachDrive(db, address, [&](VXDBDriveRecord& record) -> std::int16_t {
    // Returning 0 for a retired record keeps the walk going past it.
    return record.retire_date == 0 ? visit(record) : 0;
  });
}

std::int16_t FindActiveDrive(std::uint32_t db, const std::uint8_t (&address)[4], VXDBDriveRecord* out) {
  std::int16_t st = ForEachActiveDrive(db, address, [&](VXDBDriveRecord& record) -> std::int16_t {
    *out = record;
    return kFound;
  });
  if (st == kFound) return 0;
  // A walk that ended normally never met an active record, which becomes status 2.
  return st == 0 ? 2 : st;
}

}  // namespace catclient
