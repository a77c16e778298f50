/*
 * Implements Windows-style file operations on POSIX calls: opens with share modes, directory
 * searches with wildcards, deletes, directory creation and whole-file reads and writes. An open
 * goes either by plain path or beneath a directory, where links below that directory are refused;
 * both routes end in Adopt(), which checks the share modes before it truncates and hands over the
 * descriptor. The beneath variants walk the path one component at a time on directory descriptors,
 * so a component swapped for a link during the walk is not followed. Failures are turned from
 * errno into Windows status codes.
 */
#include "plat/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "last_error.h"

namespace plat {

namespace {

// Share modes are kept as open file description locks on single bytes far
// beyond any real data. Every open holds a read lock on "has read"/"has
// write" for the access it has and on "denies read"/"denies write" for what
// it refuses others. An open conflicts when someone else holds the byte its
// access or its refusal is checked against. Locks only ever conflict with
// other opens (a description never conflicts with itself) and vanish with
// the last descriptor, also when a process dies.
constexpr off_t kShareLockBase = 0x7FFFFFFF00000000LL;
constexpr off_t kHasRead = kShareLockBase + 0;
constexpr off_t kHasWrite = kShareLockBase + 1;
constexpr off_t kDeniesRead = kShareLockBase + 2;
constexpr off_t kDeniesWrite = kShareLockBase + 3;

// A read lock, because several opens must be able to hold the same byte at once. F_OFD_SETLK does
// not wait, and it requires l_pid to be 0, which the initializer provides.
bool LockByte(int fd, off_t at) {
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when an open other than `fd`'s holds a lock on the byte.
bool ByteHeldByOthers(int fd, off_t at) {
  struct flock fl = {};
  // Probes with a write lock since that conflicts with the read locks others hold; a read lock
  // would fit beside them and find nothing. The probe itself takes no lock.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Takes the share locks of one open, then checks for conflicts. Setting
// before checking means two racing opens see each other: at worst both fail,
// never both succeed.
bool AcquireShareLocks(int lock_fd, unsigned access, unsigned share) {
  bool ok = true;
  if (access & kRead) ok = ok && LockByte(lock_fd, kHasRead);
  if (access & kWrite) ok = ok && LockByte(lock_fd, kHasWrite);
  if (!(share & kShareRead)) ok = ok && LockByte(lock_fd, kDeniesRead);
  if (!(share & kShareWrite)) ok = ok && LockByte(lock_fd, kDeniesWrite);
  if (!ok) return true;  // a file system without locks: share modes are not enforced
  // Example: one open reads and shares only reading, so it holds "has read" and "denies write". A
  // second that wants to write and shares everything takes "has write", finds "denies write" held
  // by the first and is refused. Its own locks go when the caller closes the descriptor.
  if ((access & kRead) && ByteHeldByOthers(lock_fd, kDeniesRead)) return false;
  if ((access & kWrite) && ByteHeldByOthers(lock_fd, kDeniesWrite)) return false;
  if (!(share & kShareRead) && ByteHeldByOthers(lock_fd, kHasRead)) return false;
  if (!(share & kShareWrite) && ByteHeldByOthers(lock_fd, kHasWrite)) return false;
  return true;
}

// Adds O_CLOEXEC to every open so that the descriptor, and the share locks on it, do not pass to a
// program started by exec.
int RetryOpen(const char* path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t RetryRead(int fd, void* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Writes all of `size` bytes; 0, or the errno of the write that failed.
int WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int RetryOpenAt(int dir_fd, const char* name, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::openat(dir_fd, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// "." and ".." would step outside the one-component-at-a-time walk, and a NUL would cut the name
// short once it is passed as a C string.
bool PlainComponent(std::string_view part) {
  return !part.empty() && part != "." && part != ".." && part.find('\0') == std::string_view::npos;
}

// Opens the directory that holds the last component of `relative` below
// `dir`, refusing a link on the way; `*leaf` is that component. -1 with
// errno set on failure.
int OpenParentBeneath(const std::string& dir, std::string_view relative, std::string* leaf) {
  std::size_t slash = relative.rfind('/');
  *leaf = std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  if (!PlainComponent(*leaf)) {
    errno = EINVAL;
    return -1;
  }
  // `dir` itself may be or contain a link; only what lies below it is restricted.
  int fd = RetryOpen(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0 || slash == std::string_view::npos) return fd;
  std::string_view rest = relative.substr(0, slash);
  // For "a/b/c" this opens a below dir, then b below a, closing each parent once its child is
  // open, and returns b's descriptor with c as the leaf. For "a/../b" the walk stops at ".." with
  // EINVAL.
  while (!rest.empty()) {
    std::size_t next = rest.find('/');
    std::string part(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    if (!PlainComponent(part)) {
      ::close(fd);
      errno = EINVAL;
      return -1;
    }
    int child = RetryOpenAt(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    // Saved at once because close() may overwrite errno.
    int err = errno;
    ::close(fd);
    if (child < 0) {
      errno = err == ENOTDIR ? ELOOP : err;  // a link to a directory, or a file
      return -1;
    }
    fd = child;
  }
  return fd;
}

// Maps the errors of the beneath functions. EINVAL is what OpenParentBeneath sets for a component
// it refuses, hence the invalid-name status.
Status FailBeneath(int err) {
  if (err == EINVAL) return Fail(kErrInvalidName);
  // O_NOFOLLOW meeting a link; a directory or FIFO where a file belongs.
  if (err == ELOOP || err == ENXIO || err == ENOTDIR) return Fail(kErrAccessDenied);
  return FailErrno(err);
}

}  // namespace

File::~File() { Close(); }

// The source is left at -1, so its destructor does not close the descriptor that moved here.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // Without this test a self-assignment would close the very descriptor it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// `out` is closed before anything else, so after a failed open it holds no file, not the earlier
// one.
Status File::Open(const std::string& path, unsigned access, unsigned share,
                  Disposition disposition, File* out, unsigned mode) {
  out->Close();
  if (access == 0 || access > kReadWrite) return FailErrno(EINVAL);
  // Always open readable when allowed: a read lock needs a readable
  // descriptor. The caller's access is what the share check uses.
  int flags = (access & kWrite) ? O_RDWR : O_RDONLY;
  bool truncate = false;
  switch (disposition) {
    case Disposition::kOpenExisting: break;
    case Disposition::kOpenAlways: flags |= O_CREAT; break;
    case Disposition::kCreateAlways: flags |= O_CREAT; truncate = true; break;
    case Disposition::kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case Disposition::kTruncateExisting: truncate = true; break;
  }
  int fd = RetryOpen(path.c_str(), flags, mode);
  // A file that may be written but not read refuses O_RDWR. The retry opens it write-only, and
  // Adopt() then skips the share locks, which need a readable descriptor.
  if (fd < 0 && errno == EACCES && access == kWrite) {
    fd = RetryOpen(path.c_str(), (flags & ~O_RDWR) | O_WRONLY, mode);
  }
  if (fd < 0) return FailErrno(errno);
  struct stat st;
  // A read-only open of a directory succeeds on POSIX, so it has to be turned down here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return FailErrno(EISDIR);
  }
  return Adopt(fd, access, share, truncate, out);
}

// Accepts only regular files, and there is no write-only retry as in Open(): writing needs read
// permission on the file too.
Status File::OpenBeneath(const std::string& dir, std::string_view relative, unsigned access,
                         unsigned share, Disposition disposition, File* out, unsigned mode) {
  out->Close();
  if (access == 0 || access > kReadWrite) return FailErrno(EINVAL);
  std::string leaf;
  int dir_fd = OpenParentBeneath(dir, relative, &leaf);
  if (dir_fd < 0) return FailBeneath(errno);
  // Look before opening: opening a device can act on it. The check after
  // the open catches a swap in between.
  struct stat before;
  bool exists = fstatat(dir_fd, leaf.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
  // A missing entry is no error yet; the open below creates it or reports it, depending on the
  // disposition.
  if (exists && !S_ISREG(before.st_mode)) {
    ::close(dir_fd);
    return Fail(kErrAccessDenied);
  }
  // O_NONBLOCK keeps the open from hanging on a FIFO put in place after the check, and O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  int flags = ((access & kWrite) ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  bool truncate = false;
  switch (disposition) {
    case Disposition::kOpenExisting: break;
    case Disposition::kOpenAlways: flags |= O_CREAT; break;
    case Disposition::kCreateAlways: flags |= O_CREAT; truncate = true; break;
    case Disposition::kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case Disposition::kTruncateExisting: truncate = true; break;
  }
  int fd = RetryOpenAt(dir_fd, leaf.c_str(), flags, mode);
  int err = errno;
  ::close(dir_fd);
  if (fd < 0) return FailBeneath(err);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(kErrAccessDenied);
  }
  // Non-blocking mode was needed for the open alone; the descriptor goes out as a blocking one.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return Adopt(fd, access, share, truncate, out);
}

// Links in the directory part are followed, a link as the last component is not. "/f" splits into
// "/" and "f", and a bare "f" is looked up in the current directory.
Status File::OpenEntry(const std::string& path, unsigned access, unsigned share,
                       Disposition disposition, File* out, unsigned mode) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return OpenBeneath(".", path, access, share, disposition, out, mode);
  return OpenBeneath(slash == 0 ? "/" : path.substr(0, slash), std::string_view(path).substr(slash + 1),
                     access, share, disposition, out, mode);
}

// Takes over `fd` in every case: it ends up in `out` or is closed, so callers must not touch it
// afterwards.
Status File::Adopt(int fd, unsigned access, unsigned share, bool truncate, File* out) {
  int acc = fcntl(fd, F_GETFL) & O_ACCMODE;
  if (acc != O_WRONLY && !AcquireShareLocks(fd, access, share)) {
    ::close(fd);
    return Fail(kErrSharingViolation);
  }
  // Truncate only once the share check passed, so a refused open changes nothing.
  if (truncate && ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return FailErrno(err);
  }
  out->fd_ = fd;
  return kSuccess;
}

// One read, which may return fewer bytes than asked for; success with `*done` at 0 for a nonzero
// size is the end of the file.
Status File::Read(void* data, std::size_t size, std::size_t* done) {
  *done = 0;
  if (fd_ < 0) return kErrInvalidHandle;
  ssize_t n = RetryRead(fd_, data, size);
  if (n < 0) return FailErrno(errno);
  *done = static_cast<std::size_t>(n);
  return kSuccess;
}

// Reaching the end early still counts as success, so a caller that needs all bytes must compare
// `*done` with `size`. On an error `*done` tells how many bytes arrived before it.
Status File::ReadFull(void* data, std::size_t size, std::size_t* done) {
  *done = 0;
  auto* p = static_cast<char*>(data);
  while (*done < size) {
    std::size_t n = 0;
    if (Status s = Read(p + *done, size - *done, &n); s != kSuccess) return s;
    if (n == 0) break;
    *done += n;
  }
  return kSuccess;
}

// After a failure part of the data may already be in the file.
Status File::Write(const void* data, std::size_t size) {
  if (fd_ < 0) return kErrInvalidHandle;
  if (int err = WriteAll(fd_, data, size); err != 0) return FailErrno(err);
  return kSuccess;
}

Status File::Seek(std::int64_t offset, int whence, std::int64_t* position) {
  if (fd_ < 0) return kErrInvalidHandle;
  off_t r = ::lseek(fd_, offset, whence);
  if (r < 0) return FailErrno(errno);
  if (position) *position = r;
  return kSuccess;
}

Status File::Sync() {
  if (fd_ < 0) return kErrInvalidHandle;
  if (fsync(fd_) != 0) return FailErrno(errno);
  return kSuccess;
}

// Only removes permission bits and returns true only when it changed the mode. With `most` 0600, a
// file at 0644 becomes 0600 and `*was` is 0644; a file at 0400 has nothing to remove and gives
// false, the same as an error.
bool File::NarrowMode(unsigned most, unsigned* was) {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  const unsigned bits = st.st_mode & 07777;
  if ((bits & ~most) == 0) return false;
  if (was != nullptr) *was = bits;
  return ::fchmod(fd_, bits & most) == 0;
}

void File::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // "*.*" also has to match names without a dot, as it does on Windows; the general loop would
  // demand one.
  if (pattern == "*.*" || pattern == "*") return true;
  // Iterative glob match with backtracking to the last '*'.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  auto eq = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  // On a mismatch the last '*' takes one more character and matching resumes behind it. With "a*b"
  // and "aXbYb" the star first takes "X", the b matches, Y does not, and the star grows until it
  // holds "XbY".
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || eq(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so what remains of the pattern may only be stars: "a*" matches "a", "a?"
  // does not.
  return p == pattern.size();
}

namespace {
FileTime ToFileTime(const struct timespec& ts) {
  return FileTimeFromUnixNanos(static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
}
void FillFindData(const struct stat& st, FindData* out) {
  out->is_directory = S_ISDIR(st.st_mode);
  out->is_regular = S_ISREG(st.st_mode);
  out->size = static_cast<std::uint64_t>(st.st_size);
  out->last_write = ToFileTime(st.st_mtim);
  // struct stat has no creation time, so the inode change time is used; a chmod, for example,
  // moves it.
  out->creation = ToFileTime(st.st_ctim);
}
}  // namespace

DirSearch::~DirSearch() { Close(); }

void DirSearch::Close() {
  if (dir_) {
    closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
  }
}

// Starts a new search, ending one still open. A missing directory becomes "path not found", and a
// directory without a match becomes "file not found", which keeps both apart from the "no more
// files" that Next() gives at the end.
Status DirSearch::First(const std::string& dir, std::string_view pattern, FindData* out) {
  Close();
  DIR* d = opendir(dir.c_str());
  if (!d) {
    Status s = FromErrno(errno);
    return Fail(s == kErrFileNotFound ? kErrPathNotFound : s);
  }
  dir_ = d;
  path_ = dir;
  pattern_ = std::string(pattern);
  Status s = Next(out);
  if (s == kErrNoMoreFiles) {
    Close();
    return Fail(kErrFileNotFound);
  }
  return s;
}

// Entries come in readdir order, unsorted, and "." and ".." are included when the pattern matches
// them. lstat describes a link as itself, so a link to a directory is not reported as a directory.
Status DirSearch::Next(FindData* out) {
  if (!dir_) return kErrNoMoreFiles;
  while (struct dirent* e = readdir(static_cast<DIR*>(dir_))) {
    if (!WildcardMatch(pattern_, e->d_name)) continue;
    struct stat st;
    if (lstat((path_ + "/" + e->d_name).c_str(), &st) != 0) continue;  // vanished meanwhile
    out->name = e->d_name;
    FillFindData(st, out);
    return kSuccess;
  }
  return Fail(kErrNoMoreFiles);
}

Status DeleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return FailErrno(errno);
  return kSuccess;
}

namespace {

// Deletes `relative` below `dir` when `deletable` accepts what it is (a link
// is seen as itself); kErrAccessDenied otherwise.
Status DeleteBeneath(const std::string& dir, std::string_view relative,
                     bool (*deletable)(mode_t)) {
  std::string leaf;
  int dir_fd = OpenParentBeneath(dir, relative, &leaf);
  if (dir_fd < 0) return FailBeneath(errno);
  struct stat st;
  Status result = kSuccess;
  if (fstatat(dir_fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    result = FailErrno(errno);
  } else if (!deletable(st.st_mode)) {
    result = Fail(kErrAccessDenied);
  } else if (unlinkat(dir_fd, leaf.c_str(), 0) != 0) {
    result = FailErrno(errno);
  }
  ::close(dir_fd);
  return result;
}

}  // namespace

// Regular files only: a link is refused here, while DeleteEntryBeneath removes it.
Status DeleteFileBeneath(const std::string& dir, std::string_view relative) {
  return DeleteBeneath(dir, relative, [](mode_t mode) { return S_ISREG(mode); });
}

Status DeleteEntryBeneath(const std::string& dir, std::string_view relative) {
  // unlink never follows a link: the link goes, what it names stays.
  return DeleteBeneath(dir, relative, [](mode_t mode) { return !S_ISDIR(mode); });
}

Status CreateDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return kErrInvalidParameter;
  std::size_t pos = 0;
  while (true) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" makes "/a", then "/a/b".
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (!part.empty() && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      return FailErrno(errno);
    }
    if (pos == std::string::npos) break;
  }
  // EEXIST is also what mkdir says when a plain file has the name, so the result is checked at the
  // end.
  return IsDirectory(path) ? kSuccess : kErrPathNotFound;
}

Status CreateSharedDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return kErrInvalidParameter;
  std::size_t pos = 0;
  while (true) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (!part.empty()) {
      // Only directories made by this call get the chmod; existing ones keep their mode.
      if (::mkdir(part.c_str(), mode) == 0) {
        ::chmod(part.c_str(), mode);  // past the umask
      } else if (errno != EEXIST) {
        return FailErrno(errno);
      }
    }
    if (pos == std::string::npos) break;
  }
  return IsDirectory(path) ? kSuccess : kErrPathNotFound;
}

Status RemoveDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return FailErrno(errno);
  return kSuccess;
}

// stat follows links, so a link whose target is gone counts as not existing.
bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Describes the target of a link, where GetEntryInfo describes the link itself.
Status GetFileInfo(const std::string& path, FindData* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FailErrno(errno);
  std::size_t slash = path.rfind('/');
  out->name = slash == std::string::npos ? path : path.substr(slash + 1);
  FillFindData(st, out);
  return kSuccess;
}

Status GetEntryInfo(const std::string& dir, const std::string& name, FindData* out) {
  struct stat st;
  if (::lstat((dir + "/" + name).c_str(), &st) != 0) return FailErrno(errno);
  out->name = name;
  FillFindData(st, out);
  return kSuccess;
}

// Also works on a directory, which is how a rename or a new entry in it is made durable.
Status SyncPath(const std::string& path) {
  int fd = RetryOpen(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return FailErrno(errno);
  int err = fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err == 0 ? kSuccess : FailErrno(err);
}

// Readers see the old content or the new, never a mix: the data goes to a temporary file beside
// the target, in the same directory so that rename can replace it in one step. The directory is
// not synced here.
Status WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmp = path + ".tmp.XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return FailErrno(errno);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return FailErrno(err);
  };
  // mkostemp creates the file with mode 0600; fchmod then sets exactly `mode`, without the umask.
  if (fchmod(fd, mode) != 0) return fail(errno);
  if (int err = WriteAll(fd, data.data(), data.size()); err != 0) return fail(err);
  // Must come before the rename, or a crash could leave the final name on a file whose data never
  // reached the disk.
  if (fsync(fd) != 0) return fail(errno);
  // Handled apart from fail(), which would close the descriptor a second time.
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return FailErrno(errno);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return FailErrno(err);
  }
  return kSuccess;
}

Status ReadWholeFile(const std::string& path, std::string* out, std::size_t limit) {
  out->clear();
  int fd = RetryOpen(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return FailErrno(errno);
  char buf[8192];
  for (;;) {
    ssize_t n = RetryRead(fd, buf, sizeof buf);
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return FailErrno(err);
    }
    if (n == 0) break;
    // Checked before appending, so `out` never grows past `limit`; a file of exactly `limit` bytes
    // passes. With a limit of 10000, a file of 12000 bytes is refused and `out` is left empty.
    if (out->size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      out->clear();
      return Fail(kErrInvalidData);
    }
    out->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return kSuccess;
}

}  // namespace plat
