// The tape-drive functions: configurations, head cleaning, usage time and
// error reports.
#include <cstring>

#include "catclient.h"
#include "context.h"
#include "drive_records.h"
#include "engine_turn.h"
#include "fat_time.h"
#include "recstub.h"
#include "tape_records.h"

namespace {

using catclient::EngineTurn;
using catclient::OpenDatabase;

constexpr const char* kDriveDatabase = "vxtpdrv";
constexpr const char* kTapeDatabase = "vxtape";

// Fields the description lacks stay zero, including the retire date, so the new record counts as
// active.
VXDBDriveRecord RecordOf(const VXDBDriveDescription& d) {
  VXDBDriveRecord r{};
  std::memcpy(r.address, d.address, sizeof r.address);
  r.type = d.type;
  std::memcpy(r.text1, d.text1, sizeof r.text1);
  std::memcpy(r.text2, d.text2, sizeof r.text2);
  std::memcpy(r.text3, d.text3, sizeof d.text3);
  r.drive_number = d.drive_number;
  r.flag = d.flag;
  return r;
}

// The drive number and flag are left out, so a change in those alone does not retire a record. The
// texts are compared over their whole arrays, including bytes after a terminator.
bool SameConfiguration(const VXDBDriveRecord& a, const VXDBDriveRecord& b) {
  return a.type == b.type && std::memcmp(a.text1, b.text1, sizeof a.text1) == 0 &&
         std::memcmp(a.text2, b.text2, sizeof a.text2) == 0 && std::memcmp(a.text3, b.text3, sizeof a.text3) == 0;
}

}  // namespace

extern "C" {

int16_t VXDBRegisterTapeDrv(void*, const VXDBDriveDescription* drive) {
  if (!catclient::Usable()) return catclient::kNotDone;
  if (!drive) return 0;
  const uint16_t today = catclient::TodayFatDate();
  EngineTurn turn(EngineTurn::Check::kSuspension);
  if (!turn.ready()) return turn.result();
  OpenDatabase drives(turn.session(), kDriveDatabase, "sn");
  if (drives.status() != 0) return drives.status();
  const VXDBDriveRecord described = RecordOf(*drive);
  constexpr int16_t kHandled = 0x7FFF;
  bool create = true;
  int16_t st = catclient::ForEachActiveDrive(drives.db(), described.address, [&](VXDBDriveRecord& active) -> int16_t {
    if (active.type == -1 && described.type == -1) {
      create = false;
      return kHandled;
    }
    if (active.type != -1 && described.type != -1 && SameConfiguration(active, described)) {
      create = false;
      return kHandled;
    }
    // Retired: the drive went away (-1) or changed.
    create = described.type != -1;
    active.retire_date = today;
    int16_t written = catclient::WriteCurrent(catclient::kDriveRecord, &active, drives.db());
    return written != 0 ? written : kHandled;
  });
  if (st != 0 && st != kHandled) return st;
  return create ? catclient::CreateRecord(catclient::kDriveRecord, &described, drives.db()) : 0;
}

int16_t VXDBHeadCleanTapeDrv(void*, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3) {
  const uint8_t address[4] = {a0, a1, a2, a3};
  EngineTurn turn(EngineTurn::Check::kSuspension);
  if (!turn.ready()) return turn.result();
  OpenDatabase drives(turn.session(), kDriveDatabase, "sn");
  if (drives.status() != 0) return drives.status();
  VXDBDriveRecord record{};
  int16_t st = catclient::FindActiveDrive(drives.db(), address, &record);
  // Cleaning a drive that has no active record counts as success and changes nothing.
  if (st == 2) return 0;
  if (st != 0) return st;
  record.cleaning_count += 1;
  record.cleaning_date = static_cast<int16_t>(catclient::TodayFatDate());  // sign-extended, as stored
  return catclient::WriteCurrent(catclient::kDriveRecord, &record, drives.db());
}

int16_t VXDBGetHeadCleanTapeDrv(void*, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint32_t* date,
                                uint32_t* count) {
  const uint8_t address[4] = {a0, a1, a2, a3};
  EngineTurn turn(EngineTurn::Check::kNone);
  if (!turn.ready()) return turn.result();
  OpenDatabase drives(turn.session(), kDriveDatabase, "rn");
  if (drives.status() != 0) return drives.status();
  VXDBDriveRecord record{};
  int16_t st = catclient::FindActiveDrive(drives.db(), address, &record);
  // Here a missing drive is reported as 2, unlike in VXDBHeadCleanTapeDrv, and both outputs are
  // left untouched.
  if (st != 0) return st;
  if (date) *date = static_cast<uint32_t>(record.cleaning_date);
  if (count) *count = record.cleaning_count;
  return 0;
}

int16_t VXDBUsageTimeTapeDrv(void*, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint32_t time) {
  const uint8_t address[4] = {a0, a1, a2, a3};
  EngineTurn turn(EngineTurn::Check::kSuspension);
  if (!turn.ready()) return turn.result();
  OpenDatabase drives(turn.session(), kDriveDatabase, "sn");
  if (drives.status() != 0) return drives.status();
  // Adds the time to every active record of the address and writes just that field; with no such
  // record the result is 0. The sum wraps at 32 bits.
  return catclient::ForEachActiveDrive(drives.db(), address, [&](VXDBDriveRecord& record) {
    uint32_t usage = record.usage_time + time;
    return catclient::WriteCurrentField(catclient::kUsageTimeField, &usage, drives.db());
  });
}

int16_t VXDBRegisterTapeDrvErr(void*, const VXDBDriveErrorReport* report) {
  if (!catclient::Usable()) return catclient::kNotDone;
  if (!report) return 0;
  EngineTurn turn(EngineTurn::Check::kSuspension);
  if (!turn.ready()) return turn.result();
  uint32_t r[6];  // R1 is r[0]
  std::memcpy(r, report->counts, sizeof r);
  VXDBDriveErrorRecord error{};
  error.value1 = report->value1;
  error.value2 = report->value2;
  error.timestamp = catclient::NowFatTimestamp();
  std::memcpy(error.text, report->text, sizeof error.text);
  const uint32_t counts[6] = {r[0], r[1], r[2], r[3], r[5], r[4]};  // E5 is R6, E6 is R5
  std::memcpy(error.counts, counts, sizeof error.counts);

  OpenDatabase tapes(turn.session(), kTapeDatabase, "sn");
  if (tapes.status() != 0) return tapes.status();
  VXDBTapeRecord tape{};
  int16_t st = catclient::FindTape(tapes.db(), report->tape_name, report->id_a, report->id_b, &tape);
  const bool tape_found = st == 0;
  if (st != 0 && st != 2) return st;
  if (tape_found) {
    error.tape_number = tape.tape_number;
    error.format_count = tape.format_count;
    error.c0 = tape.c0;
    std::memcpy(error.life, &tape.life[1], sizeof error.life);
    // S3..S7 and L3..L7 grow by E2..E6.
    for (int i = 0; i < 5; ++i) {
      tape.since_format[2 + i] += error.counts[1 + i];
      tape.life[2 + i] += error.counts[1 + i];
    }
  }
  {
    OpenDatabase drives(turn.session(), kDriveDatabase, "sn");
    if (drives.status() != 0) return drives.status();
    const uint32_t db = drives.db();
    st = catclient::ForEachActiveDrive(db, report->address, [&](VXDBDriveRecord& drive) {
      drive.usage_time += error.counts[4];
      drive.counters[1] += error.counts[1];
      drive.counters[2] += error.counts[2];
      drive.counters[0] += error.counts[5];
      if (tape_found && tape.first_drive == 0) tape.first_drive = static_cast<uint16_t>(drive.drive_number);
      if (int16_t w = catclient::WriteCurrent(catclient::kDriveRecord, &drive, db); w != 0) return w;
      if (int16_t o = d_setor(catclient::kDriveErrorSet, db); o != 0) return o;
      d_stlock(catclient::kDriveErrorSet, "w", db);
      int16_t made = d_fillnew(catclient::kDriveErrorRecord, &error, db);
      if (made == 0) made = d_connect(catclient::kDriveErrorSet, db);
      d_crfree(db);
      d_stfree(catclient::kDriveErrorSet, db);
      return made;
    });
    if (st != 0) return st;
  }
  if (!tape_found) return 0;
  // The tape is current in vxtape since it was found.
  return catclient::WriteCurrent(catclient::kTapeRecord, &tape, tapes.db());
}

}  // extern "C"
