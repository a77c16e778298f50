/*
 * Asks the file system for its size and free space, then adds up the sizes of the database files
 * directly inside the directory. Only a failed file system query makes the measurement fail; a
 * directory or file that can't be read just adds nothing to the sum.
 */
#include "disk_space.h"

#include <sys/statvfs.h>

#include <filesystem>

namespace qdsdll {
namespace {

// A database file or one of SQLite's journals beside it.
bool IsDatabaseFile(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  for (const char* suffix : {".db", ".db-wal", ".db-shm", ".db-journal"}) {
    const std::string s(suffix);
    // The name must be longer than the suffix: "vxtape.db-wal" counts, a bare ".db" doesn't.
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) return true;
  }
  return false;
}

}  // namespace

bool MeasureDiskSpace(const std::string& db_dir, SpaceReport* out) {
  *out = SpaceReport{};
  out->directory = db_dir;
  struct statvfs fs {};
  if (db_dir.empty() || ::statvfs(db_dir.c_str(), &fs) != 0) return false;
  // statvfs gives its block counts in units of f_frsize, not f_bsize.
  const double unit = static_cast<double>(fs.f_frsize);
  out->total = static_cast<double>(fs.f_blocks) * unit;
  out->available = static_cast<double>(fs.f_bavail) * unit;
  out->free = static_cast<double>(fs.f_bfree) * unit;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(db_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    if (!it->is_regular_file(size_ec) || !IsDatabaseFile(it->path())) continue;
    const std::uintmax_t size = it->file_size(size_ec);
    if (!size_ec) out->catalog += static_cast<double>(size);
  }
  return true;
}

}  // namespace qdsdll
