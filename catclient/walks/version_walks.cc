// The items of a directory and the version histories of a volume,
// directory or file.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "list_frame.h"
#include "recstub.h"
#include "text_reader.h"
#include "walks.h"

namespace catclient {

namespace {

// Passed by address as a key value, so it must stay two packed 16-bit halves. The halves differ by
// key: session number and low path bits for kDataPathKey, low bits of the second and then the
// first name for kDataNameKey.
struct __attribute__((packed)) PairKey {
  std::uint16_t first;
  std::uint16_t second;
};
static_assert(sizeof(PairKey) == 4);

VXDBListEntry DataEntry(const VXDBDataRecord& r, std::uint8_t session_type, std::uint32_t address) {
  return VXDBListEntry{r.kind, session_type, r.session_number, r.path_id, r.first_name_id, r.second_name_id, r.d8,
                       r.d12,  r.d16,        address};
}

}  // namespace

VXDBVersionRecord* VolumeHistoryWalk(std::int16_t session, std::uint32_t string_db, const VXDBListEntry& volume,
                                     std::uint32_t* count) {
  if (count) *count = 0;
  ReadOnlyDb tapes("vxtape", session);
  if (!tapes.open()) return nullptr;
  ListBlock<VXDBVersionRecord> list(5, 5);
  if (!list.allocated()) return nullptr;
  char volume_text[50];
  TextOf(kStrings, string_db, volume.field8, volume_text, sizeof volume_text);
  if (volume_text[0] == '\0' && volume.field8 == 0 && volume.field12 != 0) {
    // Merging gave a volume such as "H:" of "H:\data" the identifier of
    // that text, 0 when the text is not stored by itself; its path still
    // names the volume. (An empty text would take every session of the
    // computer, of all its volumes, for this one's.)
    char path[256];
    TextOf(kStrings, string_db, volume.field12, path, sizeof path);
    CutToVolume(path);
    std::snprintf(volume_text, sizeof volume_text, "%s", path);
  }
  // The comparison below is a case-sensitive prefix test: "H:" has length 2 and takes both "H:"
  // and "H:\data", but not "C:\data".
  const std::size_t volume_length = std::strlen(volume_text);
  const std::uint32_t db = tapes.db();
  TapeCheck tape_check(db);
  HostKey key{volume.field4, 0};
  VXDBSessionRecord s;
  VXDBTapeRecord t;
  for (std::int16_t st = d_pkeyfind(kHostPathKey, 1, 4, &key, db); st == 0;
       st = d_pkeynext(kHostPathKey, 1, 4, &key, db)) {
    if (d_recread(kSessionRecord, &s, db) != 0) break;
    std::uint32_t address = 0;
    if (d_crget(&address, db) != 0) break;
    if (s.path_id == 0 || !tape_check.Current(s.tape_number, &t)) continue;
    char path[256];
    TextOf(kStrings, string_db, s.path_id, path, sizeof path);
    if (std::strncmp(path, volume_text, volume_length) != 0) continue;
    VXDBVersionRecord* v = list.Add();
    if (!v) break;
    FillVersion(t, s, v);
    // The sixth value, field12, carries the path only when bit 2 of s12 is set, else 0. The next
    // row starts with s28 for field20, where GatherVolumes stores s12.
    v->entry = VXDBListEntry{
        5,     s.session_type, s.session_number, s.host_id, s.path_id, (s.s12 & 2u) ? s.path_id : 0, s.s20,
        s.s28, s.s16,          address};
  }
  // The returned number is not needed here: entries are only reordered, and all of them are handed
  // over.
  SortBySessionNumber(list.begin(), list.end());
  return list.Release(count);
}

// Works in two passes: the first collects matching data records from vxtpsdat, the second looks up
// each one's session and tape in vxtape. The list is declared outside the inner scope so that it
// outlives the first database, which is closed before the second is opened.
VXDBVersionRecord* ItemHistoryWalk(std::int16_t session, const VXDBListEntry& item, std::uint32_t* count) {
  if (count) *count = 0;
  ListBlock<VXDBVersionRecord> list(5, 5);
  {
    ReadOnlyDb data("vxtpsdat", session);
    if (!data.open()) return nullptr;
    if (!list.allocated()) return nullptr;
    const std::uint32_t db = data.db();
    // Only the low 16 bits of each identifier fit, second name first. Identifiers 0x12345 and
    // 0x22345 both become 0x2345, so a key match is not yet an item match.
    PairKey key{static_cast<std::uint16_t>(item.field12), static_cast<std::uint16_t>(item.field8)};
    VXDBDataRecord r;
    for (std::int16_t st = d_keyfind(kDataNameKey, &key, db); st == 0; st = d_keynext(kDataNameKey, db)) {
      if (d_recread(kDataRecord, &r, db) != 0) break;
      // Equal keys are adjacent, so the first different pair ends the run. The full identifiers
      // are compared next, and a mismatch there only skips the record, as a true match may still
      // follow.
      if (r.second_name_low != key.first || r.first_name_low != key.second) break;
      if (r.path_id != item.field4 || r.second_name_id != item.field12 || r.first_name_id != item.field8) continue;
      if (item.kind == 6 && r.d8 == 0) continue;
      std::uint32_t address = 0;
      if (d_crget(&address, db) != 0) break;
      VXDBVersionRecord* v = list.Add();
      if (!v) break;
      // Kind, session type and identifiers come from the requested item; the fields that vary by
      // version are then overwritten from the record.
      v->entry = item;
      v->entry.session_number = r.session_number;
      v->entry.field16 = r.d8;
      v->entry.field20 = r.d12;
      v->entry.field24 = r.d16;
      v->entry.address = address;
    }
  }
  ReadOnlyDb tapes("vxtape", session);
  if (!tapes.open()) return nullptr;
  const std::uint32_t db = tapes.db();
  TapeCheck tape_check(db);
  VXDBSessionRecord s;
  VXDBTapeRecord t;
  for (VXDBVersionRecord& v : list) {
    // The session must be read first, since it supplies the tape number; the tape check then fills
    // t for FillVersion.
    if (!ReadSession(db, v.entry.session_number, &s) || !tape_check.Current(s.tape_number, &t)) {
      v.entry.session_number = 0;  // pruned, damaged or on an erased tape
      continue;
    }
    FillVersion(t, s, &v);
  }
  // Zeroed session numbers sort to the end and the shorter count drops them: 7, 0, 12 becomes 12,
  // 7, 0 with a count of 2.
  list.set_count(SortBySessionNumber(list.begin(), list.end()));
  return list.Release(count);
}

// The database handle belongs to the caller and stays open on return, unlike in the walks that
// open their own.
VXDBListEntry* DataListWalk(std::uint32_t data_db, std::uint16_t session_number, std::uint8_t session_type,
                            std::uint32_t path, std::uint32_t* count) {
  if (count) *count = 0;
  if (data_db == 0) return nullptr;
  ListBlock<VXDBListEntry> list(50, 50);
  if (!list.allocated()) return nullptr;
  if (path == 0) return list.Release(count);  // no such directory
  PairKey key{session_number, static_cast<std::uint16_t>(path)};
  VXDBDataRecord r;
  for (std::int16_t st = d_keyfind(kDataPathKey, &key, data_db); st == 0; st = d_keynext(kDataPathKey, data_db)) {
    if (d_recread(kDataRecord, &r, data_db) != 0) break;
    if (r.session_number != key.first || r.path_low != key.second) break;
    // The key holds just the low half of the path: 0x10005 and 0x20005 both search as 5, so other
    // directories can turn up within the run.
    if (r.path_id != path) continue;
    std::uint32_t address = 0;
    if (d_crget(&address, data_db) != 0) break;
    VXDBListEntry entry = DataEntry(r, session_type, address);
    if (r.kind == 6) {
      // An entry that shares either name identifier counts as the same item. The one with the
      // larger d8 wins and replaces the whole entry in its place, and a tie keeps the earlier one.
      // Records of other kinds skip this and are each added.
      auto same = std::find_if(list.begin(), list.end(), [&](const VXDBListEntry& e) {
        return e.field12 == r.second_name_id || e.field8 == r.first_name_id;
      });
      if (same != list.end()) {
        if (r.d8 > same->field16) *same = entry;
        continue;
      }
    }
    VXDBListEntry* e = list.Add();
    if (!e) break;
    *e = entry;
  }
  return list.Release(count);
}

}  // namespace catclient
