/*
 * Keeps users and modules in two SQLite tables behind one connection. Open must succeed before the
 * other methods are used; each of them then takes the mutex, prepares one statement, binds its
 * values and turns the outcome into a status or a bool. The mutex has to cover the step and the
 * sqlite3_changes or error code read after it, since both belong to the connection and not to the
 * statement. Password hashing and verification stay outside the lock.
 */
#include "catalog.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "password_hash.h"
#include "sqlite_statement.h"
#include "storage.h"

namespace quorbis {
namespace {

using namespace sql;

// Run at each Open, so every statement must bear repeating. NOCASE on the primary keys makes
// lookups and the uniqueness check ignore the case of ASCII letters: "Anna" and "ANNA" are one
// user. It holds for modules too.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS users("
    "  name TEXT PRIMARY KEY COLLATE NOCASE,"
    "  salt BLOB NOT NULL, hash BLOB NOT NULL, iterations INTEGER NOT NULL,"
    "  login_allowed INTEGER NOT NULL DEFAULT 1,"
    "  administrator INTEGER NOT NULL DEFAULT 1, grp TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS modules("
    "  name TEXT PRIMARY KEY COLLATE NOCASE, library TEXT NOT NULL);";

}  // namespace

Catalog::~Catalog() {
  // SQLite usually hands out a handle even when opening fails, and that one has to be closed as
  // well.
  if (db_) sqlite3_close(db_);
}

bool Catalog::Open(const std::string& db_dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(db_dir, ec);
  std::string path = db_dir + "/" + kCatalogFile;
  eqdm::ConfigureSqlite();  // before SQLite's first use, which fixes its settings
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    *error = "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    return false;
  }
  sqlite3_busy_timeout(db_, 5000);  // another process (an administrator's tool) may hold it
  char* message = nullptr;
  // The first statement that reaches the file, so a file that is no database is reported here and
  // not by the open above.
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = "cannot prepare " + path + ": " + (message ? message : "unknown error");
    sqlite3_free(message);
    return false;
  }
  // A catalogue from before the administrative functions: its users are the
  // installation's accounts, administrators all.
  sqlite3_exec(db_, "ALTER TABLE users ADD COLUMN administrator INTEGER NOT NULL DEFAULT 1", nullptr, nullptr,
               nullptr);
  // On a catalogue that already has the columns both ALTER statements fail with a duplicate column
  // error, so their results are not looked at.
  sqlite3_exec(db_, "ALTER TABLE users ADD COLUMN grp TEXT NOT NULL DEFAULT ''", nullptr, nullptr, nullptr);
  return true;
}

std::int16_t Catalog::AddUser(const UserInfo& user, const std::string& password) {
  PasswordHash h;
  // Hashed before the lock is taken, so other sessions can use the connection meanwhile.
  // login_allowed is not among the inserted columns and takes its default of 1.
  if (user.name.empty() || password.empty() || !HashPassword(password, &h, password_iterations_)) return -1;
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "INSERT INTO users(name, salt, hash, iterations, administrator, grp)"
                             " VALUES(?,?,?,?,?,?)");
  if (!s) return -1;
  BindText(s.get(), 1, user.name);
  BindBlob(s.get(), 2, h.salt);
  BindBlob(s.get(), 3, h.hash);
  sqlite3_bind_int64(s.get(), 4, h.iterations);
  sqlite3_bind_int(s.get(), 5, user.administrator ? 1 : 0);
  BindText(s.get(), 6, user.group);
  if (sqlite3_step(s.get()) == SQLITE_DONE) return 0;
  // Only a clash on the primary key means the name is taken; the plain error code would not tell
  // it from other constraint failures.
  return sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_PRIMARYKEY ? kAlreadyExists : -1;
}

// Administrator flag and group are written on every call, so a caller who wants to change one of
// them must pass the present value of the other. login_allowed is left as it is.
std::int16_t Catalog::ModifyUser(const UserInfo& user, const std::string& password) {
  PasswordHash h;
  if (!password.empty() && !HashPassword(password, &h, password_iterations_)) return -1;
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, password.empty()
                                 ? "UPDATE users SET administrator=?, grp=? WHERE name=?"
                                 : "UPDATE users SET administrator=?, grp=?, salt=?, hash=?, iterations=? WHERE name=?");
  if (!s) return -1;
  sqlite3_bind_int(s.get(), 1, user.administrator ? 1 : 0);
  BindText(s.get(), 2, user.group);
  // The name comes last in both statements: parameter 3 without a password, parameter 6 when salt,
  // hash and iterations take 3 to 5.
  int at = 3;
  if (!password.empty()) {
    BindBlob(s.get(), at++, h.salt);
    BindBlob(s.get(), at++, h.hash);
    sqlite3_bind_int64(s.get(), at++, h.iterations);
  }
  BindText(s.get(), at, user.name);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return -1;
  // SQLite counts the rows the WHERE clause matched, even if the values stay the same, so 0
  // changes means there is no such user.
  return sqlite3_changes(db_) == 1 ? 0 : kUnknownUser;
}

std::int16_t Catalog::DeleteUser(const std::string& user) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "DELETE FROM users WHERE name=?");
  if (!s) return -1;
  BindText(s.get(), 1, user);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return -1;
  return sqlite3_changes(db_) == 1 ? 0 : kUnknownUser;
}

namespace {
// Relies on the column order name, administrator, grp, which the queries in GetUser and Users
// share. The texts are copied because SQLite's pointers end with the next step.
UserInfo ColumnUser(sqlite3_stmt* s) {
  UserInfo u;
  const unsigned char* name = sqlite3_column_text(s, 0);
  const unsigned char* group = sqlite3_column_text(s, 2);
  u.name = name ? reinterpret_cast<const char*>(name) : "";
  u.administrator = sqlite3_column_int(s, 1) != 0;
  u.group = group ? reinterpret_cast<const char*>(group) : "";
  return u;
}
}  // namespace

bool Catalog::GetUser(const std::string& user, UserInfo* info) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "SELECT name, administrator, grp FROM users WHERE name=?");
  if (!s) return false;
  BindText(s.get(), 1, user);
  // `*info` is written only when a row was found; otherwise the caller's value stays.
  if (sqlite3_step(s.get()) != SQLITE_ROW) return false;
  *info = ColumnUser(s.get());
  return true;
}

std::vector<UserInfo> Catalog::Users() {
  std::vector<UserInfo> out;
  std::lock_guard<std::mutex> lock(mu_);
  // A statement that cannot be prepared gives an empty list, and an error midway ends the list
  // early; neither is reported to the caller.
  Statement s = Prepare(db_, "SELECT name, administrator, grp FROM users ORDER BY name");
  while (s && sqlite3_step(s.get()) == SQLITE_ROW) out.push_back(ColumnUser(s.get()));
  return out;
}

bool Catalog::IsAdministrator(const std::string& user) {
  UserInfo info;
  // An unknown user, or a catalogue that cannot be read, counts as no administrator.
  return GetUser(user, &info) && info.administrator;
}

bool Catalog::SetUser(const std::string& user, const std::string& password, bool replace) {
  PasswordHash h;
  if (user.empty() || !HashPassword(password, &h, password_iterations_)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  // The upsert touches only the three password columns, so an existing user keeps the login
  // permission, administrator flag and group. A new row takes the schema's defaults: login
  // allowed, administrator, no group. Without `replace`, an existing name makes the step fail.
  Statement s = Prepare(db_, replace ? "INSERT INTO users(name, salt, hash, iterations) VALUES(?,?,?,?)"
                                       " ON CONFLICT(name) DO UPDATE SET salt=excluded.salt,"
                                       " hash=excluded.hash, iterations=excluded.iterations"
                                     : "INSERT INTO users(name, salt, hash, iterations) VALUES(?,?,?,?)");
  if (!s) return false;
  BindText(s.get(), 1, user);
  BindBlob(s.get(), 2, h.salt);
  BindBlob(s.get(), 3, h.hash);
  sqlite3_bind_int64(s.get(), 4, h.iterations);
  return sqlite3_step(s.get()) == SQLITE_DONE;
}

bool Catalog::SetLoginAllowed(const std::string& user, bool allowed) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "UPDATE users SET login_allowed=? WHERE name=?");
  if (!s) return false;
  sqlite3_bind_int(s.get(), 1, allowed ? 1 : 0);
  BindText(s.get(), 2, user);
  // A step that succeeds without matching a row is the unknown user, hence the check of the count.
  return sqlite3_step(s.get()) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

bool Catalog::HasUser(const std::string& user) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "SELECT 1 FROM users WHERE name=?");
  if (!s) return false;
  BindText(s.get(), 1, user);
  return sqlite3_step(s.get()) == SQLITE_ROW;
}

// Copies the stored hash out under the lock and verifies it after the block has released it. A
// change of password in between does not affect a check already under way.
std::int16_t Catalog::CheckLogin(const std::string& user, const std::string& password) {
  PasswordHash stored;
  bool allowed = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Statement s = Prepare(db_, "SELECT salt, hash, iterations, login_allowed FROM users WHERE name=?");
    if (!s) return kLoginDenied;
    BindText(s.get(), 1, user);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return kUnknownUser;
    stored.salt = ColumnBlob(s.get(), 0);
    stored.hash = ColumnBlob(s.get(), 1);
    stored.iterations = static_cast<std::uint32_t>(sqlite3_column_int64(s.get(), 2));
    allowed = sqlite3_column_int(s.get(), 3) != 0;
  }
  // The costly part runs outside the lock, so logins do not queue up.
  if (!VerifyPassword(password, stored)) return kInvalidPassword;
  // The login permission is looked at last, so a user who is barred learns it only with the right
  // password; a wrong one gives kInvalidPassword either way.
  return allowed ? 0 : kLoginDenied;
}

std::int16_t Catalog::RegisterModule(const std::string& name, const std::string& library) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "INSERT INTO modules(name, library) VALUES(?,?)");
  if (!s) return -1;
  BindText(s.get(), 1, name);
  BindText(s.get(), 2, library);
  int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return 0;
  // Case does not make a name different here: with "Report" registered, "REPORT" gives
  // kModuleRegistered.
  return sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_PRIMARYKEY ? kModuleRegistered : -1;
}

bool Catalog::FindModule(const std::string& name, std::string* library) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "SELECT library FROM modules WHERE name=?");
  if (!s) return false;
  BindText(s.get(), 1, name);
  if (sqlite3_step(s.get()) != SQLITE_ROW) return false;
  const unsigned char* text = sqlite3_column_text(s.get(), 0);
  *library = text ? reinterpret_cast<const char*>(text) : "";
  return true;
}

}  // namespace quorbis

namespace quorbis {

using namespace sql;

// Changes the library of an existing row and never adds one; the name keeps the spelling it was
// registered with.
std::int16_t Catalog::ModifyModule(const std::string& name, const std::string& library) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "UPDATE modules SET library=? WHERE name=?");
  if (!s) return -1;
  BindText(s.get(), 1, library);
  BindText(s.get(), 2, name);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return -1;
  return sqlite3_changes(db_) == 1 ? 0 : kNoSuchModule;
}

std::int16_t Catalog::DeleteModule(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "DELETE FROM modules WHERE name=?");
  if (!s) return -1;
  BindText(s.get(), 1, name);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return -1;
  return sqlite3_changes(db_) == 1 ? 0 : kNoSuchModule;
}

// Sorted by name without regard to case, as the column's collation also applies to ORDER BY.
std::vector<std::pair<std::string, std::string>> Catalog::Modules() {
  std::vector<std::pair<std::string, std::string>> out;
  std::lock_guard<std::mutex> lock(mu_);
  Statement s = Prepare(db_, "SELECT name, library FROM modules ORDER BY name");
  while (s && sqlite3_step(s.get()) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)),
                     reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)));
  return out;
}

}  // namespace quorbis
