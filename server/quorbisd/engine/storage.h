// What the engine needs of the place its records live: records by database
// address, key entries kept in key order, and set links in connection
// order, with transactions. One Storage is one connection to one database,
// used by one session's thread; the engine serialises writers itself.
//
// Every method returns an engine status: kOk, kNotFound (nothing there, or
// no further entry), or kStorageFailed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "status.h"

namespace quorbis::eqdm {

class SyncGroup;

struct KeyEntry {
  std::string key;       // encoded (key_codec.h)
  uint32_t address = 0;  // the record it belongs to
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Transactions. Begin starts one (taking the database's write lock),
  // Commit ends it: its changes are visible to other connections at once and
  // durable once WaitDurable has returned kOk. Rollback leaves nothing of it.
  // Savepoints nest inside a transaction or start one; names are the
  // engine's own (a few fixed ones: a backend may prepare them once). The
  // engine opens one only around a call that makes more than one change and
  // may fail between them; a new record's writes (all its checks made
  // first) run without one, and when one of them fails after another the
  // engine rolls the transaction back.
  // A write that fails leaves nothing of itself. Where the rest of the
  // transaction cannot be kept (SQLite after a full disk or an I/O error;
  // PostgreSQL after any failed write), the transaction is lost: every call
  // fails until Rollback, Commit included, and nothing is committed.
  virtual int16_t Begin() = 0;
  virtual int16_t Commit() = 0;
  virtual int16_t Rollback() = 0;
  // Returns once everything this connection has committed is durable. The
  // engine calls it after giving up the write turn, so that the commits of
  // other sessions made meanwhile can share one sync (group commit); a
  // backend whose Commit is durable already returns kOk at once.
  virtual int16_t WaitDurable() = 0;
  // Upkeep a writing connection owes after a durable commit, done once
  // everyone who waited for that commit has been answered (the SQLite
  // backend moves its WAL into the database here). The engine calls it
  // after WaitDurable, outside the write turn.
  virtual void Tidy() {}
  virtual int16_t Savepoint(const std::string& name) = 0;
  virtual int16_t Release(const std::string& name) = 0;
  virtual int16_t RollbackTo(const std::string& name) = 0;

  // Records.
  // The highest slot `file` has ever used (0 for none), and raising that
  // mark: a slot, once used, is not handed out again, so an old address
  // never names a newer record. Both are called only inside a transaction;
  // the mark may be kept in memory and written once, by Commit (a mark
  // raised inside a savepoint that is rolled back may stay raised).
  virtual int16_t HighestSlot(uint8_t file, uint32_t* slot) = 0;
  virtual int16_t MarkSlot(uint8_t file, uint32_t slot) = 0;
  virtual int16_t InsertRecord(uint32_t address, uint16_t type, const std::string& data) = 0;
  virtual int16_t UpdateRecord(uint32_t address, const std::string& data) = 0;
  virtual int16_t DeleteRecord(uint32_t address) = 0;
  virtual int16_t ReadRecord(uint32_t address, uint16_t* type, std::string* data) = 0;
  // The record of `type` with the nearest address after (`forward`) or
  // before `from`.
  virtual int16_t StepRecord(uint16_t type, uint32_t from, bool forward, uint32_t* address) = 0;
  virtual int16_t Clear() = 0;  // removes every record, key entry, link and slot mark

  // Key entries of one field, ordered by (key, address).
  virtual int16_t InsertKey(uint32_t field, const std::string& key, uint32_t address) = 0;
  virtual int16_t DeleteKey(uint32_t field, const std::string& key, uint32_t address) = 0;
  virtual int16_t HasKey(uint32_t field, const std::string& key, uint32_t address) = 0;
  // Whether any record other than `except` has this key.
  virtual int16_t KeyTaken(uint32_t field, const std::string& key, uint32_t except) = 0;
  virtual int16_t FirstKey(uint32_t field, KeyEntry* out) = 0;
  virtual int16_t LastKey(uint32_t field, KeyEntry* out) = 0;
  // The nearest entry after (or at, when `inclusive`) / before `from`.
  virtual int16_t NextKey(uint32_t field, const KeyEntry& from, bool inclusive, KeyEntry* out) = 0;
  virtual int16_t PrevKey(uint32_t field, const KeyEntry& from, bool inclusive, KeyEntry* out) = 0;
  // NextKey(field, from, true, out) for a lookup, whose record is usually
  // read next: a backend may read the record along with the entry and
  // answer a ReadRecord of that address from it while nothing has been
  // committed to the database since (by any connection).
  virtual int16_t SeekKey(uint32_t field, const KeyEntry& from, KeyEntry* out) {
    return NextKey(field, from, true, out);
  }

  // Set links: each member belongs to at most one owner per set.
  virtual int16_t Connect(uint16_t set, uint32_t owner, uint32_t member) = 0;  // appended last
  virtual int16_t Disconnect(uint16_t set, uint32_t member) = 0;
  virtual int16_t OwnerOf(uint16_t set, uint32_t member, uint32_t* owner) = 0;
  virtual int16_t FirstMember(uint16_t set, uint32_t owner, bool first, uint32_t* member) = 0;
  virtual int16_t StepMember(uint16_t set, uint32_t member, bool forward, uint32_t* next) = 0;
  virtual int16_t CountMembers(uint16_t set, uint32_t owner, uint32_t* count) = 0;
  virtual int16_t DisconnectMembers(uint16_t set, uint32_t owner) = 0;

  virtual int16_t Checkpoint() = 0;
  // The connection is to wait unused: it may give back memory it keeps
  // (caches) at the cost of reading again when it is next used.
  virtual void Idle() {}

  // Administration, outside any session's transaction. A storage that has
  // no such form answers kNotSupported.
  //
  // Writes one committed state of the whole database to the new file
  // `path`, in the form this storage opens (a copy that can take the
  // database's place); writers go on meanwhile. The copy is on the disk
  // when kOk returns. `*error` says what failed.
  virtual int16_t CopyTo(const std::string& path, std::string* error) {
    (void)path;
    *error = "this storage makes no copies of its own";
    return kNotSupported;
  }
  // The storage's own check of its files: each problem it finds appended to
  // `problems` (none: intact).
  virtual int16_t CheckFiles(std::vector<std::string>* problems) {
    (void)problems;
    return kNotSupported;
  }
  // Every record, key entry and set link, in address / (field, key,
  // address) / (set, owner, position) order; `visit` returning false
  // stops the walk. A read-only connection walks its one snapshot.
  using RecordVisitor = std::function<bool(uint32_t address, uint16_t type, const std::string& data)>;
  using KeyVisitor = std::function<bool(uint32_t field, const KeyEntry& entry)>;
  using LinkVisitor = std::function<bool(uint16_t set, uint32_t owner, uint32_t member)>;
  virtual int16_t ScanRecords(const RecordVisitor& visit) {
    (void)visit;
    return kNotSupported;
  }
  virtual int16_t ScanKeys(const KeyVisitor& visit) {
    (void)visit;
    return kNotSupported;
  }
  virtual int16_t ScanLinks(const LinkVisitor& visit) {
    (void)visit;
    return kNotSupported;
  }
  // The bytes the database takes and the records it holds.
  virtual int16_t Size(uint64_t* bytes, uint64_t* records) {
    (void)bytes;
    (void)records;
    return kNotSupported;
  }
};

// Opens the SQLite database file at `path`: WAL journal, each commit
// durable once WaitDurable returns. With `create`, the file and its tables are made
// when missing (the first connection of the process does this). Null with
// `*error` set when the file cannot be opened. A `read_only` connection
// needs the file to exist, sets nothing up and fails every write; it reads
// from one snapshot of what the file's writers committed, taken at its
// first read and ended by Rollback (a WAL reader, which never blocks them).
// With `syncs` (shared by the file's writing connections in this process),
// a commit is written without a sync and WaitDurable syncs it together with
// the others' (group commit); without, every Commit syncs before it returns.
// Sets SQLite up for a process whose threads each use their own connections:
// it keeps no count of its memory, which would take one mutex of the whole
// process at every allocation. Only the first use of SQLite in a process
// can set this, so every opener of SQLite files in the server calls it
// first (OpenSqliteStorage does); later calls do nothing.
void ConfigureSqlite();

std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path, plat::Clock& clock, bool create,
                                           std::string* error, bool read_only = false,
                                           SyncGroup* syncs = nullptr);

// Where a server keeps its databases: SQLite files under its database
// directory (the default), or one PostgreSQL database reached by a libpq
// connection string, holding one schema per catalog database.
struct StorageConfig {
  enum class Kind { kSqlite, kPostgres };
  Kind kind = Kind::kSqlite;
  std::string conninfo;  // kPostgres: libpq's conninfo, never with a password in it
  // A writer beside the server (the catalog module's pruning): its commits
  // are announced to the server's connections, whose read-ahead then drops
  // what it holds. The server's own writers need not: it counts them.
  bool announce_commits = false;
};

// The storage a connection string names: SQLite when it is empty.
inline StorageConfig StorageFromConnection(const std::string& conninfo) {
  StorageConfig c;
  if (!conninfo.empty()) {
    c.kind = StorageConfig::Kind::kPostgres;
    c.conninfo = conninfo;
  }
  return c;
}

// The version of the tables a PostgreSQL schema holds; a server refuses a
// schema of any other.
inline constexpr int kPostgresSchemaVersion = 1;

// The PostgreSQL schema that holds catalog database `name` (lower case).
std::string PostgresSchemaName(const std::string& name);

// Opens a connection to the PostgreSQL database of `conninfo` for the
// catalog database kept in `schema`: synchronous commit on, so a commit
// returns only after the server has it on its disk. With `create`, the
// schema and its tables are made when missing. `commits` (shared by every
// connection of the database in this process, may be null) counts the
// commits of its writers: what a connection has read ahead stays usable
// only while it is unchanged. A `read_only` connection fails every write
// and reads from one snapshot, taken at its first read and ended by
// Rollback. Null with `*error` set when the server cannot be reached.
// With `announce`, its commits are announced as StorageConfig says.
std::unique_ptr<Storage> OpenPostgresStorage(const std::string& conninfo, const std::string& schema,
                                             std::atomic<uint64_t>* commits, bool create, std::string* error,
                                             bool read_only = false, bool announce = false);

// Checks, before a server starts, that the PostgreSQL database can be
// reached and that every schema of `schemas` already there is of
// kPostgresSchemaVersion. False with `*error` set (a message for the
// administrator) otherwise.
bool CheckPostgresStorage(const std::string& conninfo, const std::vector<std::string>& schemas,
                          std::string* error);

// The one-server-per-catalog lock: a session-level advisory lock in the
// PostgreSQL database, held as long as the returned object lives. Null with
// `*error` set when another process holds it or the server cannot be
// reached.
class StorageLock {
 public:
  virtual ~StorageLock() = default;
};
std::unique_ptr<StorageLock> LockPostgresStorage(const std::string& conninfo, std::string* error);

// The round trips this process's PostgreSQL connections have made: each a
// batch of statements sent and its answers taken.
uint64_t PostgresRoundTrips();

// Refuses a conninfo that carries a password (those belong in a file of
// mode 0600 named by "passfile", or in ~/.pgpass) or names a password file
// that others may read. False with `*error` set.
bool CheckPostgresConninfo(const std::string& conninfo, std::string* error);

}  // namespace quorbis::eqdm
