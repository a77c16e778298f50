// The catalog lists as the extension module computes them, in pages.
#include "catclient.h"
#include "context.h"
#include "callhub.h"
#include "directory_path.h"
#include "em_call.h"
#include "list_frame.h"
#include "volume_merge.h"

namespace catclient {

namespace {

constexpr std::uint32_t kListPage = 512;
constexpr std::uint32_t kHistoryPage = 100;

// The second number is the request capacity: the values the fill function puts plus the two
// implicit ones. The data list puts five, hence 7; another value in a fill needs a higher capacity
// here.
constexpr PagedList kDataList{3, 7, sizeof(VXDBListEntry), kListPage};
constexpr PagedList kItemHistory{6, 7, sizeof(VXDBVersionRecord), kHistoryPage};
constexpr PagedList kVolumeHistory{7, 7, sizeof(VXDBVersionRecord), kHistoryPage};
constexpr PagedList kServerList{8, 5, sizeof(VXDBListEntry), kListPage};
constexpr PagedList kVolumeList{9, 5, sizeof(VXDBListEntry), kListPage};
constexpr PagedList kTapeList{10, 4, sizeof(VXDBTapeEntry), kListPage};
constexpr PagedList kSessionList{11, 5, sizeof(VXDBListEntry), kListPage};

template <typename Record>
Record* Gather(std::int16_t handle, std::int16_t session, const PagedList& list, const FillPage& fill,
               std::uint32_t* count) {
  return static_cast<Record*>(GatherPages(handle, session, list, fill, count));
}

// The pages of a list that the module reads from `database`, which is
// opened here only to be named to the server.
template <typename Record>
Record* GatherOn(const char* database, std::int16_t handle, std::int16_t session, const PagedList& list,
                 const std::function<void(EmRequest&, std::uint32_t remote_db, std::int16_t first)>& fill,
                 std::uint32_t* count) {
  // `db` stays in scope until Gather has returned, so its remote id is fetched once and serves
  // each page.
  ReadOnlyDb db(database, session);
  if (!db.open()) return nullptr;
  const std::uint32_t remote = rpc_remoteDb(db.db());
  return Gather<Record>(handle, session, list,
                        [&](EmRequest& r, std::int16_t first) { fill(r, remote, first); }, count);
}

// A history, newest first. The volume's counts all its versions; an item's
// only those the module did not mark with session number 0.
VXDBVersionRecord* History(const PagedList& list, const char* database, std::int16_t handle, std::int16_t session,
                           std::uint32_t string_db, const VXDBListEntry* entry, std::uint32_t* count) {
  if (count) *count = 0;
  if (handle == 0 || session == 0 || string_db == 0 || !entry) return nullptr;
  // The module works on the server, so it is given the server's ids for the session and the
  // databases, not the client's.
  const auto remote_session = static_cast<std::uint16_t>(rpc_remoteSess(session));
  const std::uint32_t remote_strings = rpc_remoteDb(string_db);
  std::uint32_t n = 0;
  VXDBVersionRecord* versions = GatherOn<VXDBVersionRecord>(
      database, handle, session, list,
      [&](EmRequest& r, std::uint32_t remote_db, std::int16_t first) {
        // Run anew for each page, since the request is emptied in between; only `first` differs.
        r.UShort(remote_session).ULong(remote_strings).ULong(remote_db).Bytes(entry, sizeof *entry).Short(first);
      },
      &n);
  if (!versions) return nullptr;
  // Sorted in place once all pages are joined. Of 12 records with 2 marked 0, an item's history
  // reports 10 and a volume's 12; the block itself is the same size either way.
  const std::uint32_t kept = SortBySessionNumber(versions, versions + n);
  if (count) *count = list.function == kVolumeHistory.function ? n : kept;
  return versions;
}

}  // namespace

}  // namespace catclient

using catclient::EmRequest;

extern "C" {

VXDBListEntry* VXDBemGetDataList(int16_t handle, int16_t session, uint32_t string_db, uint32_t data_db,
                                 const VXDBListEntry* parent, uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  if (handle == 0 || session == 0 || string_db == 0 || data_db == 0 || !parent) return nullptr;
  const std::uint32_t path = catclient::DirectoryPath(string_db, data_db, *parent);
  const std::uint32_t remote_data = rpc_remoteDb(data_db);
  return catclient::Gather<VXDBListEntry>(
      handle, session, catclient::kDataList,
      [&](EmRequest& r, std::int16_t first) {
        r.ULong(remote_data)
            .Short(static_cast<std::int16_t>(parent->session_number))
            .Long(static_cast<std::int32_t>(path))
            .Char(parent->session_type)
            .Short(first);
      },
      count);
}

VXDBVersionRecord* VXDBemGetVolumeVersionHistory(int16_t handle, int16_t session, uint32_t string_db,
                                                 const VXDBListEntry* volume, uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  return catclient::History(catclient::kVolumeHistory, "vxtape", handle, session, string_db, volume, count);
}

VXDBVersionRecord* VXDBemGetVersionHistory(int16_t handle, int16_t session, uint32_t string_db,
                                           const VXDBListEntry* entry, uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  if (!entry) return nullptr;
  if (entry->kind == 5) return VXDBemGetVolumeVersionHistory(handle, session, string_db, entry, count);
  if (entry->kind != 6 && entry->kind != 7) return nullptr;
  return catclient::History(catclient::kItemHistory, "vxtpsdat", handle, session, string_db, entry, count);
}

VXDBListEntry* VXDBemGetServerList(int16_t handle, int16_t session, uint32_t flag, uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  if (handle == 0 || session == 0) return nullptr;
  return catclient::GatherOn<VXDBListEntry>(
      "vxtape", handle, session, catclient::kServerList,
      [&](EmRequest& r, std::uint32_t tapes, std::int16_t first) { r.ULong(tapes).UInt(flag).Short(first); },
      count);
}

VXDBListEntry* VXDBemGetVolumeList(int16_t handle, int16_t session, uint32_t string_db,
                                   const VXDBListEntry* computer, uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  if (handle == 0 || session == 0 || string_db == 0 || !computer) return nullptr;
  std::uint32_t n = 0;
  VXDBListEntry* list = catclient::GatherOn<VXDBListEntry>(
      "vxtape", handle, session, catclient::kVolumeList,
      [&](EmRequest& r, std::uint32_t tapes, std::int16_t first) {
        r.ULong(tapes).Bytes(computer, sizeof *computer).Short(first);
      },
      &n);
  if (list) catclient::MergeVolumeList(string_db, list, &n);
  if (count) *count = n;
  return list;
}

VXDBTapeEntry* VXDBemGetTapeList(int16_t handle, int16_t session, uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  if (handle == 0 || session == 0) return nullptr;
  return catclient::GatherOn<VXDBTapeEntry>(
      "vxtape", handle, session, catclient::kTapeList,
      [&](EmRequest& r, std::uint32_t tapes, std::int16_t first) { r.ULong(tapes).Short(first); }, count);
}

VXDBListEntry* VXDBemGetSessionList(int16_t handle, int16_t session, const VXDBTapeEntry* tape, uint32_t* count) {
  if (count) *count = 0;
  if (!catclient::Usable()) return nullptr;
  if (handle == 0 || session == 0 || !tape) return nullptr;
  return catclient::GatherOn<VXDBListEntry>(
      "vxtape", handle, session, catclient::kSessionList,
      [&](EmRequest& r, std::uint32_t tapes, std::int16_t first) {
        r.ULong(tapes).Bytes(tape, sizeof *tape).Short(first);
      },
      count);
}

}  // extern "C"
