// The computers that were backed up and their volumes.
#include <algorithm>
#include <initializer_list>

#include "list_frame.h"
#include "recstub.h"
#include "text_reader.h"
#include "walks.h"

namespace catclient {

namespace {

bool IsOneOf(std::uint8_t type, std::initializer_list<std::uint8_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

constexpr std::initializer_list<std::uint8_t> kWorkstationTypes = {10, 11, 12, 25, 26, 45};
constexpr std::initializer_list<std::uint8_t> kServerTypes = {20, 21, 22, 27, 29, 40, 41, 42, 43, 44};

// Type and kind are separate numbers: type 20 gives kind 1, while kind 20 is the fallback for a
// type with no case here, such as 27.
std::uint8_t ComputerKind(std::uint8_t type) {
  if (IsOneOf(type, kWorkstationTypes)) return 0;
  if (type == 20) return 1;
  if (type == 21 || type == 22) return 2;
  return 20;
}

}  // namespace

VXDBListEntry* ServerListWalk(std::int16_t session, std::uint32_t flag, std::uint32_t* count) {
  // Cleared before anything can fail, so each null return below leaves a count of 0.
  if (count) *count = 0;
  ReadOnlyDb tapes("vxtape", session);
  if (!tapes.open()) return nullptr;
  ListBlock<VXDBListEntry> list(5, 5);
  if (!list.allocated()) return nullptr;
  const auto& wanted = flag == 0 ? kWorkstationTypes : kServerTypes;
  const std::uint32_t db = tapes.db();
  VXDBSessionRecord s;
  for (std::int16_t st = d_recfrst(kSessionRecord, db); st == 0; st = d_recnext(db)) {
    if (d_recread(kSessionRecord, &s, db) != 0) break;
    if (!IsOneOf(s.session_type, wanted) || s.host_id == 0) continue;
    // The scan covers the entries listed so far, because record order doesn't bring the sessions
    // of one host together. It comes after the type filter, so a host with both kinds of session
    // can appear under either flag.
    if (std::any_of(list.begin(), list.end(), [&](const VXDBListEntry& e) { return e.field8 == s.host_id; })) continue;
    VXDBListEntry* e = list.Add();
    if (!e) break;
    e->kind = ComputerKind(s.session_type);
    e->session_type = s.session_type;
    e->session_number = s.session_number;
    e->field8 = s.host_id;
    e->field16 = s.s20;
  }
  // With no match the caller still gets a block, with a count of 0; null means that the open or
  // the first allocation failed. The caller owns the block from here.
  return list.Release(count);
}

VXDBComputerEntry* ComputerListWalk(std::int16_t session, std::uint32_t* count) {
  if (count) *count = 0;
  ReadOnlyDb tapes("vxtape", session);
  if (!tapes.open()) return nullptr;
  ListBlock<VXDBComputerEntry> list(20, 20);
  if (!list.allocated()) return nullptr;
  const std::uint32_t db = tapes.db();
  HostKey key{};
  // This reads key values only, never the session records, so a host is listed whatever its
  // session types or tapes are.
  for (std::int16_t st = d_keyfrst(kHostPathKey, db); st == 0; st = d_keynext(kHostPathKey, db)) {
    if (d_keyread(kHostPathKey, &key, db) != 0) break;
    // Key order: the sessions of one host follow each other.
    if (list.count() > 0 && list.end()[-1].host_id == key.host) continue;
    VXDBComputerEntry* e = list.Add();
    if (!e) break;
    e->host_id = key.host;
  }
  return list.Release(count);
}

VXDBListEntry* GatherVolumes(std::int16_t session, std::uint32_t host, std::uint32_t* count) {
  if (count) *count = 0;
  ReadOnlyDb tapes("vxtape", session);
  if (!tapes.open()) return nullptr;
  ListBlock<VXDBListEntry> list(5, 5);
  if (!list.allocated()) return nullptr;
  const std::uint32_t db = tapes.db();
  TapeCheck tape_check(db);
  HostKey key{host, 0};
  VXDBSessionRecord s;
  // The partial search compares 4 bytes from the first, which is the host half of the key; the
  // zero half plays no part.
  for (std::int16_t st = d_pkeyfind(kHostPathKey, 1, 4, &key, db); st == 0;
       st = d_pkeynext(kHostPathKey, 1, 4, &key, db)) {
    if (d_recread(kSessionRecord, &s, db) != 0) break;
    // Taken while the session is still the current record: the tape check below does its lookup
    // through the same handle.
    std::uint32_t address = 0;
    if (d_crget(&address, db) != 0) break;
    if (s.path_id == 0 || !tape_check.Current(s.tape_number)) continue;
    auto same = std::find_if(list.begin(), list.end(), [&](const VXDBListEntry& e) { return e.field8 == s.path_id; });
    if (same != list.end()) {
      // Strictly greater, so a tie keeps the values already there: with s20 of 100, 250 and 250,
      // the second session's values stay.
      if (s.s20 > same->field16) {
        same->session_number = s.session_number;
        same->field16 = s.s20;
        same->field24 = s.s16;
        same->field20 = s.s12;
      }
      continue;
    }
    VXDBListEntry* e = list.Add();
    if (!e) break;
    *e = VXDBListEntry{5,     s.session_type, s.session_number, s.host_id, s.path_id, s.path_id, s.s20,
                       s.s12, s.s16,          address};
  }
  return list.Release(count);
}

}  // namespace catclient
