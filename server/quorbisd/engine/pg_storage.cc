// Storage on PostgreSQL through libpq: one schema per catalog database.
//
// A storage call is a round trip here, so the connection works in libpq's
// pipeline mode: the writes of one engine call are sent without waiting,
// and their results are taken together at the next point that needs an
// answer (a read, the end of the change's savepoint, the commit). A failed
// write fails that point, and the change is rolled back whole.
//
// Walks read ahead: a key step fetches the next entries of the range in a
// batch, a member step the next members of the chain, each with their
// records. What was fetched answers later steps only while no writer of the
// database has committed since (the shared commit count; the engine's
// writers all live in this process) and this connection has written
// nothing; a read-only connection keeps it for its snapshot.
//
// Durability: synchronous_commit is on for every connection, so a commit
// returns only after PostgreSQL has flushed it.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "slot_marks.h"
#include "status.h"
#include "storage.h"

namespace quorbis::eqdm {
namespace {

constexpr unsigned kInt8Oid = 20;
constexpr unsigned kByteaOid = 17;
constexpr unsigned kTextOid = 25;
// The advisory lock of a server: two 32-bit halves, fixed for the product.
constexpr const char* kLockKey = "1364283970, 1";
// Read-ahead batches grow along a walk, from the first to the largest.
constexpr int kFirstBatch = 16;
constexpr int kLargestBatch = 512;
// Stretches of keys kept, and their entries in all.
constexpr size_t kMaxRuns = 64;
constexpr size_t kMaxRunEntries = 8192;
// Records kept from read-ahead; beyond this the cache starts afresh.
constexpr size_t kMaxCachedRecords = 8192;
std::atomic<uint64_t> round_trips{0};

// Writes sent before their results are taken in any case, so the server's
// replies never fill the socket while it waits for us to read.
constexpr size_t kMaxPending = 256;

std::string Quoted(const std::string& id) {
  std::string q = "\"";
  for (char c : id) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string ErrorText(PGconn* conn) {
  std::string text = conn ? PQerrorMessage(conn) : "out of memory";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The server's notices ("already exists, skipping") are no news to us;
// errors come with the results.
void IgnoreNotice(void*, const char*) {}

// A connection that says why it could not be made; null on failure.
PGconn* Connect(const std::string& conninfo, std::string* error) {
  if (!CheckPostgresConninfo(conninfo, error)) return nullptr;
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    *error = "cannot reach the PostgreSQL database: " + ErrorText(conn);
    PQfinish(conn);
    return nullptr;
  }
  PQsetNoticeProcessor(conn, &IgnoreNotice, nullptr);
  return conn;
}

// Runs plain SQL outside pipeline mode; false with `*error` set.
bool Run(PGconn* conn, const std::string& sql, std::string* error, PGresult** keep = nullptr) {
  PGresult* r = PQexec(conn, sql.c_str());
  ExecStatusType st = PQresultStatus(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    if (error) *error = ErrorText(conn);
    PQclear(r);
    return false;
  }
  if (keep)
    *keep = r;
  else
    PQclear(r);
  return true;
}

std::string Be64(int64_t v) {
  std::string s(8, '\0');
  uint64_t u = static_cast<uint64_t>(v);
  for (int i = 7; i >= 0; --i, u >>= 8) s[i] = static_cast<char>(u & 0xFF);
  return s;
}

int64_t GetInt(const PGresult* r, int row, int col) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col));
  if (PQgetlength(r, row, col) != 8) return 0;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
  return static_cast<int64_t>(u);
}

std::string GetBytes(const PGresult* r, int row, int col) {
  return std::string(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
}

// (key, address) order, the order of the keys index.
int Compare(const KeyEntry& a, const KeyEntry& b) {
  int c = a.key.compare(b.key);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.address < b.address ? -1 : a.address > b.address ? 1 : 0;
}

// One statement's parameters, all sent in binary.
struct Params {
  std::vector<std::string> values;
  std::vector<unsigned> types;
  Params& Int(int64_t v) {
    values.push_back(Be64(v));
    types.push_back(kInt8Oid);
    return *this;
  }
  Params& Bytes(const std::string& b) {
    values.push_back(b);
    types.push_back(kByteaOid);
    return *this;
  }
  Params& Text(const std::string& t) {
    values.push_back(t);
    types.push_back(kTextOid);
    return *this;
  }
};

// The statements, by number; the text names the schema's tables as %s.
enum Sql {
  kBegin, kCommit, kRollback, kReadOnlyBegin,
  kHighestSlot, kMarkSlot, kInsertRecord, kUpdateRecord, kDeleteRecord, kReadRecord,
  kStepRecordFwd, kStepRecordBack, kClearRecords, kClearKeys, kClearLinks, kClearSlots,
  kInsertKey, kDeleteKey, kHasKey, kKeyTaken, kKeysFirst, kKeysLast, kKeysAfter, kKeysFrom,
  kKeysBefore, kKeysUpTo,
  kConnect, kDisconnect, kOwnerOf, kMembersFirst, kMembersLast, kMembersAfter, kMembersBefore,
  kCountMembers, kDisconnectMembers, kScanRecords, kScanKeys, kScanLinks, kSize, kSqlCount
};

constexpr const char* kKeyColumns = "SELECT k.key, k.address, r.type, r.data FROM %s.keys k"
                                    " LEFT JOIN %s.records r ON r.address = k.address WHERE ";

struct SqlText {
  const char* text;
  int params;
};

std::string Expand(const std::string& text, const std::string& schema) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      out += schema;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string SqlOf(Sql which) {
  const std::string keys = kKeyColumns;
  const std::string members =
      "SELECT l.member, l.owner, r.type, r.data FROM %s.links l"
      " LEFT JOIN %s.records r ON r.address = l.member WHERE ";
  const std::string after =
      "WITH m AS (SELECT owner, position FROM %s.links WHERE set_id = $1 AND member = $2)"
      " SELECT l.member, l.owner, r.type, r.data FROM m JOIN %s.links l ON l.set_id = $1"
      " AND l.owner = m.owner AND l.position ";
  switch (which) {
    case kBegin: return "BEGIN";
    case kCommit: return "COMMIT";
    case kRollback: return "ROLLBACK";
    case kReadOnlyBegin: return "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
    case kHighestSlot:
      return "SELECT greatest(coalesce((SELECT last FROM %s.slots WHERE file = $1), 0),"
             " coalesce((SELECT max(address) FROM %s.records WHERE address >= $2 AND address < $3) - $2, 0))";
    case kMarkSlot:
      return "INSERT INTO %s.slots AS s(file, last) VALUES($1, $2)"
             " ON CONFLICT(file) DO UPDATE SET last = greatest(s.last, excluded.last)";
    case kInsertRecord: return "INSERT INTO %s.records(address, type, data) VALUES($1, $2, $3)";
    case kUpdateRecord: return "UPDATE %s.records SET data = $2 WHERE address = $1";
    case kDeleteRecord: return "DELETE FROM %s.records WHERE address = $1";
    case kReadRecord: return "SELECT type, data FROM %s.records WHERE address = $1";
    case kStepRecordFwd:
      return "SELECT address FROM %s.records WHERE type = $1 AND address > $2 ORDER BY type, address LIMIT 1";
    case kStepRecordBack:
      return "SELECT address FROM %s.records WHERE type = $1 AND address < $2"
             " ORDER BY type DESC, address DESC LIMIT 1";
    case kClearRecords: return "DELETE FROM %s.records";
    case kClearKeys: return "DELETE FROM %s.keys";
    case kClearLinks: return "DELETE FROM %s.links";
    case kClearSlots: return "DELETE FROM %s.slots";
    case kInsertKey: return "INSERT INTO %s.keys(field, key, address) VALUES($1, $2, $3)";
    case kDeleteKey: return "DELETE FROM %s.keys WHERE field = $1 AND key = $2 AND address = $3";
    case kHasKey: return "SELECT 1 FROM %s.keys WHERE field = $1 AND key = $2 AND address = $3";
    case kKeyTaken: return "SELECT 1 FROM %s.keys WHERE field = $1 AND key = $2 AND address <> $3 LIMIT 1";
    case kKeysFirst: return keys + "k.field = $1 ORDER BY k.field, k.key, k.address LIMIT $2";
    case kKeysLast:
      return keys + "k.field = $1 ORDER BY k.field DESC, k.key DESC, k.address DESC LIMIT $2";
    case kKeysAfter:
      return keys + "k.field = $1 AND (k.field, k.key, k.address) > ($1, $2, $3)"
                    " ORDER BY k.field, k.key, k.address LIMIT $4";
    case kKeysFrom:
      return keys + "k.field = $1 AND (k.field, k.key, k.address) >= ($1, $2, $3)"
                    " ORDER BY k.field, k.key, k.address LIMIT $4";
    case kKeysBefore:
      return keys + "k.field = $1 AND (k.field, k.key, k.address) < ($1, $2, $3)"
                    " ORDER BY k.field DESC, k.key DESC, k.address DESC LIMIT $4";
    case kKeysUpTo:
      return keys + "k.field = $1 AND (k.field, k.key, k.address) <= ($1, $2, $3)"
                    " ORDER BY k.field DESC, k.key DESC, k.address DESC LIMIT $4";
    case kConnect:
      return "INSERT INTO %s.links(set_id, owner, position, member) SELECT $1, $2,"
             " coalesce(max(position), 0) + 1, $3 FROM %s.links WHERE set_id = $1 AND owner = $2";
    case kDisconnect: return "DELETE FROM %s.links WHERE set_id = $1 AND member = $2";
    case kOwnerOf: return "SELECT owner FROM %s.links WHERE set_id = $1 AND member = $2";
    case kMembersFirst:
      return members + "l.set_id = $1 AND l.owner = $2 ORDER BY l.set_id, l.owner, l.position LIMIT $3";
    case kMembersLast:
      return members +
             "l.set_id = $1 AND l.owner = $2 ORDER BY l.set_id DESC, l.owner DESC, l.position DESC LIMIT $3";
    case kMembersAfter:
      return after + "> m.position LEFT JOIN %s.records r ON r.address = l.member ORDER BY l.position LIMIT $3";
    case kMembersBefore:
      return after +
             "< m.position LEFT JOIN %s.records r ON r.address = l.member ORDER BY l.position DESC LIMIT $3";
    case kCountMembers: return "SELECT count(*)::bigint FROM %s.links WHERE set_id = $1 AND owner = $2";
    case kDisconnectMembers: return "DELETE FROM %s.links WHERE set_id = $1 AND owner = $2";
    case kScanRecords:
      return "SELECT address, type, data FROM %s.records WHERE address > $1 ORDER BY address LIMIT $2";
    case kScanKeys:
      return "SELECT field, key, address FROM %s.keys WHERE (field, key, address) > ($1, $2, $3)"
             " ORDER BY field, key, address LIMIT $4";
    case kScanLinks:
      return "SELECT set_id, owner, position, member FROM %s.links WHERE (set_id, owner, position) > ($1, $2, $3)"
             " ORDER BY set_id, owner, position LIMIT $4";
    case kSize:
      return "SELECT (SELECT coalesce(sum(pg_total_relation_size(c.oid)), 0) FROM pg_class c"
             " JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1"
             " AND c.relkind = 'r')::bigint, (SELECT count(*) FROM %s.records)::bigint";
    case kSqlCount: break;
  }
  return "";
}

std::string CreateSql(const std::string& s) {
  return "CREATE SCHEMA IF NOT EXISTS " + s + ";" +
         "CREATE TABLE IF NOT EXISTS " + s + ".meta(name text PRIMARY KEY, value text NOT NULL);" +
         "INSERT INTO " + s + ".meta VALUES('version', '" + std::to_string(kPostgresSchemaVersion) +
         "') ON CONFLICT(name) DO NOTHING;" +
         "CREATE TABLE IF NOT EXISTS " + s +
         ".records(address bigint PRIMARY KEY, type bigint NOT NULL, data bytea NOT NULL);" +
         "CREATE INDEX IF NOT EXISTS records_by_type ON " + s + ".records(type, address);" +
         "CREATE TABLE IF NOT EXISTS " + s +
         ".keys(field bigint NOT NULL, key bytea NOT NULL, address bigint NOT NULL,"
         " PRIMARY KEY(field, key, address));" +
         "CREATE TABLE IF NOT EXISTS " + s +
         ".links(set_id bigint NOT NULL, owner bigint NOT NULL, position bigint NOT NULL,"
         " member bigint NOT NULL, PRIMARY KEY(set_id, owner, position));" +
         "CREATE UNIQUE INDEX IF NOT EXISTS links_by_member ON " + s + ".links(set_id, member);" +
         "CREATE TABLE IF NOT EXISTS " + s + ".slots(file bigint PRIMARY KEY, last bigint NOT NULL);";
}

// The version a schema holds: 0 when there is no such schema, -1 when it
// cannot be told (no meta table, or the query failed).
int SchemaVersion(PGconn* conn, const std::string& schema, std::string* error) {
  std::string sql = "SELECT (SELECT count(*) FROM pg_namespace WHERE nspname = $1)::text,"
                    " (SELECT count(*) FROM pg_tables WHERE schemaname = $1 AND tablename = 'meta')::text";
  const char* values[1] = {schema.c_str()};
  PGresult* r = PQexecParams(conn, sql.c_str(), 1, nullptr, values, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    *error = ErrorText(conn);
    PQclear(r);
    return -1;
  }
  bool exists = std::string(PQgetvalue(r, 0, 0)) != "0";
  bool has_meta = std::string(PQgetvalue(r, 0, 1)) != "0";
  PQclear(r);
  if (!exists) return 0;
  if (!has_meta) return -1;
  PGresult* v = nullptr;
  if (!Run(conn, "SELECT value FROM " + Quoted(schema) + ".meta WHERE name = 'version'", error, &v)) return -1;
  int version = PQntuples(v) == 1 ? std::atoi(PQgetvalue(v, 0, 0)) : -1;
  PQclear(v);
  return version;
}

struct CachedRecord {
  uint16_t type = 0;
  std::string data;
};

// Key entries read ahead: every entry of `field` between the bounds, in
// order. An open bound is the end of the index.
struct KeyRun {
  bool valid = false;
  uint32_t field = 0;
  bool lo_open = false, lo_inclusive = false;
  KeyEntry lo;
  bool hi_open = false, hi_inclusive = false;
  KeyEntry hi;
  std::vector<KeyEntry> entries;
  int batch = kFirstBatch;
};

// Members read ahead: a stretch of one owner's chain, in order. `head` and
// `tail` say the stretch reaches the chain's first and last member.
struct MemberRun {
  bool valid = false;
  uint16_t set = 0;
  uint32_t owner = 0;
  bool head = false, tail = false;
  std::vector<uint32_t> members;
  size_t last = 0;  // where the last member handed out is
  int batch = kFirstBatch;
};

// A statement sent whose result is still to be taken.
struct Pending {
  PGresult** keep = nullptr;  // a read's result, handed to the caller
  bool counted = false;       // a write whose affected rows are asked for
  int prepares = -1;          // the statement this prepares
};

class PgStorage final : public Storage {
 public:
  PgStorage(PGconn* conn, std::string conninfo, std::string schema, std::atomic<uint64_t>* commits, bool read_only,
            bool announce)
      : conn_(conn), conninfo_(std::move(conninfo)), schema_name_(schema), schema_(Quoted(schema)),
        channel_(Quoted(schema)),
        commits_(commits), read_only_(read_only), announce_(announce), prepared_(kSqlCount, false) {}
  ~PgStorage() override { PQfinish(conn_); }

  // Session settings, then pipeline mode. False when the connection is not
  // usable.
  bool SetUp(std::string* error) {
    if (!Run(conn_, "SET synchronous_commit = on", error) ||
        !Run(conn_, "SET default_transaction_isolation = 'read committed'", error))
      return false;
    // Writers beside the server announce their commits on the schema's
    // channel; a reader of the server hears them (a read-only reader has
    // its snapshot instead).
    if (!read_only_ && !announce_ && !Run(conn_, "LISTEN " + channel_, error)) return false;
    backend_ = PQbackendPID(conn_);
    if (PQenterPipelineMode(conn_) != 1) {
      *error = ErrorText(conn_);
      return false;
    }
    return true;
  }

  bool Create(std::string* error) {
    std::string sql = CreateSql(schema_);
    // Made in one transaction (a simple query is one), so a half-made
    // schema is never left.
    return Run(conn_, "BEGIN;" + sql + "COMMIT;", error);
  }

  // ---- Transactions.

  int16_t Begin() override {
    if (read_only_) return kStorageFailed;
    if (!Usable()) return kStorageFailed;
    fresh_.clear();
    // The slot marks known at this connection's last commit hold while no
    // other writer of the server has committed since.
    if (!commits_ || commits_->load(std::memory_order_acquire) != slots_commits_) marks_.ForgetKnown();
    marks_.ClearRaised();
    in_transaction_ = true;
    return Send(kBegin, Params());
  }

  int16_t Commit() override {
    if (!in_transaction_) return kOk;
    in_transaction_ = false;
    // The slot marks raised meanwhile, written once.
    for (const auto& [file, slot] : marks_.raised()) Send(kMarkSlot, Params().Int(file).Int(slot));
    marks_.ClearRaised();
    if (announce_) SendText("NOTIFY " + channel_);
    Send(kCommit, Params());
    int16_t rc = Sync();
    fresh_.clear();
    if (rc != kOk) {
      EndFailedTransaction();
      marks_.ForgetKnown();
    }
    // Others' read-ahead may hold what this transaction changed. Ours
    // holds it too (writes keep it up to date) and stays valid when no
    // other writer committed since it was read.
    if (commits_) {
      const uint64_t before = commits_->fetch_add(1, std::memory_order_acq_rel);
      slots_commits_ = before + 1;
      if (rc == kOk && before == seen_commits_ && !foreign_commit_)
        seen_commits_ = before + 1;
      else
        ClearCaches();
    } else {
      ClearCaches();
    }
    return rc;
  }

  int16_t Rollback() override {
    ClearCaches();
    if (read_only_) {
      if (!snapshot_) return kOk;
      snapshot_ = false;
      Send(kRollback, Params());
      return Sync();
    }
    if (!in_transaction_) return kOk;
    in_transaction_ = false;
    marks_.Forget();
    fresh_.clear();
    Send(kRollback, Params());
    int16_t rc = Sync();
    if (rc != kOk) EndFailedTransaction();
    return rc;
  }

  int16_t Savepoint(const std::string& name) override {
    if (read_only_) return kStorageFailed;
    if (!in_transaction_) {
      if (Begin() != kOk) return kStorageFailed;
    }
    return SendText("SAVEPOINT " + name);
  }

  // Queued with the change's writes: inside a transaction nothing waits
  // for them. Should one fail, the transaction can only be rolled back: the
  // next call that needs an answer fails, and so does the commit.
  int16_t Release(const std::string& name) override {
    if (!in_transaction_) return kStorageFailed;
    return SendText("RELEASE " + name);
  }

  int16_t RollbackTo(const std::string& name) override {
    if (!in_transaction_) return kStorageFailed;
    ClearCaches();
    Sync();  // what went before may have failed; the savepoint undoes it
    SendText("ROLLBACK TO " + name);
    return Sync();
  }

  // ---- Records.

  int16_t HighestSlot(uint8_t file, uint32_t* slot) override {
    if (marks_.Known(file, slot)) return kOk;
    int64_t low = static_cast<int64_t>(file) << 24;
    PGresult* r = Query(kHighestSlot, Params().Int(file).Int(low).Int(low + (1 << 24)));
    if (!r) return kStorageFailed;
    *slot = marks_.Learn(file, static_cast<uint32_t>(GetInt(r, 0, 0)));
    PQclear(r);
    return kOk;
  }

  // Kept in memory and written at the commit.
  int16_t MarkSlot(uint8_t file, uint32_t slot) override {
    if (read_only_) return kStorageFailed;
    marks_.Raise(file, slot);
    return kOk;
  }

  // Writes keep what was read ahead up to date instead of dropping it: the
  // engine reads back what it has just written.
  int16_t InsertRecord(uint32_t address, uint16_t type, const std::string& data) override {
    int16_t rc = Write(kInsertRecord, Params().Int(address).Int(type).Bytes(data));
    if (rc == kOk) {
      records_[address] = {type, data};
      fresh_.insert(address);
    }
    return rc;
  }

  int16_t UpdateRecord(uint32_t address, const std::string& data) override {
    int16_t rc = WriteCounted(kUpdateRecord, Params().Int(address).Bytes(data));
    auto it = records_.find(address);
    if (it != records_.end()) {
      if (rc == kOk)
        it->second.data = data;
      else
        records_.erase(it);
    }
    return rc;
  }

  int16_t DeleteRecord(uint32_t address) override {
    records_.erase(address);
    fresh_.erase(address);
    return WriteCounted(kDeleteRecord, Params().Int(address));
  }

  int16_t ReadRecord(uint32_t address, uint16_t* type, std::string* data) override {
    if (CachesValid()) {
      auto it = records_.find(address);
      if (it != records_.end()) {
        if (type) *type = it->second.type;
        if (data) *data = it->second.data;
        return kOk;
      }
    }
    PGresult* r = Query(kReadRecord, Params().Int(address));
    if (!r) return kStorageFailed;
    int16_t rc = kNotFound;
    if (PQntuples(r) > 0) {
      if (type) *type = static_cast<uint16_t>(GetInt(r, 0, 0));
      if (data) *data = GetBytes(r, 0, 1);
      rc = kOk;
    }
    PQclear(r);
    return rc;
  }

  int16_t StepRecord(uint16_t type, uint32_t from, bool forward, uint32_t* address) override {
    PGresult* r = Query(forward ? kStepRecordFwd : kStepRecordBack, Params().Int(type).Int(from));
    return OneInt(r, address);
  }

  int16_t Clear() override {
    marks_.Forget();
    ClearCaches();
    fresh_.clear();
    if (int16_t rc = Write(kClearLinks, Params()); rc != kOk) return rc;
    if (int16_t rc = Write(kClearKeys, Params()); rc != kOk) return rc;
    if (int16_t rc = Write(kClearRecords, Params()); rc != kOk) return rc;
    return Write(kClearSlots, Params());
  }

  // ---- Keys.

  int16_t InsertKey(uint32_t field, const std::string& key, uint32_t address) override {
    DropRuns(field);
    return Write(kInsertKey, Params().Int(field).Bytes(key).Int(address));
  }

  int16_t DeleteKey(uint32_t field, const std::string& key, uint32_t address) override {
    DropRuns(field);
    return WriteCounted(kDeleteKey, Params().Int(field).Bytes(key).Int(address));
  }

  int16_t HasKey(uint32_t field, const std::string& key, uint32_t address) override {
    KeyEntry e{key, address};
    if (CachesValid()) {
      for (const KeyRun& run : runs_) {
        if (run.field != field || !Covers(run, e)) continue;
        return std::binary_search(run.entries.begin(), run.entries.end(), e,
                                  [](const KeyEntry& a, const KeyEntry& b) { return Compare(a, b) < 0; })
                   ? kOk
                   : kNotFound;
      }
    }
    return Exists(Query(kHasKey, Params().Int(field).Bytes(key).Int(address)));
  }

  int16_t KeyTaken(uint32_t field, const std::string& key, uint32_t except) override {
    // A find of the key just before (a value looked up, then stored) has
    // read every entry of it ahead when its run reaches past the key.
    const bool valid = CachesValid();
    for (const KeyRun& run : runs_) {
      if (!valid || run.field != field) continue;
      const KeyEntry first{key, 0};
      const int lo = run.lo_open ? -1 : Compare(run.lo, first);
      const bool from_start = lo < 0 || (lo == 0 && run.lo_inclusive);
      const bool past = run.hi_open || run.hi.key > key;
      if (from_start && past) {
        for (const KeyEntry& e : run.entries)
          if (e.key == key && e.address != except) return kOk;
        return kNotFound;
      }
    }
    return Exists(Query(kKeyTaken, Params().Int(field).Bytes(key).Int(except)));
  }

  int16_t FirstKey(uint32_t field, KeyEntry* out) override {
    return FetchKeys(field, nullptr, true, true, out);
  }
  int16_t LastKey(uint32_t field, KeyEntry* out) override { return FetchKeys(field, nullptr, false, true, out); }

  int16_t NextKey(uint32_t field, const KeyEntry& from, bool inclusive, KeyEntry* out) override {
    for (size_t r = CachesValid() ? runs_.size() : 0; r-- > 0;) {
      const KeyRun& run = runs_[r];
      if (run.field != field) continue;
      // The run answers when it starts at or before `from`.
      int c = run.lo_open ? -1 : Compare(run.lo, from);
      if (!(c < 0 || (c == 0 && (run.lo_inclusive || !inclusive)))) continue;
      // The first entry after (or at) `from`: the entries are in order.
      auto it = std::partition_point(run.entries.begin(), run.entries.end(), [&](const KeyEntry& e) {
        int d = Compare(e, from);
        return d < 0 || (d == 0 && !inclusive);
      });
      if (it != run.entries.end()) {
        *out = *it;
        return kOk;
      }
      if (run.hi_open) return kNotFound;
      // Stepping past the run's end: a walk, so the next batch is larger.
      return FetchKeys(field, &from, true, inclusive, out, Grow(run.batch));
    }
    return FetchKeys(field, &from, true, inclusive, out);
  }

  int16_t PrevKey(uint32_t field, const KeyEntry& from, bool inclusive, KeyEntry* out) override {
    for (size_t r = CachesValid() ? runs_.size() : 0; r-- > 0;) {
      const KeyRun& run = runs_[r];
      if (run.field != field) continue;
      int c = run.hi_open ? 1 : Compare(run.hi, from);
      if (!(c > 0 || (c == 0 && (run.hi_inclusive || !inclusive)))) continue;
      // The last entry before (or at) `from`.
      auto after = std::partition_point(run.entries.begin(), run.entries.end(), [&](const KeyEntry& e) {
        int d = Compare(e, from);
        return d < 0 || (d == 0 && inclusive);
      });
      auto it = std::make_reverse_iterator(after);
      if (it != run.entries.rend()) {
        *out = *it;
        return kOk;
      }
      if (run.lo_open) return kNotFound;
      return FetchKeys(field, &from, false, inclusive, out, Grow(run.batch));
    }
    return FetchKeys(field, &from, false, inclusive, out);
  }

  // ---- Sets.

  int16_t Connect(uint16_t set, uint32_t owner, uint32_t member) override {
    if (members_.set == set) members_.valid = false;
    fresh_.erase(member);
    return Write(kConnect, Params().Int(set).Int(owner).Int(member));
  }

  int16_t Disconnect(uint16_t set, uint32_t member) override {
    if (members_.set == set) members_.valid = false;
    return WriteCounted(kDisconnect, Params().Int(set).Int(member));
  }

  int16_t OwnerOf(uint16_t set, uint32_t member, uint32_t* owner) override {
    // A record this transaction made and has not connected yet has no
    // owner in any set (its address was never used before).
    if (fresh_.count(member)) return kNotFound;
    if (CachesValid() && members_.valid && members_.set == set &&
        std::find(members_.members.begin(), members_.members.end(), member) != members_.members.end()) {
      *owner = members_.owner;
      return kOk;
    }
    return OneInt(Query(kOwnerOf, Params().Int(set).Int(member)), owner);
  }

  int16_t FirstMember(uint16_t set, uint32_t owner, bool first, uint32_t* member) override {
    if (CachesValid() && members_.valid && members_.set == set && members_.owner == owner &&
        (first ? members_.head : members_.tail)) {
      if (members_.members.empty()) return kNotFound;
      *member = first ? members_.members.front() : members_.members.back();
      return kOk;
    }
    StartFetch();
    PGresult* r = Query(first ? kMembersFirst : kMembersLast, Params().Int(set).Int(owner).Int(kFirstBatch));
    if (!r) return kStorageFailed;
    MemberRun run;
    run.valid = true;
    run.set = set;
    run.owner = owner;
    run.batch = kFirstBatch;
    const int n = PQntuples(r);
    for (int i = 0; i < n; ++i) run.members.push_back(TakeMember(r, i));
    PQclear(r);
    if (!first) std::reverse(run.members.begin(), run.members.end());
    // The whole chain when the batch was not full.
    run.head = first || n < kFirstBatch;
    run.tail = !first || n < kFirstBatch;
    members_ = std::move(run);
    if (n == 0) return kNotFound;
    members_.last = first ? 0 : members_.members.size() - 1;
    *member = members_.members[members_.last];
    return kOk;
  }

  int16_t StepMember(uint16_t set, uint32_t member, bool forward, uint32_t* next) override {
    int batch = kFirstBatch;
    if (CachesValid() && members_.valid && members_.set == set) {
      auto& m = members_.members;
      // A walk asks for the member it was given last: look there first.
      size_t i = members_.last < m.size() && m[members_.last] == member
                     ? members_.last
                     : static_cast<size_t>(std::find(m.begin(), m.end(), member) - m.begin());
      if (i < m.size()) {
        members_.last = forward ? i + 1 : (i > 0 ? i - 1 : 0);
        if (forward && i + 1 < m.size()) {
          *next = m[i + 1];
          return kOk;
        }
        if (!forward && i > 0) {
          *next = m[i - 1];
          return kOk;
        }
        if (forward ? members_.tail : members_.head) return kNotFound;
        batch = Grow(members_.batch);
      }
    }
    StartFetch();
    PGresult* r = Query(forward ? kMembersAfter : kMembersBefore, Params().Int(set).Int(member).Int(batch));
    if (!r) return kStorageFailed;
    const int n = PQntuples(r);
    MemberRun run;
    run.valid = n > 0;
    run.set = set;
    run.batch = batch;
    if (n > 0) run.owner = static_cast<uint32_t>(GetInt(r, 0, 1));
    run.members.push_back(member);
    for (int i = 0; i < n; ++i) run.members.push_back(TakeMember(r, i));
    PQclear(r);
    if (!forward) std::reverse(run.members.begin(), run.members.end());
    run.head = !forward && n < batch;
    run.tail = forward && n < batch;
    if (n == 0) return kNotFound;
    run.last = forward ? 1 : run.members.size() - 2;
    members_ = std::move(run);
    *next = members_.members[members_.last];
    return kOk;
  }

  int16_t CountMembers(uint16_t set, uint32_t owner, uint32_t* count) override {
    return OneInt(Query(kCountMembers, Params().Int(set).Int(owner)), count);
  }

  int16_t DisconnectMembers(uint16_t set, uint32_t owner) override {
    if (members_.set == set) members_.valid = false;
    return Write(kDisconnectMembers, Params().Int(set).Int(owner));
  }

  int16_t Checkpoint() override { return kOk; }  // PostgreSQL checkpoints by itself

  // A commit here returns once PostgreSQL has flushed it (synchronous
  // commit), so there is nothing left to wait for.
  int16_t WaitDurable() override { return kOk; }

  // ---- Administration.

  int16_t CopyTo(const std::string& path, std::string* error) override {
    (void)path;
    *error = "a database on PostgreSQL is backed up with PostgreSQL's own tools (pg_dump, pg_basebackup)";
    return kNotSupported;
  }

  // Walks go in batches by the table's key, each batch one round trip.
  int16_t ScanRecords(const RecordVisitor& visit) override {
    int64_t after = -1;
    for (;;) {
      PGresult* r = Query(kScanRecords, Params().Int(after).Int(kLargestBatch));
      if (!r) return kStorageFailed;
      const int n = PQntuples(r);
      for (int i = 0; i < n; ++i) {
        after = GetInt(r, i, 0);
        if (!visit(static_cast<uint32_t>(after), static_cast<uint16_t>(GetInt(r, i, 1)), GetBytes(r, i, 2))) {
          PQclear(r);
          return kOk;
        }
      }
      PQclear(r);
      if (n < kLargestBatch) return kOk;
    }
  }

  int16_t ScanKeys(const KeyVisitor& visit) override {
    KeyEntry after{"", 0};
    int64_t field = -1;
    for (;;) {
      PGresult* r = Query(kScanKeys, Params().Int(field).Bytes(after.key).Int(after.address).Int(kLargestBatch));
      if (!r) return kStorageFailed;
      const int n = PQntuples(r);
      for (int i = 0; i < n; ++i) {
        field = GetInt(r, i, 0);
        after = KeyEntry{GetBytes(r, i, 1), static_cast<uint32_t>(GetInt(r, i, 2))};
        if (!visit(static_cast<uint32_t>(field), after)) {
          PQclear(r);
          return kOk;
        }
      }
      PQclear(r);
      if (n < kLargestBatch) return kOk;
    }
  }

  int16_t ScanLinks(const LinkVisitor& visit) override {
    int64_t set = -1, owner = 0, position = 0;
    for (;;) {
      PGresult* r = Query(kScanLinks, Params().Int(set).Int(owner).Int(position).Int(kLargestBatch));
      if (!r) return kStorageFailed;
      const int n = PQntuples(r);
      for (int i = 0; i < n; ++i) {
        set = GetInt(r, i, 0);
        owner = GetInt(r, i, 1);
        position = GetInt(r, i, 2);
        if (!visit(static_cast<uint16_t>(set), static_cast<uint32_t>(owner), static_cast<uint32_t>(GetInt(r, i, 3)))) {
          PQclear(r);
          return kOk;
        }
      }
      PQclear(r);
      if (n < kLargestBatch) return kOk;
    }
  }

  int16_t Size(uint64_t* bytes, uint64_t* records) override {
    PGresult* r = Query(kSize, Params().Text(schema_name_));
    if (!r) return kStorageFailed;
    *bytes = static_cast<uint64_t>(GetInt(r, 0, 0));
    *records = static_cast<uint64_t>(GetInt(r, 0, 1));
    PQclear(r);
    return kOk;
  }

 private:
  static int Grow(int batch) { return std::min(batch * 2, kLargestBatch); }

  // A connection lost outside a transaction (the server restarted) is made
  // again; inside one, the transaction is lost and fails.
  bool Usable() {
    if (PQstatus(conn_) == CONNECTION_OK) return true;
    if (in_transaction_ || snapshot_) return false;
    pending_.clear();
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) return false;
    std::fill(prepared_.begin(), prepared_.end(), false);
    std::string error;
    return SetUp(&error);
  }

  bool CachesValid() {
    if (read_only_) return true;
    // Announcements of writers beside the server have come in by now if
    // their commits returned; reading them costs no round trip.
    if (PQconsumeInput(conn_) == 1) {
      while (PGnotify* n = PQnotifies(conn_)) {
        if (n->be_pid != backend_) foreign_commit_ = true;
        PQfreemem(n);
      }
    }
    if (foreign_commit_) return false;
    return !commits_ || commits_->load(std::memory_order_acquire) == seen_commits_;
  }

  void DropRuns(uint32_t field) {
    for (size_t r = runs_.size(); r-- > 0;) {
      if (runs_[r].field != field) continue;
      run_entries_ -= runs_[r].entries.size();
      runs_.erase(runs_.begin() + static_cast<long>(r));
    }
  }

  void ClearCaches() {
    runs_.clear();
    run_entries_ = 0;
    members_.valid = false;
    records_.clear();
  }

  // Readies the caches for what a fetch is about to bring.
  void StartFetch() {
    if (!CachesValid() || records_.size() > kMaxCachedRecords) {
      ClearCaches();
      foreign_commit_ = false;
      if (commits_) seen_commits_ = commits_->load(std::memory_order_acquire);
    }
  }

  uint32_t TakeMember(PGresult* r, int i) {
    uint32_t member = static_cast<uint32_t>(GetInt(r, i, 0));
    if (!PQgetisnull(r, i, 2)) records_[member] = {static_cast<uint16_t>(GetInt(r, i, 2)), GetBytes(r, i, 3)};
    return member;
  }

  static bool Covers(const KeyRun& run, const KeyEntry& e) {
    int lo = run.lo_open ? -1 : Compare(run.lo, e);
    int hi = run.hi_open ? 1 : Compare(run.hi, e);
    return (lo < 0 || (lo == 0 && run.lo_inclusive)) && (hi > 0 || (hi == 0 && run.hi_inclusive));
  }

  // Fetches a batch of `field`'s entries from `from` (null: from the end
  // the direction starts at) and answers with the first.
  int16_t FetchKeys(uint32_t field, const KeyEntry* from, bool forward, bool inclusive, KeyEntry* out,
                    int batch = kFirstBatch) {
    Params p;
    p.Int(field);
    Sql sql;
    if (!from) {
      sql = forward ? kKeysFirst : kKeysLast;
    } else {
      p.Bytes(from->key).Int(from->address);
      sql = forward ? (inclusive ? kKeysFrom : kKeysAfter) : (inclusive ? kKeysUpTo : kKeysBefore);
    }
    p.Int(batch);
    StartFetch();
    PGresult* r = Query(sql, p);
    if (!r) return kStorageFailed;
    const int n = PQntuples(r);
    KeyRun run;
    run.valid = true;
    run.field = field;
    run.batch = batch;
    for (int i = 0; i < n; ++i) {
      KeyEntry e{GetBytes(r, i, 0), static_cast<uint32_t>(GetInt(r, i, 1))};
      if (!PQgetisnull(r, i, 2)) records_[e.address] = {static_cast<uint16_t>(GetInt(r, i, 2)), GetBytes(r, i, 3)};
      run.entries.push_back(std::move(e));
    }
    PQclear(r);
    const bool full = n == batch;
    // The start of the run is `from`; its far end the last entry fetched,
    // or the end of the index when the batch was not full.
    if (forward) {
      run.lo_open = !from;
      if (from) run.lo = *from;
      run.lo_inclusive = inclusive;
      run.hi_open = !full;
      if (full) run.hi = run.entries.back();
      run.hi_inclusive = true;
    } else {
      std::reverse(run.entries.begin(), run.entries.end());
      run.hi_open = !from;
      if (from) run.hi = *from;
      run.hi_inclusive = inclusive;
      run.lo_open = !full;
      if (full) run.lo = run.entries.front();
      run.lo_inclusive = true;
    }
    // Runs are kept while there is room, the oldest given up first.
    run_entries_ += run.entries.size();
    runs_.push_back(std::move(run));
    while (runs_.size() > kMaxRuns || (run_entries_ > kMaxRunEntries && runs_.size() > 1)) {
      run_entries_ -= runs_.front().entries.size();
      runs_.erase(runs_.begin());
    }
    if (n == 0) return kNotFound;
    *out = forward ? runs_.back().entries.front() : runs_.back().entries.back();
    return kOk;
  }

  // Queues a statement; its result is taken at the next Sync.
  int16_t Send(Sql which, const Params& p, Pending pending = {}) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      broken_ = true;
      return kStorageFailed;
    }
    if (!prepared_[which]) {
      std::string text = Expand(SqlOf(which), schema_);
      std::string name = "q" + std::to_string(which);
      if (PQsendPrepare(conn_, name.c_str(), text.c_str(), static_cast<int>(p.types.size()),
                        p.types.empty() ? nullptr : p.types.data()) != 1) {
        broken_ = true;
        return kStorageFailed;
      }
      pending_.push_back(Pending{nullptr, false, which});
      prepared_[which] = true;
    }
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const std::string& v : p.values) {
      values.push_back(v.data());
      lengths.push_back(static_cast<int>(v.size()));
      formats.push_back(1);
    }
    std::string name = "q" + std::to_string(which);
    if (PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), lengths.data(),
                            formats.data(), 1) != 1) {
      broken_ = true;
      return kStorageFailed;
    }
    pending.prepares = -1;
    pending_.push_back(pending);
    if (pending_.size() >= kMaxPending && !pending.keep && !pending.counted) return Sync();
    return kOk;
  }

  // A statement of our own making (savepoint names are the engine's).
  int16_t SendText(const std::string& sql) {
    if (PQstatus(conn_) != CONNECTION_OK ||
        PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) != 1) {
      broken_ = true;
      return kStorageFailed;
    }
    pending_.push_back({});
    return kOk;
  }

  // Sends what is queued and takes every result: kOk when all succeeded.
  int16_t Sync() {
    if (broken_ || PQstatus(conn_) != CONNECTION_OK) {
      broken_ = false;
      for (Pending& p : pending_)
        if (p.keep) *p.keep = nullptr;
      pending_.clear();
      return kStorageFailed;
    }
    if (pending_.empty()) return kOk;
    if (PQpipelineSync(conn_) != 1) {
      pending_.clear();
      return kStorageFailed;
    }
    round_trips.fetch_add(1, std::memory_order_relaxed);
    bool ok = true;
    while (!pending_.empty()) {
      Pending p = pending_.front();
      pending_.pop_front();
      PGresult* r = PQgetResult(conn_);
      if (!r) {  // the connection failed
        ok = false;
        if (p.keep) *p.keep = nullptr;
        for (Pending& rest : pending_)
          if (rest.keep) *rest.keep = nullptr;
        pending_.clear();
        return kStorageFailed;
      }
      ExecStatusType st = PQresultStatus(r);
      const bool good = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
      if (!good) ok = false;
      // A prepare skipped by an earlier failure is made again next time.
      if (!good && p.prepares >= 0) prepared_[p.prepares] = false;
      if (p.keep) {
        *p.keep = good ? r : nullptr;
        if (!good) PQclear(r);
      } else {
        if (p.counted && good) counted_ = std::atoi(PQcmdTuples(r));
        PQclear(r);
      }
      // Each statement's results end with a null.
      while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    }
    PGresult* s = PQgetResult(conn_);
    const bool synced = s && PQresultStatus(s) == PGRES_PIPELINE_SYNC;
    PQclear(s);
    if (!synced) return kStorageFailed;
    return ok ? kOk : kStorageFailed;
  }

  // After a failure the server keeps an aborted transaction until it is
  // ended.
  void EndFailedTransaction() {
    in_transaction_ = false;
    if (PQstatus(conn_) != CONNECTION_OK) return;
    if (PQtransactionStatus(conn_) == PQTRANS_INERROR || PQtransactionStatus(conn_) == PQTRANS_INTRANS) {
      Send(kRollback, Params());
      Sync();
    }
  }

  // A write whose result only says that it worked: queued.
  int16_t Write(Sql which, const Params& p) {
    if (read_only_) return kStorageFailed;
    return Send(which, p);
  }

  // A write that tells whether it found its row: taken now (with whatever
  // is queued before it, in the same round trip).
  int16_t WriteCounted(Sql which, const Params& p) {
    if (read_only_) return kStorageFailed;
    counted_ = -1;
    if (Send(which, p, Pending{nullptr, true}) != kOk) return kStorageFailed;
    if (Sync() != kOk) return kStorageFailed;
    return counted_ > 0 ? kOk : kNotFound;
  }

  // Runs a read (after whatever is queued); its result or null.
  PGresult* Query(Sql which, const Params& p) {
    if (!in_transaction_ && !Usable()) return nullptr;
    if (read_only_ && !snapshot_) {
      if (Send(kReadOnlyBegin, Params()) != kOk) return nullptr;
      snapshot_ = true;
    }
    PGresult* result = nullptr;
    if (Send(which, p, Pending{&result, false}) != kOk) return nullptr;
    if (Sync() != kOk) {
      PQclear(result);
      return nullptr;
    }
    return result;
  }

  int16_t Exists(PGresult* r) {
    if (!r) return kStorageFailed;
    int16_t rc = PQntuples(r) > 0 ? kOk : kNotFound;
    PQclear(r);
    return rc;
  }

  int16_t OneInt(PGresult* r, uint32_t* out) {
    if (!r) return kStorageFailed;
    int16_t rc = kNotFound;
    if (PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)) {
      *out = static_cast<uint32_t>(GetInt(r, 0, 0));
      rc = kOk;
    }
    PQclear(r);
    return rc;
  }

  PGconn* conn_;
  const std::string conninfo_;
  const std::string schema_name_;
  const std::string schema_;   // quoted
  const std::string channel_;  // of the announcements, quoted
  std::atomic<uint64_t>* const commits_;
  const bool read_only_;
  const bool announce_;
  int backend_ = 0;
  bool foreign_commit_ = false;
  std::vector<bool> prepared_;
  std::deque<Pending> pending_;
  bool broken_ = false;
  bool in_transaction_ = false;
  bool snapshot_ = false;
  int counted_ = -1;
  uint64_t seen_commits_ = 0;
  SlotMarks marks_;                 // of the open transaction, written at the commit
  uint64_t slots_commits_ = ~0ULL;  // the commit count the known marks hold at
  std::unordered_set<uint32_t> fresh_;    // records made by this transaction, not connected since
  std::vector<KeyRun> runs_;  // oldest first
  size_t run_entries_ = 0;
  MemberRun members_;
  std::unordered_map<uint32_t, CachedRecord> records_;
};

class PgLock final : public StorageLock {
 public:
  explicit PgLock(PGconn* conn) : conn_(conn) {}
  ~PgLock() override { PQfinish(conn_); }  // the session's end frees the lock

 private:
  PGconn* conn_;
};

}  // namespace

std::string PostgresSchemaName(const std::string& name) { return "quorbis_" + name; }

uint64_t PostgresRoundTrips() { return round_trips.load(std::memory_order_relaxed); }

bool CheckPostgresConninfo(const std::string& conninfo, std::string* error) {
  char* why = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &why);
  if (!options) {
    *error = "the PostgreSQL connection string is not valid: " + std::string(why ? why : "out of memory");
    PQfreemem(why);
    return false;
  }
  bool ok = true;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val) continue;
    std::string key = o->keyword;
    if (key == "password" && *o->val) {
      *error =
          "the PostgreSQL connection string must not hold a password: put it in a file of mode 0600"
          " named by passfile=, or in ~/.pgpass";
      ok = false;
    } else if (key == "passfile" && *o->val) {
      struct stat st;
      if (stat(o->val, &st) != 0) {
        *error = std::string("the PostgreSQL password file ") + o->val + " cannot be read";
        ok = false;
      } else if ((st.st_mode & 077) != 0) {
        *error = std::string("the PostgreSQL password file ") + o->val +
                 " may be read by others; it must be of mode 0600";
        ok = false;
      }
    }
  }
  PQconninfoFree(options);
  return ok;
}

std::unique_ptr<Storage> OpenPostgresStorage(const std::string& conninfo, const std::string& schema,
                                             std::atomic<uint64_t>* commits, bool create, std::string* error,
                                             bool read_only, bool announce) {
  PGconn* conn = Connect(conninfo, error);
  if (!conn) return nullptr;
  auto storage = std::make_unique<PgStorage>(conn, conninfo, schema, commits, read_only, announce);
  if (create && !read_only && !storage->Create(error)) {
    *error = schema + ": " + *error;
    return nullptr;
  }
  if (!storage->SetUp(error)) return nullptr;
  return storage;
}

bool CheckPostgresStorage(const std::string& conninfo, const std::vector<std::string>& schemas,
                          std::string* error) {
  PGconn* conn = Connect(conninfo, error);
  if (!conn) return false;
  bool ok = true;
  for (const std::string& schema : schemas) {
    std::string why;
    int version = SchemaVersion(conn, schema, &why);
    if (version == 0 || version == kPostgresSchemaVersion) continue;
    *error = version < 0 && !why.empty()
                 ? "cannot read the PostgreSQL schema " + schema + ": " + why
                 : "the PostgreSQL schema " + schema + " is of version " +
                       (version < 0 ? std::string("unknown") : std::to_string(version)) + "; this server needs " +
                       std::to_string(kPostgresSchemaVersion);
    ok = false;
    break;
  }
  PQfinish(conn);
  return ok;
}

std::unique_ptr<StorageLock> LockPostgresStorage(const std::string& conninfo, std::string* error) {
  PGconn* conn = Connect(conninfo, error);
  if (!conn) return nullptr;
  PGresult* r = nullptr;
  if (!Run(conn, std::string("SELECT pg_try_advisory_lock(") + kLockKey + ")", error, &r)) {
    PQfinish(conn);
    return nullptr;
  }
  const bool got = PQntuples(r) == 1 && std::string(PQgetvalue(r, 0, 0)) == "t";
  PQclear(r);
  if (!got) {
    *error = std::string("another quorbisd serves the PostgreSQL database ") + PQdb(conn) +
             " (it holds the server's advisory lock)";
    PQfinish(conn);
    return nullptr;
  }
  return std::make_unique<PgLock>(conn);
}

}  // namespace quorbis::eqdm
