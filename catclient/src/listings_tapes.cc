// The current tapes, the sessions on a tape and one session's version
// record.
#include <cstdlib>

#include "catclient.h"
#include "context.h"
#include "list_frame.h"
#include "walks.h"

extern "C" {

VXDBTapeEntry* VXDBGetTapeList(int16_t session, uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  return catclient::TapeListWalk(session, count);
}

VXDBListEntry* VXDBGetSessionList(int16_t session, const VXDBTapeEntry* tape, uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  if (!tape) return nullptr;
  return catclient::SessionListWalk(session, *tape, count);
}

VXDBVersionRecord* VXDBGetTapeSessionInfo(int16_t session, const VXDBListEntry* entry) {
  if (!catclient::Usable()) return nullptr;
  if (!entry) return nullptr;
  auto* v = static_cast<VXDBVersionRecord*>(std::calloc(1, sizeof(VXDBVersionRecord)));
  if (!v) return nullptr;
  v->entry = *entry;
  catclient::ReadOnlyDb tapes("vxtape", session);
  VXDBSessionRecord s;
  VXDBTapeRecord t;
  if (!tapes.open() || !catclient::ReadSession(tapes.db(), entry->session_number, &s) ||
      !catclient::ReadTapeByNumber(tapes.db(), s.tape_number, &t)) {
    std::free(v);
    return nullptr;
  }
  catclient::FillVersion(t, s, v);
  v->entry.session_type = s.session_type;
  return v;
}

}  // extern "C"
