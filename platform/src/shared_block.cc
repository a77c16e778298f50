#include "plat/shared_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <utility>

#include "plat/file.h"

namespace plat {

namespace {

static_assert(std::endian::native == std::endian::little, "the blocks hold little-endian values");

// The keeper's lock, on a byte far past any block's data.
constexpr off_t kKeeperByte = off_t{1} << 40;

// With no slash allowed and "." and ".." refused, a name stays one entry of the directory: "a.b"
// passes, "a/b" does not.
bool ValidName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string BlockPath(const Root& root, const std::string& name) {
  return root.runtime + "/shm/" + name;
}

struct flock KeeperLock(short type) {
  // Open file description locks require l_pid to be 0, which the zeroing ensures.
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kKeeperByte;
  fl.l_len = 1;
  return fl;
}

Status FromErrno() { return errno == ENOENT ? kErrFileNotFound : kErrAccessDenied; }

}  // namespace

SharedBlock::SharedBlock(SharedBlock&& other) noexcept { *this = std::move(other); }

// Clearing writable_ and data_ in the source keeps its later Close from unlinking or unmapping
// what now belongs here.
SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept {
  if (this != &other) {
    Close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    fd_ = std::exchange(other.fd_, -1);
    writable_ = std::exchange(other.writable_, false);
    path_ = std::move(other.path_);
  }
  return *this;
}

Status SharedBlock::Create(const Root& root, const std::string& name, std::size_t size,
                           SharedBlock* out) {
  if (!ValidName(name)) return kErrInvalidName;
  if (size == 0) return kErrInvalidParameter;
  CreateSharedDirectories(root.runtime + "/shm", 0755);  // readers of other users map it
  std::string path = BlockPath(root, name);
  int fd = -1;
  // A keeper that removes its block while this opens it leaves the lock on
  // a file no longer under the name: then open the name again.
  for (int attempt = 0; fd < 0; ++attempt) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return FromErrno();
    struct flock fl = KeeperLock(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      int error = errno;
      ::close(fd);
      return error == EAGAIN || error == EACCES ? kErrAlreadyExists : kErrAccessDenied;
    }
    struct stat held = {}, named = {};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      ::close(fd);
      fd = -1;
      if (attempt == 3) return kErrAccessDenied;
    }
  }
  // Every user may read it, whatever the keeper's umask (only the keeper writes).
  ::fchmod(fd, 0644);
  // A block left by a keeper that died starts again from zeros.
  if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return kErrDiskFull;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    ::close(fd);
    return kErrNotEnoughMemory;
  }
  SharedBlock block;
  block.data_ = static_cast<std::uint8_t*>(p);
  block.size_ = size;
  block.fd_ = fd;
  block.writable_ = true;
  block.path_ = path;
  *out = std::move(block);
  return kSuccess;
}

Status SharedBlock::OpenRead(const Root& root, const std::string& name, SharedBlock* out) {
  if (!ValidName(name)) return kErrInvalidName;
  int fd = ::open(BlockPath(root, name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FromErrno();
  struct flock fl = KeeperLock(F_RDLCK);
  struct stat st = {};
  // F_OFD_GETLK takes no lock: it sets l_type to F_UNLCK when a read lock would succeed, meaning
  // no keeper holds the write lock.
  bool kept = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  if (!kept || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return kErrFileNotFound;
  }
  std::size_t size = static_cast<std::size_t>(st.st_size);
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);  // the mapping stays
  if (p == MAP_FAILED) return kErrNotEnoughMemory;
  SharedBlock block;
  block.data_ = static_cast<std::uint8_t*>(p);
  block.size_ = size;
  *out = std::move(block);
  return kSuccess;
}

// A refused offset reads as 0, the same as a stored 0. With size 10, offset 4 is read, but 8 is
// refused because 12 > 10.
std::uint32_t SharedBlock::Load32(std::size_t offset) const {
  if (!data_ || offset % 4 != 0 || offset + 4 > size_) return 0;
  return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(data_ + offset), __ATOMIC_ACQUIRE);
}

// A reader that loads this value also sees whatever was stored before it.
void SharedBlock::Store32(std::size_t offset, std::uint32_t value) const {
  if (!writable_ || offset % 4 != 0 || offset + 4 > size_) return;
  __atomic_store_n(reinterpret_cast<std::uint32_t*>(data_ + offset), value, __ATOMIC_RELEASE);
}

void SharedBlock::Raise32(std::size_t offset, std::uint32_t value) const {
  if (!writable_ || offset % 4 != 0 || offset + 4 > size_) return;
  auto* word = reinterpret_cast<std::uint32_t*>(data_ + offset);
  std::uint32_t now = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  while (static_cast<std::int32_t>(value - now) > 0 &&
         !__atomic_compare_exchange_n(word, &now, value, true, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE)) {
  }
}

void SharedBlock::Close() {
  // Unlinks while the lock is still held; after the close, the name could already belong to a new
  // keeper's block.
  if (writable_ && !path_.empty()) ::unlink(path_.c_str());
  if (data_) ::munmap(data_, size_);
  if (fd_ >= 0) ::close(fd_);
  data_ = nullptr;
  size_ = 0;
  fd_ = -1;
  writable_ = false;
  path_.clear();
}

}  // namespace plat
