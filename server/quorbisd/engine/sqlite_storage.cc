// Storage on SQLite: one file per database.
//
// The journal is WAL. A commit is durable once the WAL is on the disk, so
// that a reply sent after it survives a power cut as well as a killed
// server: either SQLite syncs it in COMMIT (synchronous FULL), or, for the
// server's connections, COMMIT only writes it (synchronous NORMAL, which
// still syncs the WAL before every checkpoint copies it into the database)
// and WaitDurable syncs the WAL once for all the commits of the file's
// connections written meanwhile (group commit). Writers are
// serialised by the engine before they reach SQLite, so SQLite's own locks
// see contention only from other processes (tools); the busy handler waits
// for them on the injected clock.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <string_view>
#include <mutex>
#include <unordered_map>

#include "plat/file.h"
#include "slot_marks.h"
#include "status.h"
#include "storage.h"
#include "sync_group.h"

namespace quorbis::eqdm {
namespace {

// The primary key of keys sorts by field, key bytes and address, which is the order the key walks
// need. links gives a member its position under an owner, and its unique index allows a member one
// owner per set. slots holds a high-water mark per file. With IF NOT EXISTS the script can run
// again on a file that already has its tables.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS records(address INTEGER PRIMARY KEY, type INTEGER NOT NULL,"
    " data BLOB NOT NULL);"
    "CREATE INDEX IF NOT EXISTS records_by_type ON records(type, address);"
    "CREATE TABLE IF NOT EXISTS keys(field INTEGER NOT NULL, key BLOB NOT NULL,"
    " address INTEGER NOT NULL, PRIMARY KEY(field, key, address)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS links(set_id INTEGER NOT NULL, owner INTEGER NOT NULL,"
    " position INTEGER NOT NULL, member INTEGER NOT NULL, PRIMARY KEY(set_id, owner, position))"
    " WITHOUT ROWID;"
    "CREATE UNIQUE INDEX IF NOT EXISTS links_by_member ON links(set_id, member);"
    "CREATE TABLE IF NOT EXISTS slots(file INTEGER PRIMARY KEY, last INTEGER NOT NULL);";

// The page cache of one connection, in KiB. The server keeps a connection
// per session and database, so this bounds its memory per session; what
// does not fit is read again from the system's file cache, shared by all.
constexpr int kCacheKiB = 512;

// A writing connection moves the WAL into the database once it holds this
// many pages (SQLite's own default), after its commit is durable and
// outside the write turn, so the other writers do not wait for it.
constexpr int kCheckpointPages = 1000;

// The WAL index (the "-shm" file, mapped by every connection of the file):
// its first region, and the two copies of its header at the start, as
// SQLite documents the WAL-index format. Every commit, of any connection
// in any process, writes a new header (it counts the commits).
constexpr int kWalIndexRegion = 32768;
constexpr size_t kWalIndexHeader = 48;
constexpr size_t kWalIndexIsInit = 12;  // the header's byte saying it is set up
using WalIndexHeader = std::array<uint8_t, kWalIndexHeader>;

// Waits of the busy handler: 10 ms each, 30 s in all.
constexpr int kBusyStepMs = 10;
constexpr int kBusySteps = 3000;

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

class SqliteStorage final : public Storage {
 public:
  SqliteStorage(sqlite3* db, std::string path, plat::Clock& clock, bool read_only, SyncGroup* syncs)
      : db_(db), path_(std::move(path)), clock_(clock), read_only_(read_only), syncs_(syncs) {
    sqlite3_busy_handler(db_, &SqliteStorage::Busy, this);
  }
  ~SqliteStorage() override {
    for (auto& [sql, stmt] : stmts_) sqlite3_finalize(stmt);
    for (auto& [name, stmts] : named_)
      for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  int16_t Exec(const std::string& sql) {
    if (lost_) return kStorageFailed;
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? kOk : Failed();
  }

  int16_t Begin() override {
    ForgetSlots();
    held_.address = 0;
    lost_ = false;
    int16_t rc = Run(Prepared("BEGIN IMMEDIATE"));
    began_ = rc == kOk;
    return rc;
  }
  int16_t Commit() override {
    if (lost_) {
      Rollback();
      return kStorageFailed;
    }
    began_ = false;
    // The slot marks raised in the transaction, written once at its end.
    for (const auto& [file, slot] : marks_.raised()) {
      if (WriteMark(file, slot) != kOk) {
        Rollback();
        return kStorageFailed;
      }
    }
    ForgetSlots();
    held_.address = 0;
    if (Run(Prepared("COMMIT")) != kOk) {
      Rollback();
      return kStorageFailed;
    }
    if (syncs_) ticket_ = syncs_->Written();
    return kOk;
  }
  int16_t WaitDurable() override {
    if (!syncs_ || ticket_ == 0) return kOk;
    const uint64_t ticket = ticket_;
    if (!syncs_->WaitSynced(ticket, [this] { return SyncWal(); })) return kStorageFailed;
    if (ticket_ == ticket) ticket_ = 0;
    return kOk;
  }
  void Tidy() override {
    if (wal_pages_ >= kCheckpointPages) {
      // Passive: it copies what no reader still needs and never waits; a
      // checkpoint already under way elsewhere makes it return at once.
      wal_pages_ = 0;
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
  }

  // For the server's writing connections: SQLite's own checkpoint after a
  // commit would run inside the write turn; Tidy runs it instead.
  void CheckpointAfterSync() { sqlite3_wal_hook(db_, &SqliteStorage::WalPages, this); }
  int16_t Rollback() override {
    ForgetSlots();
    held_.address = 0;
    began_ = false;
    lost_ = false;
    if (sqlite3_get_autocommit(db_)) return kOk;
    return Run(Prepared("ROLLBACK"));
  }
  int16_t Savepoint(const std::string& name) override { return lost_ ? kStorageFailed : Run(Named(name, 0)); }
  int16_t Release(const std::string& name) override { return lost_ ? kStorageFailed : Run(Named(name, 1)); }
  int16_t RollbackTo(const std::string& name) override {
    held_.address = 0;
    return lost_ ? kStorageFailed : Run(Named(name, 2));
  }

  int16_t HighestSlot(uint8_t file, uint32_t* slot) override {
    // Asked of the file once per transaction; the transaction's own new
    // records are counted in memory.
    if (marks_.Known(file, slot)) return kOk;
    // The highest slot the file ever used: its mark, or a record above it
    // (a file from before the marks were kept).
    sqlite3_stmt* s = Stmt(
        "SELECT max(coalesce((SELECT last FROM slots WHERE file = ?1), 0),"
        " coalesce((SELECT max(address) FROM records WHERE address >= ?2 AND address < ?3) - ?2, 0))");
    if (!s) return kStorageFailed;
    int64_t low = static_cast<int64_t>(file) << 24;
    sqlite3_bind_int(s, 1, file);
    sqlite3_bind_int64(s, 2, low);
    sqlite3_bind_int64(s, 3, low + (1 << 24));
    if (sqlite3_step(s) != SQLITE_ROW) return Finish(s, kStorageFailed);
    *slot = marks_.Learn(file, static_cast<uint32_t>(sqlite3_column_int64(s, 0)));
    return Finish(s, kOk);
  }

  int16_t MarkSlot(uint8_t file, uint32_t slot) override {
    if (read_only_) return kStorageFailed;
    marks_.Raise(file, slot);
    return kOk;
  }

  int16_t WriteMark(uint8_t file, uint32_t slot) {
    sqlite3_stmt* s = Stmt(
        "INSERT INTO slots(file, last) VALUES(?1, ?2)"
        " ON CONFLICT(file) DO UPDATE SET last = max(last, excluded.last)");
    if (!s) return kStorageFailed;
    sqlite3_bind_int(s, 1, file);
    sqlite3_bind_int64(s, 2, slot);
    return Done(s);
  }

  int16_t InsertRecord(uint32_t address, uint16_t type, const std::string& data) override {
    held_.address = 0;
    sqlite3_stmt* s = Stmt("INSERT INTO records(address, type, data) VALUES(?1, ?2, ?3)");
    if (!s) return kStorageFailed;
    sqlite3_bind_int64(s, 1, address);
    sqlite3_bind_int(s, 2, type);
    BindBlob(s, 3, data);
    return Done(s);
  }

  int16_t UpdateRecord(uint32_t address, const std::string& data) override {
    held_.address = 0;
    sqlite3_stmt* s = Stmt("UPDATE records SET data = ?2 WHERE address = ?1");
    if (!s) return kStorageFailed;
    sqlite3_bind_int64(s, 1, address);
    BindBlob(s, 2, data);
    int16_t rc = Done(s);
    return rc == kOk && sqlite3_changes(db_) == 0 ? kNotFound : rc;
  }

  int16_t DeleteRecord(uint32_t address) override {
    held_.address = 0;
    sqlite3_stmt* s = Stmt("DELETE FROM records WHERE address = ?1");
    if (!s) return kStorageFailed;
    sqlite3_bind_int64(s, 1, address);
    int16_t rc = Done(s);
    return rc == kOk && sqlite3_changes(db_) == 0 ? kNotFound : rc;
  }

  int16_t ReadRecord(uint32_t address, uint16_t* type, std::string* data) override {
    if (address != 0 && address == held_.address && Unchanged(held_.header)) {
      if (type) *type = held_.type;
      if (data) *data = held_.data;
      return kOk;
    }
    sqlite3_stmt* s = Stmt("SELECT type, data FROM records WHERE address = ?1");
    if (!s) return kStorageFailed;
    sqlite3_bind_int64(s, 1, address);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return Finish(s, kNotFound);
    if (rc != SQLITE_ROW) return Finish(s, kStorageFailed);
    if (type) *type = static_cast<uint16_t>(sqlite3_column_int(s, 0));
    if (data) ColumnBlob(s, 1, data);
    return Finish(s, kOk);
  }

  // Finds the nearest record of the type strictly beyond from, which need not exist itself. With
  // records at 10, 20 and 30, from 20 gives 30 forward and 10 backward, and from 25 gives 30 or
  // 20. kNotFound marks the end of the walk.
  int16_t StepRecord(uint16_t type, uint32_t from, bool forward, uint32_t* address) override {
    sqlite3_stmt* s =
        forward ? Stmt("SELECT address FROM records WHERE type = ?1 AND address > ?2 ORDER BY address LIMIT 1")
                : Stmt("SELECT address FROM records WHERE type = ?1 AND address < ?2 ORDER BY address DESC LIMIT 1");
    if (!s) return kStorageFailed;
    sqlite3_bind_int(s, 1, type);
    sqlite3_bind_int64(s, 2, from);
    return RowAddress(s, address);
  }

  int16_t Clear() override {
    ForgetSlots();
    held_.address = 0;
    return Exec("DELETE FROM records; DELETE FROM keys; DELETE FROM links; DELETE FROM slots;");
  }

  // The same key may be stored for several addresses; only an identical triple is refused. Whether
  // a key must be unique is not decided here, and KeyTaken answers that question.
  int16_t InsertKey(uint32_t field, const std::string& key, uint32_t address) override {
    sqlite3_stmt* s = Stmt("INSERT INTO keys(field, key, address) VALUES(?1, ?2, ?3)");
    if (!s) return kStorageFailed;
    BindKey(s, field, key, address);
    return Done(s);
  }

  int16_t DeleteKey(uint32_t field, const std::string& key, uint32_t address) override {
    sqlite3_stmt* s = Stmt("DELETE FROM keys WHERE field = ?1 AND key = ?2 AND address = ?3");
    if (!s) return kStorageFailed;
    BindKey(s, field, key, address);
    int16_t rc = Done(s);
    return rc == kOk && sqlite3_changes(db_) == 0 ? kNotFound : rc;
  }

  int16_t HasKey(uint32_t field, const std::string& key, uint32_t address) override {
    sqlite3_stmt* s = Stmt("SELECT 1 FROM keys WHERE field = ?1 AND key = ?2 AND address = ?3");
    if (!s) return kStorageFailed;
    BindKey(s, field, key, address);
    return Exists(s);
  }

  // kOk means that another record has the key and kNotFound that it is free. Leaving out except
  // lets a record keep its own key in an update without clashing with itself.
  int16_t KeyTaken(uint32_t field, const std::string& key, uint32_t except) override {
    sqlite3_stmt* s =
        Stmt("SELECT 1 FROM keys WHERE field = ?1 AND key = ?2 AND address <> ?3 LIMIT 1");
    if (!s) return kStorageFailed;
    BindKey(s, field, key, except);
    return Exists(s);
  }

  // Blobs compare byte by byte as unsigned values, a prefix before anything longer, so a key's
  // bytes must already be in a form that sorts this way.
  int16_t FirstKey(uint32_t field, KeyEntry* out) override {
    sqlite3_stmt* s = Stmt("SELECT key, address FROM keys WHERE field = ?1 ORDER BY key, address LIMIT 1");
    if (!s) return kStorageFailed;
    sqlite3_bind_int64(s, 1, field);
    return RowKey(s, out);
  }

  int16_t LastKey(uint32_t field, KeyEntry* out) override {
    sqlite3_stmt* s =
        Stmt("SELECT key, address FROM keys WHERE field = ?1 ORDER BY key DESC, address DESC LIMIT 1");
    if (!s) return kStorageFailed;
    sqlite3_bind_int64(s, 1, field);
    return RowKey(s, out);
  }

  // Key and address are compared as a pair, so that duplicates are walked one by one. With (A,5),
  // (A,9) and (B,2), going on from (A,5) gives (A,9), or (A,5) itself if inclusive. The start need
  // not be stored: (A,6) also leads to (A,9).
  int16_t NextKey(uint32_t field, const KeyEntry& from, bool inclusive, KeyEntry* out) override {
    sqlite3_stmt* s =
        inclusive ? Stmt("SELECT key, address FROM keys WHERE field = ?1 AND (key, address) >= (?2, ?3)"
                         " ORDER BY key, address LIMIT 1")
                  : Stmt("SELECT key, address FROM keys WHERE field = ?1 AND (key, address) > (?2, ?3)"
                         " ORDER BY key, address LIMIT 1");
    if (!s) return kStorageFailed;
    BindKey(s, field, from.key, from.address);
    return RowKey(s, out);
  }

  int16_t SeekKey(uint32_t field, const KeyEntry& from, KeyEntry* out) override {
    // The record comes in the same statement, so the following read of it
    // needs no read transaction of its own: a transaction is one more turn
    // at the WAL index's lock, which every session of the file shares. It
    // is kept with the header seen before the statement began (the
    // statement reads that state or a later one) and given only while the
    // header is still the same.
    held_.address = 0;
    WalIndexHeader before;
    const bool hold = Header(&before);
    sqlite3_stmt* s = Stmt(
        "SELECT k.key, k.address, r.type, r.data FROM keys k LEFT JOIN records r ON r.address = k.address"
        " WHERE k.field = ?1 AND (k.key, k.address) >= (?2, ?3) ORDER BY k.key, k.address LIMIT 1");
    if (!s) return kStorageFailed;
    BindKey(s, field, from.key, from.address);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      ColumnBlob(s, 0, &out->key);
      out->address = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
      if (hold && sqlite3_column_type(s, 2) != SQLITE_NULL) {
        held_.type = static_cast<uint16_t>(sqlite3_column_int(s, 2));
        ColumnBlob(s, 3, &held_.data);
        held_.header = before;
        held_.address = out->address;
      }
    }
    sqlite3_reset(s);
    return rc == SQLITE_ROW ? kOk : rc == SQLITE_DONE ? kNotFound : Failed();
  }

  // The mirror of NextKey, with both columns descending: from (B,2) it gives (A,9) and then (A,5).
  int16_t PrevKey(uint32_t field, const KeyEntry& from, bool inclusive, KeyEntry* out) override {
    sqlite3_stmt* s =
        inclusive ? Stmt("SELECT key, address FROM keys WHERE field = ?1 AND (key, address) <= (?2, ?3)"
                         " ORDER BY key DESC, address DESC LIMIT 1")
                  : Stmt("SELECT key, address FROM keys WHERE field = ?1 AND (key, address) < (?2, ?3)"
                         " ORDER BY key DESC, address DESC LIMIT 1");
    if (!s) return kStorageFailed;
    BindKey(s, field, from.key, from.address);
    return RowKey(s, out);
  }

  // Puts the member last, one above the owner's highest position. The aggregate yields a row even
  // when the owner has no members, so the first gets position 1. A member already connected in
  // this set breaks links_by_member and gives kStorageFailed.
  int16_t Connect(uint16_t set, uint32_t owner, uint32_t member) override {
    sqlite3_stmt* s = Stmt(
        "INSERT INTO links(set_id, owner, position, member) SELECT ?1, ?2,"
        " coalesce(max(position), 0) + 1, ?3 FROM links WHERE set_id = ?1 AND owner = ?2");
    if (!s) return kStorageFailed;
    sqlite3_bind_int(s, 1, set);
    sqlite3_bind_int64(s, 2, owner);
    sqlite3_bind_int64(s, 3, member);
    return Done(s);
  }

  // The other members keep their positions. The gap does no harm, because walks compare positions
  // and do not count them.
  int16_t Disconnect(uint16_t set, uint32_t member) override {
    sqlite3_stmt* s = Stmt("DELETE FROM links WHERE set_id = ?1 AND member = ?2");
    if (!s) return kStorageFailed;
    sqlite3_bind_int(s, 1, set);
    sqlite3_bind_int64(s, 2, member);
    int16_t rc = Done(s);
    return rc == kOk && sqlite3_changes(db_) == 0 ? kNotFound : rc;
  }

  int16_t OwnerOf(uint16_t set, uint32_t member, uint32_t* owner) override {
    sqlite3_stmt* s = Stmt("SELECT owner FROM links WHERE set_id = ?1 AND member = ?2");
    if (!s) return kStorageFailed;
    sqlite3_bind_int(s, 1, set);
    sqlite3_bind_int64(s, 2, member);
    return RowAddress(s, owner);
  }

  int16_t FirstMember(uint16_t set, uint32_t owner, bool first, uint32_t* member) override {
    sqlite3_stmt* s =
        first ? Stmt("SELECT member FROM links WHERE set_id = ?1 AND owner = ?2 ORDER BY position LIMIT 1")
              : Stmt("SELECT member FROM links WHERE set_id = ?1 AND owner = ?2 ORDER BY position DESC LIMIT 1");
    if (!s) return kStorageFailed;
    sqlite3_bind_int(s, 1, set);
    sqlite3_bind_int64(s, 2, owner);
    return RowAddress(s, member);
  }

  // m is the link of the given member and l runs over the links of the same owner. With positions
  // 1, 2 and 4, a step forward from 2 finds 4. A member that is not connected gives kNotFound,
  // just like the end of the set, so take the step before disconnecting it.
  int16_t StepMember(uint16_t set, uint32_t member, bool forward, uint32_t* next) override {
    sqlite3_stmt* s =
        forward ? Stmt("SELECT l.member FROM links l, links m WHERE m.set_id = ?1 AND m.member = ?2"
                       " AND l.set_id = ?1 AND l.owner = m.owner AND l.position > m.position"
                       " ORDER BY l.position LIMIT 1")
                : Stmt("SELECT l.member FROM links l, links m WHERE m.set_id = ?1 AND m.member = ?2"
                       " AND l.set_id = ?1 AND l.owner = m.owner AND l.position < m.position"
                       " ORDER BY l.position DESC LIMIT 1");
    if (!s) return kStorageFailed;
    sqlite3_bind_int(s, 1, set);
    sqlite3_bind_int64(s, 2, member);
    return RowAddress(s, next);
  }

  int16_t CountMembers(uint16_t set, uint32_t owner, uint32_t* count) override {
    sqlite3_stmt* s = Stmt("SELECT count(*) FROM links WHERE set_id = ?1 AND owner = ?2");
    if (!s) return kStorageFailed;
    sqlite3_bind_int(s, 1, set);
    sqlite3_bind_int64(s, 2, owner);
    // RowAddress serves for any single integer. count(*) always gives a row, so an owner without
    // members is kOk with 0.
    return RowAddress(s, count);
  }

  int16_t DisconnectMembers(uint16_t set, uint32_t owner) override {
    sqlite3_stmt* s = Stmt("DELETE FROM links WHERE set_id = ?1 AND owner = ?2");
    if (!s) return kStorageFailed;
    sqlite3_bind_int(s, 1, set);
    sqlite3_bind_int64(s, 2, owner);
    // Unlike Disconnect, this succeeds when there was nothing to delete.
    return Done(s);
  }

  void Idle() override {
    Tidy();
    held_.address = 0;
    held_.data = std::string();
    sqlite3_db_release_memory(db_);
  }

  int16_t Checkpoint() override {
    // PASSIVE copies what it can without waiting for readers or writers, so kOk does not mean that
    // the whole WAL has reached the database file.
    return sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK
               ? kOk
               : kStorageFailed;
  }

  int16_t CopyTo(const std::string& path, std::string* error) override {
    // Made under another name and renamed when complete, so that a copy
    // under the final name is always whole. The file is made 0600 before
    // SQLite opens it (an empty file is an empty database).
    const std::string part = path + ".part";
    ::unlink(part.c_str());
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      *error = part + ": cannot be created";
      return kStorageFailed;
    }
    ::close(fd);
    sqlite3* dest = nullptr;
    int rc = sqlite3_open_v2(part.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](const std::string& why) {
      *error = part + ": " + why;
      sqlite3_close(dest);
      ::unlink(part.c_str());
      return kStorageFailed;
    };
    if (rc != SQLITE_OK) return fail(dest ? sqlite3_errmsg(dest) : sqlite3_errstr(rc));
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", db_, "main");
    if (!backup) return fail(sqlite3_errmsg(dest));
    // Every page in one step: the source's read lasts the whole copy, so
    // the copy is one committed state; in WAL mode the writers go on
    // meanwhile. A busy source (another process recovering the WAL) is
    // waited for as the busy handler waits.
    for (int tries = 0;; ++tries) {
      rc = sqlite3_backup_step(backup, -1);
      if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries >= kBusySteps) break;
      clock_.Sleep(kBusyStepMs);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) return fail(sqlite3_errstr(rc));
    // The copy keeps its pages in the file itself (no WAL beside it that a
    // rename would leave behind); the server sets WAL again when it opens it.
    if (sqlite3_exec(dest, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
      return fail(sqlite3_errmsg(dest));
    if (sqlite3_close(dest) != SQLITE_OK) return fail("cannot be closed");
    dest = nullptr;
    if (plat::SyncPath(part) != plat::kSuccess || std::rename(part.c_str(), path.c_str()) != 0 ||
        plat::SyncPath(DirectoryOf(path)) != plat::kSuccess) {
      ::unlink(part.c_str());
      *error = path + ": cannot be written";
      return kStorageFailed;
    }
    return kOk;
  }

  int16_t CheckFiles(std::vector<std::string>* problems) override {
    sqlite3_stmt* s = Stmt("PRAGMA integrity_check");
    if (!s) return kStorageFailed;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      std::string line = text ? text : "";
      if (line != "ok") problems->push_back("SQLite: " + line);
    }
    return Finish(s, rc == SQLITE_DONE ? kOk : kStorageFailed);
  }

  int16_t ScanRecords(const RecordVisitor& visit) override {
    sqlite3_stmt* s = Stmt("SELECT address, type, data FROM records ORDER BY address");
    if (!s) return kStorageFailed;
    std::string data;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      ColumnBlob(s, 2, &data);
      if (!visit(static_cast<uint32_t>(sqlite3_column_int64(s, 0)), static_cast<uint16_t>(sqlite3_column_int(s, 1)),
                 data))
        return Finish(s, kOk);
    }
    return Finish(s, rc == SQLITE_DONE ? kOk : kStorageFailed);
  }

  int16_t ScanKeys(const KeyVisitor& visit) override {
    sqlite3_stmt* s = Stmt("SELECT field, key, address FROM keys ORDER BY field, key, address");
    if (!s) return kStorageFailed;
    KeyEntry entry;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      ColumnBlob(s, 1, &entry.key);
      entry.address = static_cast<uint32_t>(sqlite3_column_int64(s, 2));
      if (!visit(static_cast<uint32_t>(sqlite3_column_int64(s, 0)), entry)) return Finish(s, kOk);
    }
    return Finish(s, rc == SQLITE_DONE ? kOk : kStorageFailed);
  }

  int16_t ScanLinks(const LinkVisitor& visit) override {
    sqlite3_stmt* s = Stmt("SELECT set_id, owner, member FROM links ORDER BY set_id, owner, position");
    if (!s) return kStorageFailed;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      if (!visit(static_cast<uint16_t>(sqlite3_column_int(s, 0)), static_cast<uint32_t>(sqlite3_column_int64(s, 1)),
                 static_cast<uint32_t>(sqlite3_column_int64(s, 2))))
        return Finish(s, kOk);
    }
    return Finish(s, rc == SQLITE_DONE ? kOk : kStorageFailed);
  }

  int16_t Size(uint64_t* bytes, uint64_t* records) override {
    sqlite3_stmt* s = Stmt(
        "SELECT (SELECT page_count FROM pragma_page_count()) * (SELECT page_size FROM pragma_page_size()),"
        " (SELECT count(*) FROM records)");
    if (!s) return kStorageFailed;
    if (sqlite3_step(s) != SQLITE_ROW) return Finish(s, kStorageFailed);
    *bytes = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
    *records = static_cast<uint64_t>(sqlite3_column_int64(s, 1));
    return Finish(s, kOk);
  }

 private:
  static int WalPages(void* self, sqlite3*, const char*, int pages) {
    static_cast<SqliteStorage*>(self)->wal_pages_ = pages;
    return SQLITE_OK;
  }

  // The WAL index's first region, once this connection has the WAL open
  // (null before, and for a file not in WAL mode: mapping the index then
  // would make one).
  const volatile uint8_t* WalIndex() {
    if (wal_index_ || !maybe_wal_) return wal_index_;
    {
      sqlite3_stmt* mode = Prepared("PRAGMA journal_mode");
      if (!mode) return nullptr;
      const bool row = sqlite3_step(mode) == SQLITE_ROW;
      const unsigned char* text = row ? sqlite3_column_text(mode, 0) : nullptr;
      maybe_wal_ = text && std::string_view(reinterpret_cast<const char*>(text)) == "wal";
      sqlite3_reset(mode);
      if (!maybe_wal_) return nullptr;
    }
    sqlite3_file* wal = nullptr;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK || !wal ||
        !wal->pMethods || sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
      return nullptr;
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kWalIndexRegion, 0, &region) != SQLITE_OK) return nullptr;
    wal_index_ = static_cast<const volatile uint8_t*>(region);
    return wal_index_;
  }

  // The WAL index's header now, read as SQLite's readers read it: the first
  // copy, then the second, which a writer updates the other way round; false
  // when they differ (a commit is being written) or there is none, and
  // outside the moments a held record may be given: in a transaction (its
  // own writes are not in the header before it commits) and on a
  // read-only connection (its snapshot is older than the header).
  bool Header(WalIndexHeader* out) {
    if (read_only_ || began_ || !sqlite3_get_autocommit(db_)) return false;
    const volatile uint8_t* index = WalIndex();
    if (!index) return false;
    WalIndexHeader second;
    for (size_t i = 0; i < kWalIndexHeader; ++i) (*out)[i] = index[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    for (size_t i = 0; i < kWalIndexHeader; ++i) second[i] = index[kWalIndexHeader + i];
    return *out == second && (*out)[kWalIndexIsInit] != 0;
  }

  // Whether nothing has been committed since `seen` was the header.
  bool Unchanged(const WalIndexHeader& seen) {
    WalIndexHeader now;
    return Header(&now) && now == seen;
  }

  void ForgetSlots() { marks_.Forget(); }

  // Syncs the WAL, through SQLite's own handle of it when it has one open.
  // Any descriptor of the file would do (a sync covers the file's data,
  // whoever wrote it); the fallback is for a WAL that a checkpoint at close
  // has already moved into the database.
  bool SyncWal() {
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) == SQLITE_OK && wal &&
        wal->pMethods)
      return wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL) == SQLITE_OK;
    return plat::SyncPath(path_ + "-wal") == plat::kSuccess || plat::SyncPath(path_) == plat::kSuccess;
  }

  // A prepared statement of fixed text, reset.
  sqlite3_stmt* Prepared(const char* sql) {
    sqlite3_stmt*& s = stmts_[sql];
    if (!s && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
      s = nullptr;
      return nullptr;
    }
    sqlite3_reset(s);
    return s;
  }

  // A prepared statement of savepoint `name`: 0 opens it, 1 releases it,
  // 2 rolls back to it. The engine's few names each get theirs once.
  sqlite3_stmt* Named(const std::string& name, int verb) {
    static constexpr const char* kVerbs[3] = {"SAVEPOINT ", "RELEASE ", "ROLLBACK TO "};
    sqlite3_stmt*& s = named_[name][verb];
    const std::string sql = s ? std::string() : kVerbs[verb] + name;
    if (!s && sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
      s = nullptr;
      return nullptr;
    }
    sqlite3_reset(s);
    return s;
  }

  int16_t Run(sqlite3_stmt* s) {
    if (!s) return kStorageFailed;
    return Done(s);
  }

  static int Busy(void* self, int count) {
    // Returning 0 gives up, and the waiting call fails with SQLITE_BUSY; any other value makes
    // SQLite try again. count is the number of earlier calls for the same wait.
    if (count >= kBusySteps) return 0;
    static_cast<SqliteStorage*>(self)->clock_.Sleep(kBusyStepMs);
    return 1;
  }

  // A failed statement. SQLite rolls back the whole transaction on some
  // failures (a full disk, an I/O error, no memory) instead of the one
  // statement; the engine's transaction is then lost: everything up to its
  // end fails, so that nothing after the loss is committed on its own.
  int16_t Failed() {
    if (began_ && sqlite3_get_autocommit(db_)) lost_ = true;
    return kStorageFailed;
  }

  // A prepared statement for `sql` (a literal: cached by its address), reset;
  // none once the transaction is lost.
  sqlite3_stmt* Stmt(const char* sql) {
    if (lost_) return nullptr;
    // A read-only connection reads from one snapshot until it is given back
    // (Rollback ends it): its walk sees one committed state, and it takes
    // the file's read lock once instead of for every statement.
    if (read_only_ && sqlite3_get_autocommit(db_)) Run(Prepared("BEGIN"));
    sqlite3_stmt* s = Prepared(sql);
    if (s) sqlite3_clear_bindings(s);
    return s;
  }

  // SQLITE_STATIC makes no copy, so the string must stay alive and unchanged until the statement
  // has been stepped.
  static void BindBlob(sqlite3_stmt* s, int index, const std::string& bytes) {
    // A zero-length blob, never NULL, so that it compares below every key.
    if (bytes.empty())
      sqlite3_bind_zeroblob(s, index, 0);
    else
      sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
  }

  static void BindKey(sqlite3_stmt* s, uint32_t field, const std::string& key, uint32_t address) {
    sqlite3_bind_int64(s, 1, field);
    BindBlob(s, 2, key);
    sqlite3_bind_int64(s, 3, address);
  }

  static void ColumnBlob(sqlite3_stmt* s, int col, std::string* out) {
    // SQLite returns a null pointer for a zero-length blob, which becomes an empty string here.
    const void* p = sqlite3_column_blob(s, col);
    int n = sqlite3_column_bytes(s, col);
    out->assign(p ? static_cast<const char*>(p) : "", p ? static_cast<size_t>(n) : 0);
  }

  // Every statement is reset as soon as its row has been read: a statement
  // left stepping would hold its read snapshot open, so that the
  // connection's next write could not start and checkpoints could not
  // finish.
  int16_t Finish(sqlite3_stmt* s, int16_t status) {
    sqlite3_reset(s);
    return status == kStorageFailed ? Failed() : status;
  }

  int16_t Done(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE ? kOk : Failed();
  }

  int16_t Exists(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_ROW ? kOk : rc == SQLITE_DONE ? kNotFound : Failed();
  }

  int16_t RowAddress(sqlite3_stmt* s, uint32_t* out) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) *out = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    return rc == SQLITE_ROW ? kOk : rc == SQLITE_DONE ? kNotFound : Failed();
  }

  int16_t RowKey(sqlite3_stmt* s, KeyEntry* out) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      ColumnBlob(s, 0, &out->key);
      out->address = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
    }
    sqlite3_reset(s);
    return rc == SQLITE_ROW ? kOk : rc == SQLITE_DONE ? kNotFound : Failed();
  }

  sqlite3* db_;
  const std::string path_;
  plat::Clock& clock_;
  const bool read_only_;
  SyncGroup* const syncs_;  // null: COMMIT syncs
  uint64_t ticket_ = 0;     // of the last commit not yet known durable
  bool began_ = false;      // in a transaction of Begin
  bool lost_ = false;       // which SQLite has rolled back meanwhile (Failed)
  int wal_pages_ = 0;       // in the WAL after the last commit
  const volatile uint8_t* wal_index_ = nullptr;  // SQLite's mapping, kept while the connection is open
  bool maybe_wal_ = true;                         // false once the file is known not to be in WAL mode
  // The record SeekKey read along with its key entry (address 0: none).
  struct Held {
    uint32_t address = 0;
    uint16_t type = 0;
    std::string data;
    WalIndexHeader header{};
  } held_;
  std::unordered_map<const char*, sqlite3_stmt*> stmts_;
  std::unordered_map<std::string, std::array<sqlite3_stmt*, 3>> named_;
  SlotMarks marks_;  // of the open transaction, written by Commit
};

}  // namespace

void ConfigureSqlite() {
  // Nothing here reads SQLite's count of its memory; all the sessions'
  // threads would share its mutex.
  static std::once_flag configured;
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path, plat::Clock& clock, bool create,
                                           std::string* error, bool read_only, SyncGroup* syncs) {
  ConfigureSqlite();
  sqlite3* db = nullptr;
  const int access = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path.c_str(), &db, access | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    *error = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  auto storage = std::make_unique<SqliteStorage>(db, path, clock, read_only, read_only ? nullptr : syncs);
  // The journal mode and the tables stay in the file; they are set up by
  // the first connection only, since both need the write lock. The
  // statement journal (what a failed statement or a savepoint rolls back)
  // lives only as long as its transaction, so it is kept in memory.
  const char* sync = syncs ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL";
  if ((create && (storage->Exec("PRAGMA journal_mode=WAL") != kOk || storage->Exec(kCreate) != kOk)) ||
      storage->Exec("PRAGMA temp_store=MEMORY") != kOk ||
      storage->Exec("PRAGMA cache_size=-" + std::to_string(kCacheKiB)) != kOk ||
      (!read_only && storage->Exec(sync) != kOk)) {
    *error = path + ": " + sqlite3_errmsg(db);
    return nullptr;
  }
  if (syncs && !read_only) storage->CheckpointAfterSync();
  return storage;
}

}  // namespace quorbis::eqdm
