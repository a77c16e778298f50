// The current tapes and the sessions on a tape.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "list_frame.h"
#include "recstub.h"
#include "walks.h"

namespace catclient {

namespace {

// The first two components of key 33: name and identifier A (B is 0).
struct __attribute__((packed)) TapeNameKey {
  char name[kTapeNameSize];
  std::uint16_t id_a;
  std::uint16_t id_b;
};
static_assert(sizeof(TapeNameKey) == 28);

// id_b is not compared, so records that differ only there count as one tape.
bool SameTape(const VXDBTapeEntry& e, const VXDBTapeRecord& t) {
  return e.id_a == t.id_a && strncasecmp(e.name, t.name, kTapeNameSize) == 0;
}

}  // namespace

// Lists the tapes in record order, with one entry for each name and id_a. A failed read ends the
// scan, and the entries gathered so far are still returned.
VXDBTapeEntry* TapeListWalk(std::int16_t session, std::uint32_t* count) {
  if (count) *count = 0;
  ReadOnlyDb tapes("vxtape", session);
  if (!tapes.open()) return nullptr;
  ListBlock<VXDBTapeEntry> list(10, 20);
  if (!list.allocated()) return nullptr;
  const std::uint32_t db = tapes.db();
  VXDBTapeRecord t;
  for (std::int16_t st = d_recfrst(kTapeRecord, db); st == 0; st = d_recnext(db)) {
    if (d_recread(kTapeRecord, &t, db) != 0) break;
    if (t.erase_date != 0) continue;
    if (std::any_of(list.begin(), list.end(), [&](const VXDBTapeEntry& e) { return SameTape(e, t); })) continue;
    VXDBTapeEntry* e = list.Add();
    if (!e) break;
    e->kind = 8;
    std::memcpy(e->name, t.name, sizeof e->name);
    e->name[sizeof e->name - 1] = '\0';
    e->id_a = t.id_a;
  }
  return list.Release(count);
}

// Runs two nested walks over one database: the outer finds the tapes with the given name and id_a,
// the inner the sessions of each through its tape number. Several tape records can match, so their
// sessions are joined in one list.
VXDBListEntry* SessionListWalk(std::int16_t session, const VXDBTapeEntry& tape, std::uint32_t* count) {
  if (count) *count = 0;
  ReadOnlyDb tapes("vxtape", session);
  if (!tapes.open()) return nullptr;
  ListBlock<VXDBListEntry> list(10, 20);
  if (!list.allocated()) return nullptr;
  const std::uint32_t db = tapes.db();
  // Zeroed first, and CopyName fills the rest of the name with NULs, so that no stray bytes take
  // part in the key comparison.
  TapeNameKey key{};
  CopyName(key.name, tape.name);
  key.id_a = tape.id_a;
  VXDBTapeRecord t;
  VXDBSessionRecord s;
  bool full = false;
  for (std::int16_t st = d_pkeyfind(kTapeIdentityKey, 2, 2, &key, db); st == 0 && !full;
       st = d_pkeynext(kTapeIdentityKey, 2, 2, &key, db)) {
    if (d_recread(kTapeRecord, &t, db) != 0) break;
    if (t.erase_date != 0) continue;
    std::uint16_t number = t.tape_number;
    for (std::int16_t ks = d_keyfind(kSessionTapeKey, &number, db); ks == 0; ks = d_keynext(kSessionTapeKey, db)) {
      // d_keynext runs on into the next tape's sessions, so the tape number is checked on each:
      // after the last session of tape 7, one of tape 8 ends the inner walk. The outer walk then
      // goes on.
      if (d_recread(kSessionRecord, &s, db) != 0 || s.tape_number != number) break;
      std::uint32_t address = 0;
      if (d_crget(&address, db) != 0) break;
      // The s8 value below is widened as a signed 16-bit number, so 0xFFFF is stored as
      // 0xFFFFFFFF.
      VXDBListEntry* e = list.Add();
      if (!e) {
        // The break leaves only the inner loop; this flag stops the outer one.
        full = true;
        break;
      }
      *e = VXDBListEntry{9,
                         s.session_type,
                         s.session_number,
                         s.host_id,
                         s.path_id,
                         0,
                         s.s20,
                         0,
                         static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(s.s8))),
                         address};
    }
  }
  return list.Release(count);
}

}  // namespace catclient
