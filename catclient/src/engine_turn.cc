#include "engine_turn.h"

#include "callhub.h"
#include "catclient.h"
#include "context.h"
#include "plat/kernel_object.h"
#include "recstub.h"

namespace catclient {

bool UpdatesSuspended() {
  plat::NamedSemaphore* backup_db = Ctx().backup_db.get();
  if (!backup_db || backup_db->Wait(0) != plat::kWaitObject0) return false;
  backup_db->Release(1);
  return true;
}

bool SuspensionKnown() { return Ctx().backup_db != nullptr; }

bool TakeMutex(plat::NamedMutex* mutex) {
  if (!mutex) return false;
  std::uint32_t r = mutex->Wait(kLockWaitMs);
  return r == plat::kWaitObject0 || r == plat::kWaitAbandoned;
}

EngineTurn::EngineTurn(Check check) {
  result_ = kNotDone;
  if (!Usable()) return;
  if (check == Check::kSuspension && !SuspensionKnown()) return;
  if (check == Check::kSuspension && UpdatesSuspended()) {
    result_ = 0;
    return;
  }
  if (!engine_.Take(Ctx().tape_engine.get())) return;
  if (VXDBLogin(&session_) != 0) {
    session_ = 0;
    return;
  }
  result_ = 0;
  ready_ = true;
}

EngineTurn::~EngineTurn() {
  if (session_) s_logout(session_);
}

OpenDatabase::OpenDatabase(std::int16_t session, const char* name, const char* mode) {
  status_ = d_open(name, mode, session, &db_);
  // Keeps the destructor from closing a database that did not open.
  if (status_ != 0) db_ = 0;
}

OpenDatabase::~OpenDatabase() {
  if (db_) d_iclose(db_);
}

std::int16_t WriteCurrent(std::int16_t record, const void* data, std::uint32_t db) {
  d_crlock("w", db);
  std::int16_t st = d_recwrite(record, data, db);
  d_crfree(db);
  return st;
}

std::int16_t WriteCurrentField(std::int32_t field, const void* value, std::uint32_t db) {
  d_crlock("w", db);
  std::int16_t st = d_crwrite(field, value, db);
  d_crfree(db);
  return st;
}

std::int16_t CreateRecord(std::int16_t record, const void* data, std::uint32_t db) {
  std::int16_t st = d_fillnew(record, data, db);
  // A failed d_fillnew leaves no new record to free.
  if (st == 0) d_crfree(db);
  return st;
}

}  // namespace catclient
