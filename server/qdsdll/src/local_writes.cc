// The writing part of the navigational API that the catalog's pruning uses
// (catalog_purge.h) and the catalog writer of vxcatgen-direct, answered by
// the engine session bound to the calling thread, as local_navigation.cc
// answers the reading part.
#include <string>

#include "local_navigation.h"
#include "recstub.h"
#include "status.h"

namespace {

using quorbis::eqdm::EngineSession;

// The bound session, for a call made on the module's own session number.
EngineSession* Session(int16_t session) {
  return session == qdsdll::kLocalSession ? qdsdll::BoundSession() : nullptr;
}

template <typename Body>
int16_t OnDb(std::uint32_t db, Body body) {
  std::uint16_t number = 0;
  EngineSession* e = qdsdll::BoundSession(db, &number);
  return e ? body(*e, number) : quorbis::eqdm::kBadDatabase;
}

}  // namespace

extern "C" {

int16_t d_disdel(uint32_t db) {
  return OnDb(db, [](EngineSession& e, std::uint16_t n) { return e.DisDel(n); });
}

int16_t d_delete(uint32_t db) {
  return OnDb(db, [](EngineSession& e, std::uint16_t n) { return e.Delete(n); });
}

// The record as long as its type describes, as the stubs send it.
int16_t d_fillnew(int16_t record, const void* buffer, uint32_t db) {
  if (!buffer) return quorbis::eqdm::kBadRequest;
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) -> int16_t {
    const auto type = static_cast<std::uint16_t>(record);
    const quorbis::eqdm::RecordDef* def = e.SchemaOf(n)->Record(type);
    if (!def) return quorbis::eqdm::kBadRecord;
    return e.FillNew(n, type, std::string(static_cast<const char*>(buffer), def->size));
  });
}

int16_t d_connect(int16_t set, uint32_t db) {
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) { return e.Connect(n, static_cast<std::uint16_t>(set)); });
}

int16_t d_keylast(int32_t field, uint32_t db) {
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) {
    return e.KeyWalk(n, static_cast<std::uint32_t>(field), quorbis::eqdm::Step::kLast);
  });
}

int16_t d_crfree(uint32_t db) {
  return OnDb(db, [](EngineSession& e, std::uint16_t n) {
    return e.Free(n, quorbis::eqdm::LockItem::kCurrentRecord, 0);
  });
}

int16_t d_stlock(int16_t set, const char* lock_type, uint32_t db) {
  if (!lock_type) return quorbis::eqdm::kBadRequest;
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) {
    return e.Lock(n, quorbis::eqdm::LockItem::kSet, static_cast<std::uint16_t>(set), lock_type);
  });
}

int16_t d_stfree(int16_t set, uint32_t db) {
  return OnDb(db, [&](EngineSession& e, std::uint16_t n) {
    return e.Free(n, quorbis::eqdm::LockItem::kSet, static_cast<std::uint16_t>(set));
  });
}

int16_t d_trbegin(const char* id, int16_t session) {
  EngineSession* e = Session(session);
  if (!e) return quorbis::eqdm::kBadRequest;
  if (!id) return quorbis::eqdm::kBadTransactionId;
  return e->TrBegin(id);
}

int16_t d_trend(int16_t session) {
  EngineSession* e = Session(session);
  return e ? e->TrEnd() : quorbis::eqdm::kBadRequest;
}

int16_t d_trabort(int16_t session) {
  EngineSession* e = Session(session);
  return e ? e->TrAbort() : quorbis::eqdm::kBadRequest;
}

}  // extern "C"
