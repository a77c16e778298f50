// The computers that were backed up and their volumes, and the merging
// of the volumes.
#include <algorithm>
#include <cstring>

#include "catclient.h"
#include "context.h"
#include "list_frame.h"
#include "text_reader.h"
#include "volume_merge.h"
#include "walks.h"

namespace catclient {

namespace {

// A path text cut to its volume (a missing text is a bare volume "").
bool VolumeOf(std::uint32_t string_db, std::uint32_t path_id, char (&text)[128]) {
  VXDBGetString(string_db, path_id, text, sizeof text);
  return CutToVolume(text);
}

void MergeVolumes(std::uint32_t string_db, VXDBListEntry* begin, VXDBListEntry* end) {
  for (VXDBListEntry* i = begin; i != end; ++i) {
    if (i->session_number == 0) continue;
    char volume[128];
    const bool bare = VolumeOf(string_db, i->field8, volume);
    if (!bare) i->field8 = VXDBGetStringIDOnly(string_db, volume);
    for (VXDBListEntry* k = i + 1; k != end; ++k) {
      if (k->session_number == 0) continue;
      char other[128];
      const bool other_bare = VolumeOf(string_db, k->field8, other);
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

void MergeVolumeList(std::uint32_t string_db, VXDBListEntry* entries, std::uint32_t* count) {
  VXDBListEntry* end = entries + *count;
  std::stable_sort(entries, end,
                   [](const VXDBListEntry& a, const VXDBListEntry& b) { return a.field16 > b.field16; });
  MergeVolumes(string_db, entries, end);
  *count = SortBySessionNumber(entries, end);
}

}  // namespace catclient

extern "C" {

VXDBListEntry* VXDBGetServerList(int16_t session, uint32_t flag, uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  return catclient::ServerListWalk(session, flag, count);
}

VXDBComputerEntry* VXDBGetComputerList(int16_t session, uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  return catclient::ComputerListWalk(session, count);
}

VXDBListEntry* VXDBGetVolumeList(int16_t session, uint32_t string_db, const VXDBListEntry* computer,
                                 uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  if (!computer) return nullptr;
  std::uint32_t gathered = 0;
  VXDBListEntry* list = catclient::GatherVolumes(session, computer->field8, &gathered);
  if (!list) return nullptr;
  catclient::MergeVolumeList(string_db, list, &gathered);
  if (count) *count = gathered;
  return list;
}

void VXDBFreeList(void* block) { std::free(block); }

}  // extern "C"
