// The computers that were backed up and their volumes.
#include <algorithm>
#include <cstring>

#include "catclient.h"
#include "list_frame.h"
#include "recstub.h"

namespace catclient {

namespace {

bool IsOneOf(std::uint8_t type, std::initializer_list<std::uint8_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

constexpr std::initializer_list<std::uint8_t> kWorkstationTypes = {10, 11, 12, 25, 26, 45};
constexpr std::initializer_list<std::uint8_t> kServerTypes = {20, 21, 22, 27, 29, 40, 41, 42, 43, 44};

std::uint8_t ComputerKind(std::uint8_t type) {
  if (IsOneOf(type, kWorkstationTypes)) return 0;
  if (type == 20) return 1;
  if (type == 21 || type == 22) return 2;
  return 20;
}

// A host whose text cannot be found belongs to a damaged record.
bool HostKnown(std::uint32_t string_db, std::uint32_t host_id) {
  char text[2];
  return host_id != 0 && VXDBGetString(string_db, host_id, text, sizeof text)[0] != '\0';
}

// A path text cut to its volume: up to and with the first colon (bare when
// nothing follows), else up to the first backslash (not bare), else whole
// (bare). False when the text cannot be found.
bool VolumeOf(std::uint32_t string_db, std::uint32_t path_id, char (&text)[128], bool* bare) {
  VXDBGetString(string_db, path_id, text, sizeof text);
  if (text[0] == '\0') return false;
  if (char* colon = std::strchr(text, ':')) {
    *bare = *VXDBMBNextChar(colon) == '\0';
    colon[1] = '\0';
  } else if (char* backslash = std::strchr(text, '\\')) {
    *bare = false;
    *backslash = '\0';
  } else {
    *bare = true;
  }
  return true;
}

void MergeVolumes(std::uint32_t string_db, VXDBListEntry* begin, VXDBListEntry* end) {
  for (VXDBListEntry* i = begin; i != end; ++i) {
    if (i->session_number == 0) continue;
    char volume[128];
    bool bare = false;
    if (!VolumeOf(string_db, i->field8, volume, &bare)) {
      i->session_number = 0;  // its path leads nowhere
      continue;
    }
    if (!bare) i->field8 = VXDBGetStringIDOnly(string_db, volume);
    for (VXDBListEntry* k = i + 1; k != end; ++k) {
      if (k->session_number == 0) continue;
      char other[128];
      bool other_bare = false;
      if (!VolumeOf(string_db, k->field8, other, &other_bare)) {
        k->session_number = 0;
        continue;
      }
      if (std::strcmp(volume, other) != 0) continue;
      if (!bare && other_bare) {
        i->session_number = 0;  // the bare drive takes its place
        break;
      }
      k->session_number = 0;
    }
  }
}

}  // namespace

}  // namespace catclient

using catclient::ListBlock;
using catclient::ReadOnlyDb;

extern "C" {

VXDBListEntry* VXDBGetServerList(int16_t session, uint32_t flag, uint32_t* count) {
  if (count) *count = 0;
  ReadOnlyDb tapes("vxtape", session);
  if (!tapes.open()) return nullptr;
  ReadOnlyDb strings("vxobject", session);
  ListBlock<VXDBListEntry> list(5, 5);
  if (!list.allocated()) return nullptr;
  const auto& wanted = flag == 0 ? catclient::kWorkstationTypes : catclient::kServerTypes;
  const std::uint32_t db = tapes.db();
  VXDBSessionRecord s;
  for (std::int16_t st = d_recfrst(catclient::kSessionRecord, db); st == 0; st = d_recnext(db)) {
    if (d_recread(catclient::kSessionRecord, &s, db) != 0) break;
    if (!catclient::IsOneOf(s.session_type, wanted) || s.host_id == 0) continue;
    if (std::any_of(list.begin(), list.end(), [&](const VXDBListEntry& e) { return e.field8 == s.host_id; }))
      continue;
    if (strings.open() && !catclient::HostKnown(strings.db(), s.host_id)) continue;
    VXDBListEntry* e = list.Add();
    if (!e) break;
    e->kind = catclient::ComputerKind(s.session_type);
    e->session_type = s.session_type;
    e->session_number = s.session_number;
    e->field8 = s.host_id;
    e->field16 = s.s20;
  }
  return list.Release(count);
}

VXDBComputerEntry* VXDBGetComputerList(int16_t session, uint32_t* count) {
  if (count) *count = 0;
  ReadOnlyDb tapes("vxtape", session);
  if (!tapes.open()) return nullptr;
  ReadOnlyDb strings("vxobject", session);
  ListBlock<VXDBComputerEntry> list(20, 20);
  if (!list.allocated()) return nullptr;
  const std::uint32_t db = tapes.db();
  catclient::HostKey key{};
  for (std::int16_t st = d_keyfrst(catclient::kHostPathKey, db); st == 0;
       st = d_keynext(catclient::kHostPathKey, db)) {
    if (d_keyread(catclient::kHostPathKey, &key, db) != 0) break;
    // Key order: the sessions of one host follow each other.
    if (list.count() > 0 && list.end()[-1].host_id == key.host) continue;
    if (strings.open() && !catclient::HostKnown(strings.db(), key.host)) continue;
    VXDBComputerEntry* e = list.Add();
    if (!e) break;
    e->host_id = key.host;
  }
  return list.Release(count);
}

VXDBListEntry* VXDBGetVolumeList(int16_t session, uint32_t string_db, const VXDBListEntry* computer,
                                 uint32_t* count) {
  if (count) *count = 0;
  if (!computer) return nullptr;
  ReadOnlyDb tapes("vxtape", session);
  if (!tapes.open()) return nullptr;
  ListBlock<VXDBListEntry> list(5, 5);
  if (!list.allocated()) return nullptr;
  const std::uint32_t db = tapes.db();
  catclient::TapeCheck tape_check(db);
  catclient::HostKey key{computer->field8, 0};
  VXDBSessionRecord s;
  for (std::int16_t st = d_pkeyfind(catclient::kHostPathKey, 1, 4, &key, db); st == 0;
       st = d_pkeynext(catclient::kHostPathKey, 1, 4, &key, db)) {
    if (d_recread(catclient::kSessionRecord, &s, db) != 0) break;
    std::uint32_t address = 0;
    if (d_crget(&address, db) != 0) break;
    if (s.path_id == 0 || !tape_check.Current(s.tape_number)) continue;
    auto same = std::find_if(list.begin(), list.end(), [&](const VXDBListEntry& e) { return e.field8 == s.path_id; });
    if (same != list.end()) {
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
    *e = VXDBListEntry{5, s.session_type, s.session_number, s.host_id, s.path_id, s.path_id,
                       s.s20, s.s12, s.s16, address};
  }
  tapes.Close();
  std::stable_sort(list.begin(), list.end(),
                   [](const VXDBListEntry& a, const VXDBListEntry& b) { return a.field16 > b.field16; });
  catclient::MergeVolumes(string_db, list.begin(), list.end());
  list.set_count(catclient::SortBySessionNumber(list.begin(), list.end()));
  return list.Release(count);
}

void VXDBFreeList(void* block) { std::free(block); }

}  // extern "C"
