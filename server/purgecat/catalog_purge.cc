/*
 * Finds tapes with an erase date and deletes their sessions in small transactions. Control passes
 * from the list of tapes to the sessions of one tape, and from there to repeated steps on a single
 * session. The database calls work on a current record in each database, so a read, an address
 * fetch or a delete depends on the find or positioning call just before it.
 */
#include "catalog_purge.h"

#include "catalog_records.h"
#include "catclient.h"
#include "recstub.h"

namespace catalog_purge {
namespace {

using namespace catclient;  // the catalog's record and key numbers

constexpr std::int16_t kOk = 0;
constexpr std::int16_t kNotFound = 2;
constexpr const char* kTransaction = "purge";

// The session record at `address`, if it is one.
bool ReadSessionAt(std::uint32_t tape_db, std::uint32_t address, VXDBSessionRecord* out) {
  return d_crset(&address, tape_db) == kOk && d_recread(kSessionRecord, out, tape_db) == kOk;
}

// One transaction: up to kBatch of the session's data records, and the
// session record itself once none are left. Sets `*done` when the session
// is gone.
std::int16_t RemoveStep(std::int16_t session, std::uint32_t tape_db, std::uint32_t data_db, std::uint32_t address,
                        std::uint16_t number, Removed* removed, bool* done) {
  if (std::int16_t st = d_trbegin(kTransaction, session); st != kOk) return st;
  const std::uint16_t key[2] = {number, 0};
  std::uint32_t deleted = 0;
  std::int16_t st = kOk;
  // Each pass searches again from the key, since the record just found has been deleted. A full
  // batch leaves st at kOk, and running out of records leaves kNotFound, which lets the session
  // record go. With 1200 data records the steps delete 500, 500 and 200, the third taking the
  // session too; with exactly 500, a second step finds none and removes the session alone.
  while (deleted < kBatch && (st = d_pkeyfind(kDataPathKey, 1, 2, key, data_db)) == kOk) {
    if ((st = d_disdel(data_db)) != kOk) break;
    ++deleted;
  }
  bool session_gone = false;
  if (st == kNotFound) {
    VXDBSessionRecord record{};
    // Read again inside the transaction, because the address may hold another session's record by
    // now. Reading it also makes it the current record, which the delete below relies on.
    if (!ReadSessionAt(tape_db, address, &record) || record.session_number != number) {
      st = kOk;  // someone else removed it meanwhile
      *done = true;
    } else if ((st = d_disdel(tape_db)) == kOk) {
      session_gone = *done = true;
    }
  }
  if (st != kOk) {
    d_trabort(session);
    return st;
  }
  if ((st = d_trend(session)) != kOk) return st;
  // Counted after the commit, so records restored by an abort are never included.
  removed->data_records += deleted;
  if (session_gone) ++removed->sessions;
  return kOk;
}

std::int16_t RemoveSession(std::int16_t session, std::uint32_t tape_db, std::uint32_t data_db,
                           std::uint32_t address, std::uint16_t number, Removed* removed) {
  bool done = false;
  while (!done) {
    if (std::int16_t st = RemoveStep(session, tape_db, data_db, address, number, removed, &done); st != kOk)
      return st;
  }
  return kOk;
}

}  // namespace

std::vector<std::uint16_t> ErasedTapes(std::uint32_t tape_db, std::int16_t* status) {
  // The numbers are collected before anything is deleted, so a purge cannot disturb the walk
  // through the index.
  std::vector<std::uint16_t> erased;
  std::int16_t st = d_keyfrst(kTapeNumberKey, tape_db);
  for (; st == kOk; st = d_keynext(kTapeNumberKey, tape_db)) {
    VXDBTapeRecord tape{};
    if (d_recread(kTapeRecord, &tape, tape_db) == kOk && tape.erase_date != 0) erased.push_back(tape.tape_number);
  }
  if (status) *status = st == kNotFound ? kOk : st;
  return erased;
}

std::int16_t PurgeTape(std::int16_t session, std::uint32_t tape_db, std::uint32_t data_db, std::uint16_t tape,
                       Removed* removed) {
  for (;;) {
    // Looks up the tape's first remaining session each time. This moves forward because
    // RemoveSession returns kOk only once that session is gone; when none is left, kNotFound is
    // the normal end.
    std::int16_t st = d_keyfind(kSessionTapeKey, &tape, tape_db);
    if (st == kNotFound) return kOk;
    VXDBSessionRecord record{};
    std::uint32_t address = 0;
    if (st == kOk) st = d_recread(kSessionRecord, &record, tape_db);
    if (st == kOk) st = d_crget(&address, tape_db);
    if (st == kOk) st = RemoveSession(session, tape_db, data_db, address, record.session_number, removed);
    if (st != kOk) return st;
  }
}

std::int16_t PurgeErasedTapes(std::int16_t session, std::uint32_t tape_db, std::uint32_t data_db,
                              Removed* removed) {
  std::int16_t st = kOk;
  for (std::uint16_t tape : ErasedTapes(tape_db, &st)) {
    if (std::int16_t purged = PurgeTape(session, tape_db, data_db, tape, removed); purged != kOk) return purged;
  }
  // If the walk broke off early, the tapes it had found are still purged, and its status is
  // returned afterwards.
  return st;
}

std::int16_t PurgeErasedSession(std::int16_t session, std::uint32_t tape_db, std::uint32_t data_db,
                                std::uint32_t address, std::uint16_t number, Removed* removed) {
  if (address == 0) {
    std::int16_t st = d_keyfind(kSessionNumberKey, &number, tape_db);
    if (st == kOk) st = d_crget(&address, tape_db);
    if (st != kOk) return st;
  }
  VXDBSessionRecord record{};
  if (!ReadSessionAt(tape_db, address, &record) || record.session_number != number) return kNotFound;
  VXDBTapeRecord tape{};
  const std::uint16_t tape_number = record.tape_number;
  if (tape_number == 0 || d_keyfind(kTapeNumberKey, &tape_number, tape_db) != kOk ||
      d_recread(kTapeRecord, &tape, tape_db) != kOk || tape.erase_date == 0) {
    return kOk;  // only an erased tape's sessions are pruned
  }
  // The tape lookup has moved the current record of tape_db away from the session. That does no
  // harm, since RemoveStep positions itself by address again.
  return RemoveSession(session, tape_db, data_db, address, number, removed);
}

}  // namespace catalog_purge
