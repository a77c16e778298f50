// The administrator's maintenance of a running server: online backups, the
// integrity check, who is connected, and the databases' sizes. Their wire
// forms are in admin_functions.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "admin_functions.h"
#include "plat/file.h"
#include "catalog.h"
#include "eqdm_module.h"
#include "server_log.h"
#include "storage.h"

namespace quorbis::admin {
namespace {

namespace fs = std::filesystem;

// Layout of a backup record's 20 bytes: the name in bytes 0 to 7, the stamp in 8 to 11, the value
// in 12 and 13, and zeros after that.
constexpr std::size_t kBackupEntry = 20, kBackupNameSize = 8, kStampAt = 8, kValueAt = 12;
constexpr const char* kBackupPrefix = "VXQ";
constexpr int kBackupNumbers = 9999;
// A text result stays well inside one reply.
constexpr std::size_t kMaxText = 60000;

// A field of a text result: a tab or line break in a name must not make
// another field or line.
std::string OneField(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

// Cuts a long text after the last line break at or before kMaxText, so no line is left half shown,
// and adds a line that says so. Without any line break there, rfind gives npos, npos + 1 is 0, and
// only the added line remains.
std::string Clip(std::string text) {
  if (text.size() <= kMaxText) return text;
  text.resize(text.rfind('\n', kMaxText) + 1);
  return text + "...\tthe rest is not shown\n";
}

// "VXQ0001", "VXQ0002", ...: the first name no backup record has.
std::string NewBackupName(AdminStore& store) {
  // The lowest free number wins, so the number of a removed record is used again. The buffer just
  // fits: three letters, four digits and the closing null make 8 bytes. With all 9999 taken the
  // result is empty, which Backup must test for.
  for (int n = 1; n <= kBackupNumbers; ++n) {
    char name[kBackupNameSize];
    std::snprintf(name, sizeof name, "%s%04d", kBackupPrefix, n);
    if (!store.Has(kBackupKind, name)) return name;
  }
  return "";
}

// The backup's directory: made (0700) when missing; one that exists must be
// an empty directory of its own, not a link.
bool PrepareDirectory(const std::string& dir, std::string* error) {
  // lstat looks at a link itself and not at its target, so a link to an empty directory fails the
  // S_ISDIR test below.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    // Only a missing path is made, and mkdir makes just the last part of it: the parent directory
    // must exist already.
    if (errno != ENOENT || ::mkdir(dir.c_str(), 0700) != 0) {
      *error = dir + ": cannot be made (" + std::strerror(errno) + ")";
      return false;
    }
    return true;
  }
  std::error_code ec;
  if (!S_ISDIR(st.st_mode) || !fs::is_empty(dir, ec) || ec) {
    *error = dir + ": not an empty directory";
    return false;
  }
  return true;
}

// Holds the whole file in memory between reading and writing; Backup uses it for schemas, while
// databases and the catalogue are copied through their storage.
bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return plat::WriteFileAtomic(to, bytes, 0600) == plat::kSuccess;
}

// A backup that failed: its record goes, the log and the caller are told.
std::int16_t Failed(AdminRequest& r, const std::string& name, std::int16_t status, const std::string& error) {
  // Only the record is removed. Files already copied stay in the directory, and PrepareDirectory
  // will refuse it for another try until it is emptied.
  r.server.store->Remove(kBackupKind, name);
  r.server.log->Error("backup " + name + " failed: " + error, {r.caller.remote_session, r.caller.user});
  r.PutText(error + "\n");
  r.PutText(name);
  return status;
}

}  // namespace

std::int16_t Backup(AdminRequest& r) {
  std::string dir;
  if (!r.Text(&dir) || !r.End()) return kBadArguments;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Trailing slashes are gone by now, so "/srv/b//" has become "/srv/b", while "/" alone is kept.
  // A relative path is refused, as it would depend on the server's working directory.
  if (dir.empty() || dir[0] != '/') return kBadArguments;
  AdminStore& store = *r.server.store;
  const std::string name = NewBackupName(store);
  if (name.empty()) return kAlreadyExists;
  std::string error;
  // No record exists yet at this point, so there is nothing for Failed to remove; the caller still
  // gets two texts, the second one empty.
  if (!PrepareDirectory(dir, &error)) {
    r.PutText(error + "\n");
    r.PutText("");
    return kBackupFailed;
  }
  // The backup's record, in the catalogue before the catalogue is copied,
  // so that the copy knows it too: stamp the time, value the databases.
  const std::vector<std::string> databases =
      r.server.engine_admin ? r.server.engine_admin->Databases() : std::vector<std::string>();
  const std::uint32_t stamp = r.server.clock ? static_cast<std::uint32_t>(r.server.clock->UnixSeconds()) : 0;
  Bytes entry(kBackupEntry, 0);
  SetFieldText(&entry, 0, kBackupNameSize, name);
  std::memcpy(entry.data() + kStampAt, &stamp, 4);
  // The value field is two bytes wide, hence the narrower type; memcpy stores both numbers in the
  // machine's own byte order.
  const std::int16_t count = static_cast<std::int16_t>(databases.size());
  std::memcpy(entry.data() + kValueAt, &count, 2);
  // From here on the record exists, so every way out with an error has to go through Failed, or a
  // record would remain for a backup that was never finished.
  if (!store.Put(kBackupKind, name, entry, false)) return kStoreFailed;

  std::string manifest = std::string(kBackupManifestHeader) + "\nname " + name + "\ntime " + std::to_string(stamp) + "\n";
  std::string report;
  for (const std::string& db : databases) {
    std::string file = db + ".db";
    std::int16_t rc = r.server.engine_admin->CopyDatabase(db, dir + "/" + file, &error);
    if (rc != 0) return Failed(r, name, kBackupFailed, db + ": " + error);
    std::uint64_t bytes = 0, records = 0;
    r.server.engine_admin->DatabaseSize(db, &bytes, &records);
    // One manifest line per database, giving its name and its file: "database sales sales.db".
    manifest += "database " + db + " " + file + "\n";
    report += db + "\t" + file + "\t" + std::to_string(bytes) + "\t" + std::to_string(records) + "\n";
  }
  // The catalogue (users, rights, the records above), copied the same way.
  std::unique_ptr<eqdm::Storage> catalog = eqdm::OpenSqliteStorage(
      r.server.settings.db_dir + "/" + kCatalogFile, *r.server.clock, false, &error, true);
  // Opening and copying both report through `error`, so one message serves for either failure.
  if (!catalog || catalog->CopyTo(dir + "/" + kCatalogFile, &error) != 0)
    return Failed(r, name, kBackupFailed, std::string(kCatalogFile) + ": " + error);
  manifest += std::string("catalogue ") + kCatalogFile + "\n";
  report += std::string(kCatalogFile) + "\t" + kCatalogFile + "\t-\t-\n";
  // The schemas, so that the copy can be restored where they are missing.
  std::error_code ec;
  fs::create_directory(dir + "/schemas", ec);
  ::chmod((dir + "/schemas").c_str(), 0700);
  for (const std::string& db : databases) {
    const std::string from = r.server.engine_admin->SchemaFile(db);
    // An empty path means there is no schema file to copy, and that database is passed over; a
    // schema that is named but cannot be copied fails the whole backup.
    if (!from.empty() && !CopyFile(from, dir + "/schemas/" + db + ".schema"))
      return Failed(r, name, kBackupFailed, from + ": cannot be copied");
  }
  // The manifest last: a directory that has it holds a whole backup.
  if (plat::WriteFileAtomic(dir + "/" + kBackupManifest, manifest, 0600) != plat::kSuccess)
    return Failed(r, name, kBackupFailed, dir + "/" + kBackupManifest + ": cannot be written");
  r.server.log->Info("backup " + name + " of " + std::to_string(databases.size()) + " databases made in " + Shown(dir),
                     {r.caller.remote_session, r.caller.user});
  // The report comes first and the name second, the same order Failed uses, so the caller reads
  // both outcomes alike.
  r.PutText(Clip(report));
  r.PutText(name);
  return 0;
}

std::int16_t Check(AdminRequest& r) {
  std::string only;
  if (!r.MaybeText(&only) || !r.End()) return kBadArguments;
  if (!r.server.engine_admin) return kNoSuchEntry;
  std::vector<std::string> databases = r.server.engine_admin->Databases();
  if (!only.empty()) {
    // Case is ignored in the match, but the report uses the engine's spelling: a request for
    // "SALES" finds "sales" and is answered with "sales". A name that matches nothing is an error,
    // not an empty report.
    auto it = std::find_if(databases.begin(), databases.end(),
                           [&](const std::string& d) { return strcasecmp(d.c_str(), only.c_str()) == 0; });
    if (it == databases.end()) return kNoSuchEntry;
    // The braces copy the name before the assignment drops the old list that `it` points into.
    databases = {*it};
  }
  std::string report;
  std::int16_t faults = 0;
  for (const std::string& db : databases) {
    std::vector<std::string> problems;
    r.server.engine_admin->CheckDatabase(db, &problems);
    for (const std::string& p : problems) report += db + "\t" + OneField(p) + "\n";
    // The count is held at the largest value a short can carry: 32760 problems and 20 more give
    // 32767, not a negative number.
    faults = static_cast<std::int16_t>(std::min<std::size_t>(32767, faults + problems.size()));
    if (problems.empty()) report += db + "\tok\n";
  }
  if (faults > 0)
    r.server.log->Warning("check found " + std::to_string(faults) + " problems", {r.caller.remote_session, r.caller.user});
  // The count goes out before the text and covers all problems found, even those whose lines Clip
  // cuts off.
  r.PutShort(faults);
  r.PutText(Clip(report));
  return 0;
}

std::int16_t Sessions(AdminRequest& r) {
  if (!r.End()) return kBadArguments;
  // The locks are fetched once, before the sessions, and then matched to each session by owner.
  std::vector<EngineAdmin::LockView> locks =
      r.server.engine_admin ? r.server.engine_admin->Locks() : std::vector<EngineAdmin::LockView>();
  // An empty list gives an empty string, so its field stays in the line and the later fields keep
  // their places; two items give "a, b".
  auto join = [](const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s;
  };
  std::string text;
  for (const SessionSummary& s : r.server.registry ? r.server.registry->All() : std::vector<SessionSummary>()) {
    // A session without a lock owner matches no lock. Each lock that does match goes into exactly
    // one of the two lists, by its `waiting` flag.
    std::vector<std::string> held, waiting;
    for (const auto& l : locks)
      if (s.lock_owner && l.owner == s.lock_owner)
        (l.waiting ? waiting : held).push_back(l.database + " " + l.what + (l.write ? " (write)" : " (read)"));
    // Ten fields in the order the header gives for function 82. User, program and host pass
    // through OneField, since a tab in one of them would shift the fields after it.
    text += std::to_string(s.id) + "\t" + OneField(s.user) + "\t" + std::to_string(s.client_pid) + "\t" +
            OneField(s.client_process) + "\t" + OneField(s.client_host) + "\t" + std::to_string(s.started) + "\t" + join(s.databases) + "\t" +
            (s.in_transaction ? "open" : "none") + "\t" + join(held) + "\t" + join(waiting) + "\n";
  }
  r.PutText(Clip(text));
  return 0;
}

std::int16_t DatabaseSizes(AdminRequest& r) {
  if (!r.End()) return kBadArguments;
  std::string text;
  for (const std::string& db :
       r.server.engine_admin ? r.server.engine_admin->Databases() : std::vector<std::string>()) {
    std::uint64_t bytes = 0, records = 0;
    // A database whose size cannot be read keeps its line, with "-" in both fields, so the caller
    // still sees that it exists.
    if (r.server.engine_admin->DatabaseSize(db, &bytes, &records) == 0)
      text += db + "\t" + std::to_string(bytes) + "\t" + std::to_string(records) + "\n";
    else
      text += db + "\t-\t-\n";
  }
  r.PutText(Clip(text));
  return 0;
}

}  // namespace quorbis::admin
