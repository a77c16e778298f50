// The tape functions: registration, format, erase, use and reading.
#include <cstring>

#include "catclient.h"
#include "context.h"
#include "drive_records.h"
#include "engine_turn.h"
#include "fat_time.h"
#include "format_queue.h"
#include "recstub.h"
#include "tape_records.h"

namespace {

using catclient::EngineTurn;
using catclient::OpenDatabase;

constexpr const char* kTapeDatabase = "vxtape";
constexpr const char* kDriveDatabase = "vxtpdrv";

// Queues `request` while updates are suspended: 0 when it waits in the
// queue for the next format, kNotDone when it was dropped (the queue's lock
// not had, or no room).
int16_t QueueWhileSuspended(const VXDBTapeRegistration& request) {
  catclient::HeldMutex queue(catclient::Ctx().queue.get());
  if (!queue.held() || !catclient::Queue().Add(request)) return catclient::kNotDone;
  return 0;
}

int16_t ReadTape(int16_t session, const char* mode, const char* name, uint16_t id_a, uint16_t id_b,
                 VXDBTapeRecord* record) {
  OpenDatabase tapes(session, kTapeDatabase, mode);
  if (tapes.status() != 0) return tapes.status();
  // The search fills a local record, so the caller's one changes only when the tape was found.
  VXDBTapeRecord found{};
  int16_t st = catclient::FindTape(tapes.db(), name, id_a, id_b, &found);
  if (st == 0) *record = found;
  return st;
}

}  // namespace

extern "C" {

int16_t VXDBRegisterTape(const VXDBTapeRegistration* tape) {
  if (!catclient::Usable()) return catclient::kNotDone;
  if (!tape || tape->name[0] == '\0') return 0;
  EngineTurn turn(EngineTurn::Check::kSuspension);
  if (!turn.ready()) return turn.result();
  OpenDatabase tapes(turn.session(), kTapeDatabase, "sn");
  if (tapes.status() != 0) return tapes.status();
  VXDBTapeRecord record{};
  int16_t st = catclient::FindTape(tapes.db(), tape->name, tape->id_a, tape->id_b, &record);
  if (st == 0) {
    record.since_format[1] += 1;
    record.life[1] += 1;
    if (record.registered[0] == 0) {
      std::memcpy(record.flags, tape->flags, sizeof record.flags);
      record.registered[0] = catclient::FatTimestamp(tape->time1);
      record.registered[1] = catclient::FatTimestamp(tape->time2);
      record.registered[2] = catclient::FatTimestamp(tape->time3);
    }
    return catclient::WriteCurrent(catclient::kTapeRecord, &record, tapes.db());
  }
  if (st != 2) return st;
  record = VXDBTapeRecord{};
  catclient::CopyName(record.name, tape->name);
  record.id_a = tape->id_a;
  record.id_b = tape->id_b;
  std::memcpy(record.flags, tape->flags, sizeof record.flags);
  record.since_format[1] = 1;
  record.life[1] = 1;
  record.registered[0] = catclient::FatTimestamp(tape->time1);
  record.registered[1] = catclient::FatTimestamp(tape->time2);
  record.registered[2] = catclient::FatTimestamp(tape->time3);
  return catclient::CreateTape(tapes.db(), &record);
}

int16_t VXDBFormatTape(const VXDBTapeRegistration* tape) {
  if (!catclient::Usable()) return catclient::kNotDone;
  if (!tape) return 0;
  if (!catclient::SuspensionKnown()) return catclient::kNotDone;
  if (catclient::UpdatesSuspended()) return QueueWhileSuspended(*tape);
  catclient::HeldMutex queue(catclient::Ctx().queue.get());
  if (!queue.held()) return catclient::kNotDone;
  // A request the full queue has no room for is applied after the queued
  // ones, in the order it would have had; it is not dropped.
  const bool queued = catclient::Queue().Add(*tape);
  EngineTurn turn(EngineTurn::Check::kNone);
  if (!turn.ready()) return queued ? turn.result() : catclient::kNotDone;
  OpenDatabase tapes(turn.session(), kTapeDatabase, "sn");
  if (tapes.status() != 0) return tapes.status();
  int16_t st = catclient::Queue().ApplyAll(tapes.db());
  if (st != 0 || queued) return st;
  return catclient::ApplyFormat(tapes.db(), *tape);
}

int16_t VXDBEraseTape(const VXDBTapeRegistration* tape) {
  if (!catclient::Usable()) return catclient::kNotDone;
  if (!tape) return 0;
  VXDBTapeRegistration request = *tape;
  request.name[0] = '\0';  // only the old tape is marked
  if (!catclient::SuspensionKnown()) return catclient::kNotDone;
  if (catclient::UpdatesSuspended()) return QueueWhileSuspended(request);
  EngineTurn turn(EngineTurn::Check::kNone);
  if (!turn.ready()) return turn.result();
  OpenDatabase tapes(turn.session(), kTapeDatabase, "sn");
  if (tapes.status() != 0) return tapes.status();
  VXDBTapeRecord record{};
  int16_t st = catclient::FindTape(tapes.db(), request.previous_name, request.previous_id_a,
                                   request.previous_id_b, &record);
  if (st == 2) return 0;
  if (st != 0) return st;
  if (record.erase_date == 0) {
    uint16_t today = catclient::TodayFatDate();
    if ((st = catclient::WriteCurrentField(catclient::kEraseDateField, &today, tapes.db())) != 0) return st;
  }
  catclient::StartPruning();
  return 0;
}

int16_t VXDBUpdateTape(const VXDBTapeUsage* usage) {
  if (!catclient::Usable()) return catclient::kNotDone;
  if (!usage) return 0;
  EngineTurn turn(EngineTurn::Check::kSuspension);
  if (!turn.ready()) return turn.result();
  uint32_t u[8];  // U1 is u[0]
  std::memcpy(u, usage->counts, sizeof u);
  VXDBDriveRecord drive{};
  bool drive_found = false;
  {
    OpenDatabase drives(turn.session(), kDriveDatabase, "sn");
    if (drives.status() != 0) return drives.status();
    int16_t st = catclient::FindActiveDrive(drives.db(), usage->drive_address, &drive);
    if (st == 0) {
      drive_found = true;
      drive.usage_time += u[6];
      drive.counters[0] += u[7];
      drive.counters[1] += u[3];
      drive.counters[2] += u[4];
      if ((st = catclient::WriteCurrent(catclient::kDriveRecord, &drive, drives.db())) != 0) return st;
    } else if (st != 2) {
      return st;
    }
  }
  OpenDatabase tapes(turn.session(), kTapeDatabase, "sn");
  if (tapes.status() != 0) return tapes.status();
  VXDBTapeRecord tape{};
  int16_t st = catclient::FindTape(tapes.db(), usage->name, usage->id_a, usage->id_b, &tape);
  if (st == 2) return 0;
  if (st != 0) return st;
  tape.c0 += u[2];
  if (tape.first_drive == 0 && drive_found) tape.first_drive = static_cast<uint16_t>(drive.drive_number);
  // S1..S7 and L1..L7 grow by U1, U2, U4, U5, U6, U7, U8.
  const uint32_t added[7] = {u[0], u[1], u[3], u[4], u[5], u[6], u[7]};
  for (int i = 0; i < 7; ++i) {
    tape.since_format[i] += added[i];
    tape.life[i] += added[i];
  }
  return catclient::WriteCurrent(catclient::kTapeRecord, &tape, tapes.db());
}

int16_t VXDBGetTapeRecord(int16_t session, const char* name, uint16_t id_a, uint16_t id_b,
                          VXDBTapeRecord* record) {
  if (session == 0 || !record || !catclient::Usable()) return catclient::kNotDone;
  return ReadTape(session, "rn", name, id_a, id_b, record);
}

int16_t VXDBGetTapeInfo(void*, const char* name, uint16_t id_a, uint16_t id_b, VXDBTapeRecord* record) {
  if (!record) return catclient::kNotDone;
  EngineTurn turn(EngineTurn::Check::kNone);
  if (!turn.ready()) return turn.result();
  return ReadTape(turn.session(), "rn", name, id_a, id_b, record);
}

}  // extern "C"
