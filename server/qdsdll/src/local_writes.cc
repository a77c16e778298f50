// The writing part of the navigational API that the catalog's pruning uses
// (catalog_purge.h), answered by the engine session bound to the calling
// thread, as local_navigation.cc answers the reading part.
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

}  // namespace

extern "C" {

int16_t d_disdel(uint32_t db) {
  std::uint16_t number = 0;
  EngineSession* e = qdsdll::BoundSession(db, &number);
  return e ? e->DisDel(number) : quorbis::eqdm::kBadDatabase;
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
