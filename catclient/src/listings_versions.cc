// The items of a directory and the version histories of a volume,
// directory or file.
#include "catclient.h"
#include "context.h"
#include "directory_path.h"
#include "walks.h"

extern "C" {

VXDBListEntry* VXDBGetDataList(void* /*reserved*/, uint32_t string_db, uint32_t data_db, const VXDBListEntry* parent,
                               uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  if (data_db == 0 || !parent) return nullptr;
  return catclient::DataListWalk(data_db, parent->session_number, parent->session_type,
                                 catclient::DirectoryPath(string_db, data_db, *parent), count);
}

VXDBVersionRecord* VXDBGetVersionHistory(int16_t session, uint32_t string_db, const VXDBListEntry* entry,
                                         uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  if (!entry) return nullptr;
  if (entry->kind == 5) return catclient::VolumeHistoryWalk(session, string_db, *entry, count);
  if (entry->kind == 6 || entry->kind == 7) return catclient::ItemHistoryWalk(session, *entry, count);
  return nullptr;
}

}  // extern "C"
