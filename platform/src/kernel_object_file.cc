/*
 * Backs named kernel objects with small files: a 16-byte record holds the values, and byte locks
 * show who has the object open, owns it or waits for it. Open looks in a per-process table first,
 * so that handles share one descriptor, and otherwise uses the presence lock to tell a live object
 * from a leftover file. Files stay on disk after the last close; the next creator overwrites the
 * record.
 */
#include "kernel_object_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "last_error.h"
#include "plat/byte_order.h"
#include "plat/clock.h"
#include "plat/file.h"
#include "plat/kernel_object.h"
#include "plat/text.h"

namespace plat {

namespace {

constexpr std::uint32_t kMagic = 0x4F4B5856;  // "VXKO"
constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;
constexpr off_t kGuardByte = kLockBase + 0;
constexpr off_t kPresenceByte = kLockBase + 1;
constexpr off_t kOwnerByte = kLockBase + 2;
constexpr off_t kWaitingByte = kLockBase + 3;  // shared by every process waiting for a mutex

// Leaves errno for the caller on failure. The lock belongs to the open file description, so a
// second request through the same fd converts it instead of conflicting. These commands require
// the zeroed l_pid.
bool Lock(int fd, off_t at, short type, bool wait) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Holds the guard of one file for a scope.
class Guard {
 public:
  explicit Guard(int fd) : fd_(fd), held_(Lock(fd, kGuardByte, F_WRLCK, true)) {}
  ~Guard() {
    if (held_) Lock(fd_, kGuardByte, F_UNLCK, false);
  }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_;
};

// False for an empty, short or foreign file, with the outputs untouched. The kind is not
// range-checked; Open compares it with the requested one.
bool ReadRecord(int fd, KernelObjectKind* kind, KernelObjectRecord* record) {
  std::uint8_t b[KernelObjectRecord::kSize];
  if (pread(fd, b, sizeof b, 0) != static_cast<ssize_t>(sizeof b) || GetU32(b) != kMagic) return false;
  *kind = static_cast<KernelObjectKind>(GetU32(b + 4));
  record->a = GetU32(b + 8);
  record->b = GetU32(b + 12);
  return true;
}

bool WriteRecord(int fd, KernelObjectKind kind, const KernelObjectRecord& record) {
  std::uint8_t b[KernelObjectRecord::kSize];
  PutU32(b, kMagic);
  PutU32(b + 4, static_cast<std::uint32_t>(kind));
  PutU32(b + 8, record.a);
  PutU32(b + 12, record.b);
  return pwrite(fd, b, sizeof b, 0) == static_cast<ssize_t>(sizeof b);
}

// The objects this process has open, by file, so that all its handles of
// one object share one description (and one thread ownership), as all
// handles of a Windows object reach the same object.
std::mutex& TableMutex() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}
std::map<std::string, std::weak_ptr<KernelObjectFile>>& Table() {
  // Weak pointers let a file close with its last handle; an expired entry stays until the next
  // Open of that path.
  static auto* table = new std::map<std::string, std::weak_ptr<KernelObjectFile>>;
  return *table;
}

}  // namespace

std::string KernelObjectDir(const Root& root) { return root.runtime + "/kobj"; }

Status KernelObjectFile::Open(const Root& root, const std::string& name, const OpenRequest& request,
                              std::shared_ptr<KernelObjectFile>* out, bool* created) {
  *created = false;
  if (name.empty()) return Fail(kErrInvalidName);
  const std::string dir = KernelObjectDir(root);
  const std::string path = dir + "/" + EncodeFileName(name);
  if (path.size() >= 4096) return Fail(kErrFilenameExcedRange);

  // Held to the end, so two threads opening one name cannot each make a description; the second
  // would take the first's presence lock for another process's.
  std::lock_guard<std::mutex> table_lock(TableMutex());
  auto it = Table().find(path);
  if (it != Table().end()) {
    std::shared_ptr<KernelObjectFile> open = it->second.lock();
    // A forked child finds its parent's entry here, drops it and opens a description of its own,
    // with separate locks.
    if (open && open->UsableHere()) {
      KernelObjectKind kind;
      KernelObjectRecord record;
      Guard guard(open->fd_);
      if (!ReadRecord(open->fd_, &kind, &record) || kind != request.kind) return Fail(kErrInvalidHandle);
      *out = std::move(open);
      return kSuccess;
    }
    Table().erase(it);
  }

  if (request.create) {
    if (Status s = CreateDirectories(dir, 0777); s != kSuccess) return Fail(s);
    if (request.everyone) chmod(dir.c_str(), 01777);  // only its owner can; others find it so
  }
  const mode_t mode = request.everyone ? 0666 : 0600;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (request.create ? O_CREAT : 0), mode);
  if (fd < 0) return FailErrno(errno);
  if (request.everyone) fchmod(fd, mode);  // past the umask; fails harmlessly for another's file
  std::shared_ptr<KernelObjectFile> file(new KernelObjectFile(fd, path));

  // Declared after `file`, so it unlocks before the descriptor can close. It joins the presence
  // test and the record write: a second process starting at the same moment waits here, then finds
  // a finished record.
  Guard guard(fd);
  if (!guard.held()) return FailErrno(errno);
  KernelObjectKind kind;
  KernelObjectRecord record;
  if (Lock(fd, kPresenceByte, F_WRLCK, false)) {
    // Nobody else has it open: whatever the file holds is left over from
    // processes that have ended.
    if (!request.create) return Fail(kErrFileNotFound);
    if (!WriteRecord(fd, request.kind, request.fresh)) return FailErrno(errno);
    if (request.take_owner && !Lock(fd, kOwnerByte, F_WRLCK, false)) return FailErrno(errno);
    if (!Lock(fd, kPresenceByte, F_RDLCK, false)) return FailErrno(errno);  // downgrade in place
    *created = true;
  } else {
    if (errno != EAGAIN && errno != EACCES) return FailErrno(errno);
    if (!Lock(fd, kPresenceByte, F_RDLCK, false)) return FailErrno(errno);
    if (!ReadRecord(fd, &kind, &record) || kind != request.kind) return Fail(kErrInvalidHandle);
  }
  Table()[path] = file;
  *out = std::move(file);
  return kSuccess;
}

KernelObjectFile::~KernelObjectFile() {
  if (fd_ >= 0) ::close(fd_);
}

// `change` must not call Update on the same object: the inner guard shares this descriptor, so its
// release would end the outer one too.
Status KernelObjectFile::Update(const std::function<void(KernelObjectRecord&)>& change) {
  if (!UsableHere()) return Fail(kErrInvalidHandle);
  Guard guard(fd_);
  if (!guard.held()) return FailErrno(errno);
  KernelObjectKind kind;
  KernelObjectRecord record;
  if (!ReadRecord(fd_, &kind, &record)) return Fail(kErrInvalidHandle);
  change(record);
  if (!WriteRecord(fd_, kind, record)) return FailErrno(errno);
  return kSuccess;
}

// Also true when this process already holds the lock, so telling its threads apart is left to
// `owner` and `recursion`.
bool KernelObjectFile::TryLockOwner() { return UsableHere() && Lock(fd_, kOwnerByte, F_WRLCK, false); }

void KernelObjectFile::UnlockOwner() { Lock(fd_, kOwnerByte, F_UNLCK, false); }

bool KernelObjectFile::OthersWaiting() {
  struct flock fl = {};
  // A write probe conflicts with the waiters' shared locks; a read probe would miss them.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kWaitingByte;
  fl.l_len = 1;
  // Locks of this process's own description never conflict with it.
  return fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

void KernelObjectFile::StartWaiting() {
  // With two waiting threads the count goes 0, 1, 2, 1, 0: the first takes the lock and the last
  // releases it.
  if (waiting_++ == 0) Lock(fd_, kWaitingByte, F_RDLCK, false);
}

void KernelObjectFile::StopWaiting() {
  if (--waiting_ == 0) Lock(fd_, kWaitingByte, F_UNLCK, false);
}

bool PollUntil(Clock& clock, std::uint32_t timeout_ms, const std::function<bool(bool* slow)>& try_once) {
  const std::uint64_t start = clock.MonotonicMs();
  std::uint32_t step = 1;
  for (;;) {
    bool slow = false;
    if (try_once(&slow)) return true;
    if (slow) step = kPollMaxStepMs;
    const std::uint64_t waited = clock.MonotonicMs() - start;
    if (timeout_ms != kInfinite && waited >= timeout_ms) return false;
    // Cuts the last sleep to the time left, after which one more try follows: with 5 ms allowed
    // and 3 gone, a step of 4 sleeps 2.
    std::uint64_t left = timeout_ms == kInfinite ? step : timeout_ms - waited;
    clock.Sleep(static_cast<std::uint32_t>(left < step ? left : step));
    if (step < kPollMaxStepMs) step *= 2;  // prompt for short holds, cheap for long ones
  }
}

}  // namespace plat
