/*
 * Loads and saves the whole queue file under a file lock. Read and Update each hold a QueueLock
 * for their full length and go through ReadLocked, which expects the lock to be held already.
 * Update does not let go between reading and writing, so changes made by two processes follow one
 * another.
 */
#include "job_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "plat/file.h"

namespace vxcore {

namespace {

// flock on a lock file of its own: the data file is replaced by rename, so
// a lock on it would not hold across a change.
class QueueLock {
 public:
  QueueLock(const std::string& dir, bool exclusive) {
    plat::CreateDirectories(dir, 0700);
    fd_ = ::open((dir + "/jobs.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    int r;
    do {
      // A signal can interrupt the wait for the lock; that is no failure, so the call is repeated.
      r = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~QueueLock() {
    // Closing the only descriptor releases the flock. The lock file stays on disk, so that later
    // callers lock the same file.
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

plat::Status JobStore::ReadLocked(Queue* out) const {
  std::string data;
  plat::Status st = plat::ReadWholeFile(dir_ + "/jobs.dat", &data);
  if (st == plat::kErrFileNotFound) {
    *out = Queue{};
    return plat::kSuccess;
  }
  if (st != plat::kSuccess) return st;
  return DecodeQueue(data, out) ? plat::kSuccess : plat::kErrInvalidData;
}

plat::Status JobStore::Read(Queue* out) const {
  QueueLock lock(dir_, false);
  if (!lock.held()) return plat::kErrAccessDenied;
  return ReadLocked(out);
}

plat::Status JobStore::Update(const std::function<plat::Status(Queue&)>& change) const {
  QueueLock lock(dir_, true);
  if (!lock.held()) return plat::kErrAccessDenied;
  Queue queue;
  if (plat::Status st = ReadLocked(&queue); st != plat::kSuccess) return st;
  // A status other than success returns before the write, so whatever the callback did to the
  // queue is dropped with the local copy.
  if (plat::Status st = change(queue); st != plat::kSuccess) return st;
  return plat::WriteFileAtomic(dir_ + "/jobs.dat", EncodeQueue(queue), 0600);
}

}  // namespace vxcore
