// The catalog module's pruning (1, 2), detail (4), disk-space (5) and
// record-list (12 to 15) functions: the request values in the order the
// catalog client sends them, then the work of catalog_purge.h,
// record_lists.h and disk_space.h.
#include "record_functions.h"

#include <memory>
#include <string>
#include <vector>

#include "catalog_purge.h"
#include "disk_space.h"
#include "engine.h"
#include "engine_session.h"
#include "local_db.h"
#include "local_navigation.h"
#include "plat/clock.h"
#include "record_lists.h"
#include "recstub.h"
#include "status.h"
#include "vxem_session.h"
#include "vxem_status.h"

namespace qdsdll {
namespace {

// The client's vxtape or vxtpsdat, under the handle it sent, for reading.
std::int16_t OpenNamed(VxemSession& session, std::uint32_t remote_db, const char* expected, LocalDb* db) {
  if (std::int16_t rc = CheckNamed(session, remote_db, expected); rc != kOk) return rc;
  return session.OpenRemote(remote_db, db->out());
}

// Answers a record list: the client's `database` under `remote`, listed
// by `list(db, &records)`, as a block of records and their count (an empty
// block when the list cannot be made).
template <typename Record, typename List>
std::int16_t AnswerList(VxemSession& session, ModuleCall& call, std::uint32_t remote, const char* database,
                        List list) {
  std::vector<Record> records;
  LocalDb db;
  std::int16_t rc = OpenNamed(session, remote, database, &db);
  if (rc == kOk) rc = list(db.db(), &records);
  call.PutBytes(std::string(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(Record)));
  call.PutLong(static_cast<std::uint32_t>(records.size()));
  return rc;
}

// A page number: a short the client sends, never negative.
bool TakePage(ModuleCall& call, std::uint16_t* page) {
  std::int16_t value = 0;
  if (!call.Short(&value) || value < 0) return false;
  *page = static_cast<std::uint16_t>(value);
  return true;
}

// ---- Pruning.
//
// The module's own engine session reads only; pruning writes through a
// second one, made for the call, on the same files as the server. What
// keeps that safe next to the server's writers:
// - every step is an SQLite transaction (BEGIN IMMEDIATE on both files, at
//   most catalog_purge::kBatch data records): the file's write lock keeps
//   the server's writers and this one apart across the processes, each
//   waiting for the other in the storage's busy handler;
// - the server's record and set locks live in the server process and are
//   not seen here. Pruning touches only the sessions of erased tapes and
//   their data records, which no catalog writer changes any more (new
//   sessions go to current tapes), and only reads tape records; readers
//   take no locks, and a walk that meets a pruned record sees it gone, as
//   with the pruning program.

// Opens, for the user's rights, the two databases through a writable
// engine that lives as long as the scope.
class PruningScope final : private quorbis::eqdm::AccessCheck {
 public:
  explicit PruningScope(VxemSession& session) : host_(session.host()) {}
  std::int16_t Open() {
    std::string error;
    // Beside the server: on PostgreSQL its commits are announced, so the
    // server's read-ahead lets go of what pruning changed.
    quorbis::eqdm::StorageConfig storage =
        quorbis::eqdm::StorageFromConnection(host_.storage ? host_.storage : "");
    storage.announce_commits = true;
    engine_ = quorbis::eqdm::Engine::Create(host_.db_dir, host_.schema_dir, plat::Clock::Default(), &error, false,
                                            storage);
    if (!engine_) return quorbis::eqdm::kStorageFailed;
    writer_ = std::make_unique<quorbis::eqdm::EngineSession>(*engine_, static_cast<AccessCheck*>(this));
    scope_ = std::make_unique<NavigationScope>(*writer_);
    std::int16_t rc = d_iopen(kTapeDatabase, "sn", kLocalSession, tapes_.out());
    if (rc == kOk) rc = d_iopen(kDataDatabase, "sn", kLocalSession, data_.out());
    return rc;
  }
  std::uint32_t tapes() const { return tapes_.db(); }
  std::uint32_t data() const { return data_.db(); }

 private:
  std::int16_t CheckOpen(const std::string& name) override { return host_.check_open(host_.context, name.c_str()); }

  const QuorbisModuleHost& host_;
  std::unique_ptr<quorbis::eqdm::Engine> engine_;
  std::unique_ptr<quorbis::eqdm::EngineSession> writer_;
  std::unique_ptr<NavigationScope> scope_;
  LocalDb tapes_, data_;  // closed first, while the writer is still bound
};

// The session id and the two databases that both pruning functions start with.
bool TakePruningHead(VxemSession& session, ModuleCall& call, std::uint32_t* tapes, std::uint32_t* data) {
  std::uint16_t remote_session = 0;
  return call.Short(&remote_session) && static_cast<std::int16_t>(remote_session) == session.remote_session() &&
         call.Long(tapes) && call.Long(data);
}

std::int16_t Prune(VxemSession& session, ModuleCall& call, std::uint32_t remote_tapes, std::uint32_t remote_data,
                   std::uint32_t address, std::uint16_t number, bool one) {
  std::int16_t rc = CheckNamed(session, remote_tapes, kTapeDatabase);
  if (rc == kOk) rc = CheckNamed(session, remote_data, kDataDatabase);
  catalog_purge::Removed removed;
  if (rc == kOk) {
    PruningScope scope(session);
    rc = scope.Open();
    if (rc == kOk) {
      rc = one ? catalog_purge::PurgeErasedSession(kLocalSession, scope.tapes(), scope.data(), address, number,
                                                   &removed)
               : catalog_purge::PurgeErasedTapes(kLocalSession, scope.tapes(), scope.data(), &removed);
    }
  }
  call.PutLong(removed.sessions);
  call.PutLong(removed.data_records);
  return rc;
}

}  // namespace

std::int16_t PurgeCatUp(VxemSession& session, ModuleCall& call) {
  std::uint32_t tapes = 0, data = 0;
  if (!TakePruningHead(session, call, &tapes, &data) || !call.End()) return kBadRequest;
  return Prune(session, call, tapes, data, 0, 0, false);
}

std::int16_t PurgeCatSession(VxemSession& session, ModuleCall& call) {
  std::uint32_t tapes = 0, data = 0, address = 0;
  std::uint16_t number = 0;
  if (!TakePruningHead(session, call, &tapes, &data) || !call.Long(&address) || !call.Short(&number) ||
      !call.End())
    return kBadRequest;
  return Prune(session, call, tapes, data, address, number, true);
}

std::int16_t DetailList(VxemSession& session, ModuleCall& call) {
  std::uint32_t remote = 0;
  std::uint16_t session_number = 0, page = 0;
  if (!call.Long(&remote) || !call.Short(&session_number) || !TakePage(call, &page) || !call.End())
    return kBadRequest;
  return AnswerList<VxemDetailRecord>(session, call, remote, kDataDatabase, [&](std::uint32_t db, auto* records) {
    return qdsdll::DetailList(db, session_number, page, records);
  });
}

std::int16_t DiskSpace(VxemSession& session, ModuleCall& call) {
  if (!call.End()) return kBadRequest;
  SpaceReport space;
  const bool measured = MeasureDiskSpace(session.host().db_dir, &space);
  call.PutText(space.directory);
  for (double value : {space.total, space.available, space.free, space.catalog}) call.PutDouble(value);
  return measured ? kOk : quorbis::eqdm::kStorageFailed;
}

std::int16_t JobRecList(VxemSession& session, ModuleCall& call) {
  std::uint32_t remote = 0;
  std::uint16_t page = 0;
  if (!call.Long(&remote) || !TakePage(call, &page) || !call.End()) return kBadRequest;
  return AnswerList<VxemJobRecord>(session, call, remote, kTapeDatabase,
                                   [&](std::uint32_t db, auto* records) { return JobList(db, page, records); });
}

std::int16_t TapeRecList(VxemSession& session, ModuleCall& call) {
  std::uint32_t remote = 0;
  std::uint16_t page = 0;
  if (!call.Long(&remote) || !TakePage(call, &page) || !call.End()) return kBadRequest;
  return AnswerList<VXDBTapeRecord>(session, call, remote, kTapeDatabase,
                                    [&](std::uint32_t db, auto* records) { return TapeRecordList(db, page, records); });
}

std::int16_t SessRecList(VxemSession& session, ModuleCall& call) {
  std::uint32_t remote = 0;
  std::uint16_t tape = 0, type = 0, page = 0;
  if (!call.Long(&remote) || !call.Short(&tape) || !call.Short(&type) || !TakePage(call, &page) || !call.End())
    return kBadRequest;
  return AnswerList<VXDBSessionRecord>(session, call, remote, kTapeDatabase, [&](std::uint32_t db, auto* records) {
    return SessionRecordList(db, tape, type, page, records);
  });
}

std::int16_t FileByTapeView(VxemSession& session, ModuleCall& call) {
  std::uint32_t remote = 0;
  std::uint16_t tape = 0;
  std::int16_t limit = 0;
  if (!call.Long(&remote) || !call.Short(&tape) || !call.Short(&limit) || limit <= 0 || !call.End())
    return kBadRequest;
  return AnswerList<VxemFileByTapeEntry>(session, call, remote, kDataDatabase, [&](std::uint32_t data, auto* entries) {
    // The tape's sessions are in vxtape, which the module opens itself
    // (under the user's rights).
    LocalDb tapes;
    std::int16_t rc = d_iopen(kTapeDatabase, "rn", kLocalSession, tapes.out());
    return rc == kOk ? FilesByTape(tapes.db(), data, tape, static_cast<std::uint32_t>(limit), entries) : rc;
  });
}

}  // namespace qdsdll
