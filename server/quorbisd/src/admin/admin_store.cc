/*
 * Keeps records, entries and state values in three tables of an SQLite file, over one connection.
 * Open must succeed before any other call, since it sets `db_` and creates the tables. The public
 * operations on the data hold `mu_` while they use the connection, so threads take turns. Writes
 * go through Exec, while reads prepare and step their own statement and return copies. Failures
 * come back as false, an empty list or an empty string, without the SQLite error.
 */
#include "admin_store.h"

#include "sqlite_statement.h"
#include "storage.h"

namespace quorbis {
namespace {

// Each statement can run again on an existing file, so Open needs no check for a first start.
// NOCASE on the names makes comparisons, uniqueness and ordering ignore ASCII case; `kind` and the
// state keys stay exact. `seq` grows with each new entry and gives Entries its order.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS records("
    "  kind TEXT NOT NULL, name TEXT NOT NULL COLLATE NOCASE, data BLOB NOT NULL,"
    "  PRIMARY KEY(kind, name));"
    "CREATE TABLE IF NOT EXISTS entries("
    "  kind TEXT NOT NULL, owner TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    "  data BLOB NOT NULL, seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  UNIQUE(kind, owner, name));"
    "CREATE TABLE IF NOT EXISTS state(key TEXT PRIMARY KEY, value TEXT NOT NULL);";

using namespace sql;

// SQLite numbers parameters from 1. The strings of a braced list in callers such as Get are gone
// once Bind returns, before the statement is stepped, so the binding must not rely on them
// afterwards.
void Bind(sqlite3_stmt* s, std::initializer_list<std::string> texts) {
  int at = 1;
  for (const std::string& t : texts) BindText(s, at++, t);
}

std::string Text(sqlite3_stmt* s, int at) { return ColumnText(s, at); }
std::vector<std::uint8_t> Blob(sqlite3_stmt* s, int at) { return ColumnBlob(s, at); }

}  // namespace

AdminStore::~AdminStore() {
  // SQLite usually hands out a connection even when opening fails, so this also releases one left
  // by a failed Open.
  if (db_) sqlite3_close(db_);
}

bool AdminStore::Open(const std::string& path, std::string* error) {
  eqdm::ConfigureSqlite();  // before SQLite's first use, which fixes its settings
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    *error = "cannot open " + path;
    return false;
  }
  // Set before the schema runs, so that step too waits up to 5 seconds for another connection's
  // lock instead of failing at once.
  sqlite3_busy_timeout(db_, 5000);
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    *error = "cannot prepare " + path + ": " + sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

bool AdminStore::Exec(const char* sql, std::initializer_list<std::string> texts,
                      const std::vector<std::uint8_t>* blob, int* changes) {
  // Exec takes no lock itself; the caller must hold `mu_`, which also ties the change count below
  // to this statement.
  Statement s = Prepare(db_, sql);
  if (!s) return false;
  Bind(s.get(), texts);
  // The blob takes the parameter after the texts, so `data` has to be the last placeholder: Put
  // binds two texts and the blob as number 3.
  if (blob)
    sqlite3_bind_blob(s.get(), static_cast<int>(texts.size()) + 1, blob->data(), static_cast<int>(blob->size()),
                      SQLITE_TRANSIENT);
  // A broken constraint ends here as well, which is how Put without `replace` reports a name that
  // exists.
  if (sqlite3_step(s.get()) != SQLITE_DONE) return false;
  if (changes) *changes = sqlite3_changes(db_);
  return true;
}

bool AdminStore::Put(const char* kind, const std::string& name, const std::vector<std::uint8_t>& data,
                     bool replace) {
  std::lock_guard<std::mutex> lock(mu_);
  return Exec(replace ? "INSERT OR REPLACE INTO records(kind, name, data) VALUES(?,?,?)"
                      : "INSERT INTO records(kind, name, data) VALUES(?,?,?)",
              {kind, name}, &data);
}

bool AdminStore::Has(const char* kind, const std::string& name) {
  std::vector<std::uint8_t> ignored;
  // Get takes `mu_`, which is not recursive; locking it here too would deadlock.
  return Get(kind, name, &ignored);
}

bool AdminStore::Get(const char* kind, const std::string& name, std::vector<std::uint8_t>* data) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "SELECT data FROM records WHERE kind=? AND name=?");
  if (!s) return false;
  Bind(s.get(), {kind, name});
  // A missing record and a failed read both return false and leave `*data` as it was.
  if (sqlite3_step(s.get()) != SQLITE_ROW) return false;
  *data = Blob(s.get(), 0);
  return true;
}

bool AdminStore::Remove(const char* kind, const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  int changes = 0;
  // Deleting nothing is a success to SQLite, so the change count decides whether the record was
  // there.
  return Exec("DELETE FROM records WHERE kind=? AND name=?", {kind, name}, nullptr, &changes) && changes > 0;
}

std::vector<Entry> AdminStore::List(const char* kind) {
  std::vector<Entry> out;
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "SELECT name, data FROM records WHERE kind=? ORDER BY name");
  if (!s) return out;
  Bind(s.get(), {kind});
  while (sqlite3_step(s.get()) == SQLITE_ROW) out.push_back({"", Text(s.get(), 0), Blob(s.get(), 1)});
  return out;
}

bool AdminStore::PutEntry(const char* kind, const Entry& e) {
  std::lock_guard<std::mutex> lock(mu_);
  // The update keeps the row and its `seq`, so a changed entry holds its place in Entries. INSERT
  // OR REPLACE would make a new row and move it to the end.
  return Exec("INSERT INTO entries(kind, owner, name, data) VALUES(?,?,?,?)"
              " ON CONFLICT(kind, owner, name) DO UPDATE SET data=excluded.data",
              {kind, e.owner, e.name}, &e.data);
}

bool AdminStore::GetEntry(const char* kind, const std::string& owner, const std::string& name, Entry* out) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "SELECT data FROM entries WHERE kind=? AND owner=? AND name=?");
  if (!s) return false;
  Bind(s.get(), {kind, owner, name});
  if (sqlite3_step(s.get()) != SQLITE_ROW) return false;
  *out = {owner, name, Blob(s.get(), 0)};
  return true;
}

bool AdminStore::RemoveEntry(const char* kind, const std::string& owner, const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  int changes = 0;
  return Exec("DELETE FROM entries WHERE kind=? AND owner=? AND name=?", {kind, owner, name}, nullptr, &changes) &&
         changes > 0;
}

bool AdminStore::RemoveEntries(const char* kind, const std::string& owner) {
  std::lock_guard<std::mutex> lock(mu_);
  // Unlike RemoveEntry, this returns true when the owner had no entries.
  return Exec("DELETE FROM entries WHERE kind=? AND owner=?", {kind, owner}, nullptr);
}

std::vector<Entry> AdminStore::Entries(const char* kind, const std::string& owner) {
  std::vector<Entry> out;
  std::lock_guard<std::mutex> lock(mu_);
  // The choice of statement and the binding below test the same condition, because the number of
  // placeholders must match the texts bound.
  Statement s = Prepare(db_, owner.empty() ? "SELECT owner, name, data FROM entries WHERE kind=? ORDER BY seq"
                                           : "SELECT owner, name, data FROM entries WHERE kind=? AND owner=? ORDER BY seq");
  if (!s) return out;
  if (owner.empty()) Bind(s.get(), {kind}); else Bind(s.get(), {kind, owner});
  while (sqlite3_step(s.get()) == SQLITE_ROW) out.push_back({Text(s.get(), 0), Text(s.get(), 1), Blob(s.get(), 2)});
  return out;
}

std::vector<Entry> AdminStore::EntriesNamed(const char* kind, const std::string& name) {
  std::vector<Entry> out;
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "SELECT owner, name, data FROM entries WHERE kind=? AND name=? ORDER BY owner");
  if (!s) return out;
  Bind(s.get(), {kind, name});
  while (sqlite3_step(s.get()) == SQLITE_ROW) out.push_back({Text(s.get(), 0), Text(s.get(), 1), Blob(s.get(), 2)});
  return out;
}

std::string AdminStore::State(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "SELECT value FROM state WHERE key=?");
  if (!s) return "";
  Bind(s.get(), {key});
  // An unset key, a failed read and a stored empty value all give "", which lets callers clear a
  // state by storing "".
  return sqlite3_step(s.get()) == SQLITE_ROW ? Text(s.get(), 0) : "";
}

bool AdminStore::SetState(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mu_);
  return Exec("INSERT OR REPLACE INTO state(key, value) VALUES(?,?)", {key, value}, nullptr);
}

}  // namespace quorbis
