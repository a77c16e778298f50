// Files with Windows share modes, directory search and atomic replacement.
//
// All paths here are native (POSIX) paths; Windows paths go through PathMap
// first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/error.h"

namespace plat {

// 100-nanosecond intervals since 1601-01-01 UTC, as a Windows FILETIME.
using FileTime = std::uint64_t;

inline constexpr FileTime kFileTimeUnixEpoch = 116444736000000000ULL;
inline constexpr FileTime FileTimeFromUnixNanos(std::int64_t ns) {
  return kFileTimeUnixEpoch + static_cast<FileTime>(ns / 100);
}
inline constexpr std::int64_t UnixSecondsFromFileTime(FileTime ft) {
  return static_cast<std::int64_t>((ft - kFileTimeUnixEpoch) / 10000000ULL);
}

enum Access : unsigned { kRead = 1, kWrite = 2, kReadWrite = 3 };

// What others may do while the file is open here (FILE_SHARE_*).
enum Share : unsigned {
  kShareNone = 0,       // deny read and write
  kShareRead = 1,       // deny write
  kShareWrite = 2,      // deny read
  kShareReadWrite = 3,  // deny nothing
};

enum class Disposition {
  kOpenExisting,      // fail with kErrFileNotFound when missing
  kOpenAlways,        // create when missing
  kCreateAlways,      // create or truncate
  kCreateNew,         // fail with kErrFileExists when present
  kTruncateExisting,  // fail when missing
};

// An open file. Share modes hold between all opens through this class, in
// this and in other processes (open file description locks on bytes far past
// any real data, so they never block I/O). A conflicting open fails with
// kErrSharingViolation.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // `mode` is the permission of a file this call creates.
  static Status Open(const std::string& path, unsigned access, unsigned share,
                     Disposition disposition, File* out, unsigned mode = 0666);

  // Opens `relative` below the directory `dir` as Open does, for directories
  // that others write into: no component of `relative` is reached through a
  // symbolic link (`dir` itself is the installation's own and may be), and
  // only a regular file opens. A link, FIFO, device or directory there gives
  // kErrAccessDenied, and a FIFO is never waited on. `relative` names one
  // entry or a path of entries separated by '/'; "", ".", ".." and empty
  // components give kErrInvalidName.
  static Status OpenBeneath(const std::string& dir, std::string_view relative, unsigned access,
                            unsigned share, Disposition disposition, File* out,
                            unsigned mode = 0666);
  // OpenBeneath on the directory and the last component of a native path.
  static Status OpenEntry(const std::string& path, unsigned access, unsigned share,
                          Disposition disposition, File* out, unsigned mode = 0666);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Reads up to `size` bytes; `*done` is what came (0 at end of file).
  Status Read(void* data, std::size_t size, std::size_t* done);
  // Reads until `size` bytes or end of file; short only at end of file.
  Status ReadFull(void* data, std::size_t size, std::size_t* done);
  Status Write(const void* data, std::size_t size);
  Status Seek(std::int64_t offset, int whence, std::int64_t* position = nullptr);
  Status Sync();
  // Takes from the open file every permission bit outside `most`. True when
  // it was wider and is now narrowed (`was` gets the old permission bits);
  // false when nothing was to be done or the mode could not be changed.
  bool NarrowMode(unsigned most, unsigned* was = nullptr);
  void Close();

 private:
  // Takes the share locks of an open descriptor, then truncates it if asked.
  static Status Adopt(int fd, unsigned access, unsigned share, bool truncate, File* out);

  int fd_ = -1;
};

struct FindData {
  std::string name;  // entry name only
  bool is_directory = false;
  bool is_regular = false;  // a regular file (a search never follows a link)
  std::uint64_t size = 0;
  FileTime last_write = 0;
  FileTime creation = 0;  // the status-change time: Linux keeps no birth time here
};

// FindFirstFile / FindNextFile over "<dir>/<pattern>", where the pattern has
// Windows wildcards ('*', '?', matched case-insensitively; "*.*" matches
// every name). "." and ".." are reported, as Windows does.
class DirSearch {
 public:
  DirSearch() = default;
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Opens the search and reports its first match; kErrFileNotFound when the
  // directory holds no match, kErrPathNotFound when it does not exist.
  Status First(const std::string& dir, std::string_view pattern, FindData* out);
  // The next match, or kErrNoMoreFiles.
  Status Next(FindData* out);
  void Close();

 private:
  void* dir_ = nullptr;  // DIR*
  std::string path_;
  std::string pattern_;
};

// True when `name` matches the Windows wildcard `pattern`.
bool WildcardMatch(std::string_view pattern, std::string_view name);

Status DeleteFile(const std::string& path);
// Deletes `relative` below `dir` (as File::OpenBeneath reaches it) only when
// it is a regular file; anything else gives kErrAccessDenied.
Status DeleteFileBeneath(const std::string& dir, std::string_view relative);
// The same for any entry but a directory: a link, FIFO or socket is removed
// itself, never what a link points at.
Status DeleteEntryBeneath(const std::string& dir, std::string_view relative);
// Creates `path` and its missing parents.
Status CreateDirectories(const std::string& path, unsigned mode = 0777);
// As CreateDirectories, but each directory it makes gets exactly `mode`,
// whatever the process's umask: for directories that other users must
// reach (a private server's umask would otherwise shut them out).
Status CreateSharedDirectories(const std::string& path, unsigned mode);
Status RemoveDirectory(const std::string& path);
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
Status GetFileInfo(const std::string& path, FindData* out);
// The entry `name` of `dir` as a search reports it (a link is not followed),
// without reading the rest of the directory; kErrFileNotFound when missing.
Status GetEntryInfo(const std::string& dir, const std::string& name, FindData* out);

// Flushes a file, or a directory's entries, to the disk by its name.
Status SyncPath(const std::string& path);

// Replaces `path` with `data` so that a reader sees the old or the new
// content and never a part: a temporary file beside it, flushed, renamed over.
Status WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0644);

// Reads a whole file, refusing more than `limit` bytes (kErrInvalidData).
Status ReadWholeFile(const std::string& path, std::string* out,
                     std::size_t limit = 64u * 1024 * 1024);

}  // namespace plat
