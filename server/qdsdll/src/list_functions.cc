#include "list_functions.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "catclient.h"
#include "local_db.h"
#include "local_navigation.h"
#include "plat/backup_daemon_map.h"
#include "plat/platform.h"
#include "recstub.h"
#include "text_reader.h"
#include "vxem_session.h"
#include "vxem_status.h"
#include "walks.h"

namespace qdsdll {
namespace {

// These pick the session's listing, so each must equal the handler's index in the function table.
constexpr std::uint16_t kDataListFunction = 3;
constexpr std::uint16_t kVersionHistoryFunction = 6;
constexpr std::uint16_t kVolumeHistoryFunction = 7;
constexpr std::uint16_t kServerListFunction = 8;
constexpr std::uint16_t kVolumeListFunction = 9;
constexpr std::uint16_t kTapeListFunction = 10;
constexpr std::uint16_t kSessionListFunction = 11;

// The records go into replies as raw bytes, so their sizes are part of the format the client
// reads.
static_assert(sizeof(VXDBListEntry) == 32 && sizeof(VXDBTapeEntry) == 32 && sizeof(VXDBVersionRecord) == 124);
static_assert(sizeof(VXDBServerStatus) == 16);

// The request values a listing was started with, to know its continuation.
class Key {
 public:
  // Appends the value's bytes as they lie in memory, which suits plain integers but not types with
  // padding or pointers. Strings take the overload below, which appends their contents.
  template <typename T>
  Key& Add(const T& value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  Key& Add(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  std::string bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The block a walk made, freed when done.
struct Walked {
  void* block = nullptr;
  std::uint32_t count = 0;
  // Listing::Start copies the records, so the block can be freed as soon as Page is done with it.
  // It has to come from malloc.
  ~Walked() { std::free(block); }
};

// Answers one page of the listing of `function`: a start (flag 1) computes
// it with `walk` (which fills `Walked`, or fails with a status); a
// continuation goes on with the started one for the same values.
template <typename Walk>
std::int16_t Page(VxemSession& session, ModuleCall& call, std::uint16_t function, const std::string& key,
                  std::int16_t first_page, std::uint32_t page_size, std::size_t record_size, Walk walk) {
  // There is one listing per function, so a new start drops the function's earlier listing even if
  // its pages weren't all fetched.
  Listing& listing = session.listing(function);
  std::int16_t rc = kOk;
  if (first_page != 0) {
    // Cleared before the walk, so that a failed start leaves no old listing to be continued.
    listing.Clear();
    Walked walked;
    rc = walk(&walked);
    // The walks return null on failure without a status of their own, so even an empty listing
    // needs a block.
    if (rc == kOk && !walked.block) rc = kListFailed;
    if (rc == kOk) listing.Start(key, record_size, walked.block, walked.count);
  } else if (!listing.Continues(key)) {
    rc = kNoListing;
  }
  std::uint32_t count = 0;
  // A failure still puts an empty block and the count 0, which keeps the reply's shape. With pages
  // of 512, a listing of 1000 records goes out as 512 and 488. One of exactly 512 needs a second,
  // empty page to show its end.
  call.PutBytes(rc == kOk ? listing.NextPage(page_size, &count) : std::string());
  call.PutLong(count);
  return rc;
}

// The flag is the last value, so anything left after it makes the request bad.
bool TakeFlag(ModuleCall& call, std::int16_t* first_page) { return call.Short(first_page) && call.End(); }

}  // namespace

std::int16_t DataList(VxemSession& session, ModuleCall& call) {
  std::uint32_t remote_data = 0, path = 0;
  std::uint16_t session_number = 0;
  std::uint8_t session_type = 0;
  std::int16_t first_page = 0;
  // The || chain reads the values in the order the request holds them, so its order can't be
  // changed.
  if (!call.Long(&remote_data) || !call.Short(&session_number) || !call.Long(&path) || !call.Char(&session_type) ||
      !TakeFlag(call, &first_page))
    return kBadRequest;
  // The first-page flag stays out of the key; otherwise a continuation would never match its
  // start.
  Key key;
  key.Add(remote_data).Add(session_number).Add(path).Add(session_type);
  return Page(session, call, kDataListFunction, key.bytes(), first_page, kListPage, sizeof(VXDBListEntry),
              [&](Walked* w) {
                // Runs only for a first page; a continuation opens no database. LocalDb closes the
                // handle on every return.
                if (std::int16_t rc = CheckNamed(session, remote_data, kDataDatabase); rc != kOk) return rc;
                LocalDb data;
                if (std::int16_t rc = session.OpenRemote(remote_data, data.out()); rc != kOk) return rc;
                w->block = catclient::DataListWalk(data.db(), session_number, session_type, path, &w->count);
                return kOk;
              });
}

namespace {

// Functions 6 and 7: the session id, the string database, the data or tape
// database, the entry.
std::int16_t History(VxemSession& session, ModuleCall& call, std::uint16_t function, const char* database) {
  std::uint16_t remote_session = 0;
  std::uint32_t remote_strings = 0, remote_db = 0;
  std::string entry_bytes;
  std::int16_t first_page = 0;
  if (!call.Short(&remote_session) || !call.Long(&remote_strings) || !call.Long(&remote_db) ||
      !call.Block(sizeof(VXDBListEntry), &entry_bytes) || !TakeFlag(call, &first_page))
    return kBadRequest;
  // The session id in the request must be that of the session the call came in on.
  if (static_cast<std::int16_t>(remote_session) != session.remote_session()) return kBadRequest;
  VXDBListEntry entry;
  std::memcpy(&entry, entry_bytes.data(), sizeof entry);
  Key key;
  key.Add(remote_strings).Add(remote_db).Add(entry_bytes);
  return Page(session, call, function, key.bytes(), first_page, kHistoryPage, sizeof(VXDBVersionRecord),
              [&](Walked* w) {
                if (std::int16_t rc = CheckNamed(session, remote_db, database); rc != kOk) return rc;
                // Only the volume history reads the string database; for function 6 its handle
                // merely counts towards the key.
                if (function == kVolumeHistoryFunction) {
                  LocalDb strings;
                  if (std::int16_t rc = session.OpenRemote(remote_strings, strings.out()); rc != kOk) return rc;
                  w->block = catclient::VolumeHistoryWalk(kLocalSession, strings.db(), entry, &w->count);
                } else if (entry.kind == 6 || entry.kind == 7) {
                  w->block = catclient::ItemHistoryWalk(kLocalSession, entry, &w->count);
                } else {
                  // One byte makes the block non-null, so Page doesn't take it for a failed walk;
                  // count stays 0.
                  w->block = std::malloc(1);  // no history for other kinds: an empty listing
                }
                return kOk;
              });
}

// Functions 8 to 11: the vxtape handle first, the flag last, and between
// them `Values` taken by `take`.
template <typename Take, typename Walk>
std::int16_t TapeListing(VxemSession& session, ModuleCall& call, std::uint16_t function, Take take, Walk walk) {
  std::uint32_t remote_tapes = 0;
  std::int16_t first_page = 0;
  Key key;
  // take reads the values between handle and flag, and stores them in the caller's variables,
  // which walk uses later. It must therefore run before Page.
  if (!call.Long(&remote_tapes) || !take(&key) || !TakeFlag(call, &first_page)) return kBadRequest;
  key.Add(remote_tapes);
  return Page(session, call, function, key.bytes(), first_page, kListPage, sizeof(VXDBListEntry), [&](Walked* w) {
    if (std::int16_t rc = CheckNamed(session, remote_tapes, kTapeDatabase); rc != kOk) return rc;
    walk(w);
    return kOk;
  });
}

}  // namespace

std::int16_t VersionHistory(VxemSession& session, ModuleCall& call) {
  return History(session, call, kVersionHistoryFunction, kDataDatabase);
}

std::int16_t VolumeVersionHistory(VxemSession& session, ModuleCall& call) {
  return History(session, call, kVolumeHistoryFunction, kTapeDatabase);
}

std::int16_t ServerList(VxemSession& session, ModuleCall& call) {
  std::uint32_t flag = 0;
  return TapeListing(
      session, call, kServerListFunction,
      [&](Key* key) {
        // Captured by reference: the value read here is the one the walk below gets.
        if (!call.Long(&flag)) return false;
        key->Add(flag);
        return true;
      },
      [&](Walked* w) { w->block = catclient::ServerListWalk(kLocalSession, flag, &w->count); });
}

std::int16_t VolumeList(VxemSession& session, ModuleCall& call) {
  VXDBListEntry computer{};
  return TapeListing(
      session, call, kVolumeListFunction,
      [&](Key* key) {
        std::string bytes;
        if (!call.Block(sizeof computer, &bytes)) return false;
        std::memcpy(&computer, bytes.data(), sizeof computer);
        // The whole entry goes into the key though the walk uses only field8, so a continuation
        // must send the same 32 bytes again.
        key->Add(bytes);
        return true;
      },
      [&](Walked* w) { w->block = catclient::GatherVolumes(kLocalSession, computer.field8, &w->count); });
}

std::int16_t TapeList(VxemSession& session, ModuleCall& call) {
  // There are no values between handle and flag, so the handle alone is the key.
  return TapeListing(
      session, call, kTapeListFunction, [](Key*) { return true; },
      [&](Walked* w) { w->block = catclient::TapeListWalk(kLocalSession, &w->count); });
}

std::int16_t SessionList(VxemSession& session, ModuleCall& call) {
  VXDBTapeEntry tape{};
  return TapeListing(
      session, call, kSessionListFunction,
      [&](Key* key) {
        std::string bytes;
        if (!call.Block(sizeof tape, &bytes)) return false;
        std::memcpy(&tape, bytes.data(), sizeof tape);
        key->Add(bytes);
        return true;
      },
      [&](Walked* w) { w->block = catclient::SessionListWalk(kLocalSession, tape, &w->count); });
}

// Needs no session and no database. The reply has the form of a page with a single record: the
// block, then the count 1.
std::int16_t ServerStatus(VxemSession&, ModuleCall& call) {
  if (!call.End()) return kBadRequest;
  plat::BackupDaemonStatus local;
  plat::ReadBackupDaemonMap(plat::Platform::Default().root(), &local);  // zeros when no server keeps it
  VXDBServerStatus status{local.sessions, local.state, local.calls, 0};
  call.PutBytes(std::string(reinterpret_cast<const char*>(&status), sizeof status));
  call.PutLong(1);
  return kOk;
}

std::int16_t Texts(VxemSession& session, ModuleCall& call) {
  std::uint32_t remote_db = 0;
  std::uint16_t kind = 0;
  std::string ids;
  if (!call.Long(&remote_db) || !call.Short(&kind) || !call.Bytes(&ids) || !call.End() || kind > 1 ||
      ids.empty() || ids.size() % 4 != 0 || ids.size() / 4 > kMostIdentifiers)
    return kBadRequest;
  LocalDb db;
  if (std::int16_t rc = session.OpenRemote(remote_db, db.out()); rc != kOk) return rc;
  std::string texts;
  std::uint32_t n = 0;
  for (std::size_t at = 0; at < ids.size(); at += 4) {
    std::uint32_t id = 0;
    std::memcpy(&id, ids.data() + at, sizeof id);
    char text[512];
    catclient::TextOf(kind == 0 ? catclient::kNames : catclient::kStrings, db.db(), id, text, sizeof text);
    const std::size_t length = std::strlen(text) + 1;
    if (texts.size() + length > kMostTextBytes) break;
    texts.append(text, length);
    ++n;
  }
  call.PutBytes(std::move(texts));
  call.PutLong(n);
  return kOk;
}

}  // namespace qdsdll
