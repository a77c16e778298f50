/*
 * Answers the d_ calls from an engine session living in the same process. A NavigationScope stores
 * its session in a thread-local pointer, d_iopen opens a database on that session and makes a
 * handle, and the calls that take a handle go through OnDb, which turns it back into the bound
 * session and a database number. Their result is the engine's status, or an error found before the
 * engine was asked. A scope must be alive on the calling thread for the open and for later calls,
 * since a handle holds no pointer to its session.
 */
#include "local_navigation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "recstub.h"
#include "status.h"

namespace qdsdll {
namespace {

using quorbis::eqdm::EngineSession;
using quorbis::eqdm::Step;
namespace status = quorbis::eqdm;

// One module function runs on one thread from start to end; the binding
// lets the C-style API find its session without a handle table shared by
// all sessions.
thread_local EngineSession* bound = nullptr;

// Null when the database number has no schema; callers report a null field as kBadField.
const quorbis::eqdm::FieldDef* FieldOf(EngineSession& e, std::uint16_t number, std::int32_t field) {
  const quorbis::eqdm::Schema* schema = e.SchemaOf(number);
  return schema ? schema->Field(static_cast<std::uint32_t>(field)) : nullptr;
}

// A key value as long as its field, as the stubs send it.
int16_t FieldValue(EngineSession& e, std::uint16_t number, std::int32_t field, const void* value, std::string* out) {
  if (!value) return status::kBadRequest;
  const quorbis::eqdm::FieldDef* f = FieldOf(e, number, field);
  if (!f) return status::kBadField;
  // Copies by the schema's length, not up to a terminator, so zero bytes inside a binary key
  // survive. The caller's buffer must hold at least f->size bytes.
  out->assign(static_cast<const char*>(value), f->size);
  return status::kOk;
}

// Runs `body` only when the handle resolves, so the lambdas below can use the session and number
// without checking them again.
template <typename Body>
int16_t OnDb(std::uint32_t db, Body body) {
  std::uint16_t number = 0;
  EngineSession* e = BoundSession(db, &number);
  if (!e) return status::kBadDatabase;
  return body(*e, number);
}

}  // namespace

// Saving the previous binding lets scopes nest: an inner scope hides the outer session, and its
// end brings that session back. Scopes must therefore end in reverse order, on the thread that
// made them.
NavigationScope::NavigationScope(EngineSession& session) : previous_(bound) { bound = &session; }
NavigationScope::~NavigationScope() { bound = previous_; }

EngineSession* BoundSession(std::uint32_t db, std::uint16_t* number) {
  // The upper 16 bits must be the local session number; the lower 16 are the database number.
  // Handle 65538 is 1 * 65536 + 2, so it gives number 2. Handle 0 has session 0 and is refused. On
  // refusal `*number` stays as it was.
  if (!bound || static_cast<std::int16_t>(db >> 16) != kLocalSession) return nullptr;
  *number = static_cast<std::uint16_t>(db);
  return bound;
}

EngineSession* BoundSession() { return bound; }

}  // namespace qdsdll

using qdsdll::OnDb;
using quorbis::eqdm::EngineSession;
using quorbis::eqdm::Step;

extern "C" {

int16_t d_iopen(const char* name, const char* mode, int16_t session, uint32_t* db) {
  // Cleared before any check, so a failed open leaves 0, a handle that BoundSession refuses.
  if (db) *db = 0;
  EngineSession* e = qdsdll::BoundSession();
  if (!e || !name || !mode || !db || session != qdsdll::kLocalSession) return quorbis::eqdm::kBadRequest;
  std::uint16_t number = 0;
  int16_t rc = e->Open(name, mode, &number);
  if (rc == 0) *db = qdsdll::LocalHandle(number);
  return rc;
}

// Takes the same path as d_iopen; the two opens do not differ here.
int16_t d_open(const char* name, const char* mode, int16_t session, uint32_t* db) {
  return d_iopen(name, mode, session, db);
}

int16_t d_iclose(uint32_t db) {
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) { return e.Close(n); });
}

int16_t d_recread(int16_t record, void* buffer, uint32_t db) {
  if (!buffer) return quorbis::eqdm::kBadRequest;
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) {
    std::string value;
    int16_t rc = e.RecRead(n, static_cast<std::uint16_t>(record), &value);
    // A failed read returns before the copy, leaving the caller's buffer unchanged.
    if (rc != 0) return rc;
    const quorbis::eqdm::RecordDef* def = e.SchemaOf(n)->Record(static_cast<std::uint16_t>(record));
    // The record type's size caps the copy, so a buffer made for that type is not overrun. With a
    // size of 36, a 40-byte value gives 36 bytes; a 30-byte value gives 30, and the rest of the
    // buffer keeps its old contents.
    std::memcpy(buffer, value.data(), def ? std::min<std::size_t>(value.size(), def->size) : value.size());
    return rc;
  });
}

int16_t d_recfrst(int16_t record, uint32_t db) {
  return OnDb(
      db, [&](EngineSession& e, std::uint16_t n) { return e.RecFirst(n, static_cast<std::uint16_t>(record), false); });
}

int16_t d_recnext(uint32_t db) {
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) { return e.RecStep(n, true); });
}

int16_t d_crget(uint32_t* address, uint32_t db) {
  // Tested before the handle, so a null pointer gives kBadRequest even when the handle is bad too.
  if (!address) return quorbis::eqdm::kBadRequest;
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) { return e.CrGet(n, address); });
}

int16_t d_crset(const uint32_t* address, uint32_t db) {
  if (!address) return quorbis::eqdm::kBadRequest;
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) { return e.CrSet(n, *address); });
}

int16_t d_keyfind(int32_t field, const void* value, uint32_t db) {
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) {
    std::string key;
    // The handle has been resolved by now, so a bad handle is reported ahead of a null value or an
    // unknown field.
    int16_t rc = qdsdll::FieldValue(e, n, field, value, &key);
    return rc != 0 ? rc : e.KeyFind(n, static_cast<std::uint32_t>(field), key);
  });
}

int16_t d_keyfrst(int32_t field, uint32_t db) {
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) {
    return e.KeyWalk(n, static_cast<std::uint32_t>(field), Step::kFirst);
  });
}

int16_t d_keynext(int32_t field, uint32_t db) {
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) {
    return e.KeyWalk(n, static_cast<std::uint32_t>(field), Step::kNext);
  });
}

int16_t d_keyread(int32_t field, void* buffer, uint32_t db) {
  if (!buffer) return quorbis::eqdm::kBadRequest;
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) {
    // The field is looked up before the read because its size limits the copy into the caller's
    // buffer.
    const quorbis::eqdm::FieldDef* f = qdsdll::FieldOf(e, n, field);
    if (!f) return quorbis::eqdm::kBadField;
    std::string value;
    int16_t rc = e.KeyRead(n, static_cast<std::uint32_t>(field), &value);
    if (rc == 0) std::memcpy(buffer, value.data(), std::min<std::size_t>(value.size(), f->size));
    return rc;
  });
}

// Shared by d_pkeyfind and d_pkeynext, which differ only in the step they ask for.
static int16_t PartialKey(int32_t field, int16_t component, uint16_t length, const void* value, uint32_t db,
                          Step step) {
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) {
    std::string key;
    int16_t rc = qdsdll::FieldValue(e, n, field, value, &key);
    return rc != 0
               ? rc
               : e.PKey(n, static_cast<std::uint32_t>(field), static_cast<std::uint16_t>(component), length, key, step);
  });
}

int16_t d_pkeyfind(int32_t field, int16_t component, uint16_t length, const void* value, uint32_t db) {
  return PartialKey(field, component, length, value, db, Step::kFirst);
}

int16_t d_pkeynext(int32_t field, int16_t component, uint16_t length, const void* value, uint32_t db) {
  return PartialKey(field, component, length, value, db, Step::kNext);
}

int16_t d_setor(int16_t set, uint32_t db) {
  return OnDb(
      db, [&](EngineSession& e, std::uint16_t n) { return e.SetFromRecord(n, static_cast<std::uint16_t>(set), true); });
}

int16_t d_findfm(int16_t set, uint32_t db) {
  return OnDb(
      db, [&](EngineSession& e, std::uint16_t n) { return e.Find(n, static_cast<std::uint16_t>(set), Step::kFirst); });
}

int16_t d_findnm(int16_t set, uint32_t db) {
  return OnDb(
      db, [&](EngineSession& e, std::uint16_t n) { return e.Find(n, static_cast<std::uint16_t>(set), Step::kNext); });
}

}  // extern "C"
