/*
 * Replaces a stopped server's database files with those of a backup, with the checks ahead of the
 * changes. RestoreBackup reads the manifest, confirms that the files it took from it exist and
 * takes the server's pipe; only then does it move the present files aside and copy the new ones in
 * through CopyWhole. Schemas come last and only fill gaps. A failure after the move has begun
 * returns at once, and files already moved stay in the aside directory.
 */
#include "restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "admin_functions.h"
#include "catalog.h"
#include "engine.h"
#include "plat/file.h"
#include "plat/pipe.h"

namespace quorbis {
namespace {

namespace fs = std::filesystem;

// Copies `from` to `to` through a temporary name, synced: `to` is whole or
// not there.
bool CopyWhole(const std::string& from, const std::string& to, std::string* error) {
  std::ifstream in(from, std::ios::binary);
  const std::string part = to + ".part";
  // O_TRUNC lets a `.part` left by an interrupted copy be reused; O_NOFOLLOW makes the open fail
  // if that name is a link.
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!in || fd < 0) {
    if (fd >= 0) ::close(fd);
    *error = (in ? part : from) + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  char buffer[1 << 16];
  // The last read comes up short and ends the loop, but its bytes still count: 100000 bytes go as
  // 65536 and then 34464. A file of exactly 65536 bytes takes a second read of 0, which is no
  // error. A short write is a failure.
  while (ok && in) {
    in.read(buffer, sizeof buffer);
    std::streamsize n = in.gcount();
    ok = n == 0 || ::write(fd, buffer, static_cast<size_t>(n)) == n;
  }
  ok = ok && !in.bad() && ::fsync(fd) == 0;
  // close stands first so that it runs even after a failed write. The sync comes before the
  // rename, so the final name never appears ahead of the contents.
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(part.c_str(), to.c_str()) != 0) {
    ::unlink(part.c_str());
    *error = to + ": cannot be written";
    return false;
  }
  return true;
}

// Manifest names are joined to both the backup and the database directory, so one must be a single
// path component to stay inside them.
bool PlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

bool RestoreBackup(const plat::Root& root, const ServerSettings& settings, const std::string& dir,
                   std::int64_t now, std::string* report, std::string* error) {
  // The manifest names what the backup holds; without it the backup is
  // not whole.
  std::ifstream manifest(dir + "/" + kBackupManifest);
  std::string line, name;
  if (!manifest || !std::getline(manifest, line) || line != kBackupManifestHeader) {
    *error = dir + ": no backup made by vxqdb backup (no " + kBackupManifest + " file)";
    return false;
  }
  std::vector<std::string> files;
  // Words are split at white space: "database orders orders.db" yields the third word, "catalogue
  // x.db" the second. The strings are new for each line, so a missing word is empty and PlainName
  // drops it; other kinds are ignored.
  while (std::getline(manifest, line)) {
    std::istringstream words(line);
    std::string kind, first, second;
    words >> kind >> first >> second;
    if (kind == "name") name = first;
    if (kind == "database" && PlainName(second)) files.push_back(second);
    if (kind == "catalogue" && PlainName(first)) files.push_back(first);
  }
  for (const std::string& f : files)
    if (!fs::is_regular_file(dir + "/" + f)) {
      *error = dir + "/" + f + ": missing from the backup";
      return false;
    }
  // Holding the server's pipe: a running server refuses it, and no server
  // starts while the files change.
  plat::PipeServer guard;
  if (guard.Create(root, settings.server_name, 1, 0600) != plat::kSuccess) {
    *error = "the server " + settings.server_name + " is running (or its pipe cannot be made): stop it first";
    return false;
  }
  // The result is not looked at here: a directory that could not be made shows up when CopyWhole
  // cannot create its file in it.
  std::error_code ec;
  fs::create_directories(settings.db_dir, ec);
  ::chmod(settings.db_dir.c_str(), 0700);
  // What is there now goes aside, not away.
  const std::string aside = settings.db_dir + "/replaced-" + std::to_string(now);
  int moved = 0;
  for (fs::directory_iterator it(settings.db_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // SQLite's -wal and -shm files must leave with their database, or the old log would sit beside
    // the restored file. Subdirectories, earlier replaced-* ones among them, are not entered.
    bool database_file = file.size() > 3 && (file.ends_with(".db") || file.ends_with(".db-wal") ||
                                             file.ends_with(".db-shm"));
    if (!database_file || !it->is_regular_file()) continue;
    // Made only for the first file to move, so an empty directory gets no aside; EEXIST allows for
    // one of the same `now`.
    if (moved++ == 0 && ::mkdir(aside.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = aside + ": " + std::strerror(errno);
      return false;
    }
    if (std::rename(it->path().c_str(), (aside + "/" + file).c_str()) != 0) {
      *error = it->path().string() + ": cannot be moved aside";
      return false;
    }
  }
  for (const std::string& f : files)
    if (!CopyWhole(dir + "/" + f, settings.db_dir + "/" + f, error)) return false;
  // The fsync in CopyWhole covers the contents of each file, not the directory entries its renames
  // changed.
  plat::SyncPath(settings.db_dir);
  int schemas = 0;
  // Schemas the server does not have go where it keeps those of the
  // databases it makes.
  const std::string made = settings.db_dir + "/" + eqdm::kMadeSchemas;
  if (fs::is_directory(dir + "/schemas", ec)) {
    for (fs::directory_iterator it(dir + "/schemas", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string file = it->path().filename().string();
      const std::string to = made + "/" + file;
      // A schema found in either place wins over the backup's copy.
      if (!file.ends_with(".schema") || fs::exists(to) || fs::exists(settings.schema_dir + "/" + file)) continue;
      if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = made + ": " + std::strerror(errno);
        return false;
      }
      if (!CopyWhole(it->path().string(), to, error)) return false;
      ++schemas;
    }
  }
  *report = "restored backup " + (name.empty() ? std::string("?") : name) + " from " + dir + ": " +
            std::to_string(files.size()) + " files into " + settings.db_dir +
            (schemas ? ", " + std::to_string(schemas) + " schemas into " + made : "") +
            (moved ? "; the files there before are in " + aside : "") + "\n";
  return true;
}

}  // namespace quorbis
