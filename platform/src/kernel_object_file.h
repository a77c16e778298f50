// The file behind one named object, shared by every handle of a process.
//
// Byte locks (open file description locks, far beyond the record) stand for
// what the kernel keeps for a Windows object:
//   guard     held for a moment around every read and change of the record;
//   presence  a shared lock for every process that has the object open, so
//             an exclusive lock on it succeeds only when no one else has;
//   owner     held by the process whose thread owns a mutex.
// Locks belong to the descriptor, so they go when a process dies.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plat/clock.h"
#include "plat/error.h"
#include "plat/root.h"

namespace plat {

enum class KernelObjectKind : std::uint32_t { kMutex = 1, kSemaphore = 2 };

// The record in the file: for a mutex `a` is 1 while it is owned and `b` the
// owner's process id; for a semaphore `a` is the count and `b` the maximum.
struct KernelObjectRecord {
  static constexpr std::size_t kSize = 16;  // magic, kind, a, b
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

class KernelObjectFile {
 public:
  struct OpenRequest {
    KernelObjectKind kind;
    bool create = false;         // create the object when no process has it open
    bool everyone = false;       // files readable and writable by all users
    KernelObjectRecord fresh;    // the record of a newly created object
    bool take_owner = false;     // a new mutex: take the owner lock at once
  };

  // Opens the object `name` of `root`, sharing the process's open one.
  // `*created` tells whether this call made it.
  static Status Open(const Root& root, const std::string& name, const OpenRequest& request,
                     std::shared_ptr<KernelObjectFile>* out, bool* created);
  ~KernelObjectFile();

  // Runs `change` on the record under the guard and writes it back.
  Status Update(const std::function<void(KernelObjectRecord&)>& change);

  // The owner lock of a mutex, without waiting.
  bool TryLockOwner();
  void UnlockOwner();

  // Whether another process has a thread waiting for the mutex. A process
  // counts as waiting while any of its threads does (`mu` held for all three).
  bool OthersWaiting();
  void StartWaiting();
  void StopWaiting();

  // False in a child process that inherited the object across fork.
  bool UsableHere() const { return pid_ == ::getpid(); }

  // The thread that owns a mutex in this process, and how often.
  std::mutex mu;
  std::thread::id owner;
  std::uint32_t recursion = 0;

 private:
  KernelObjectFile(int fd, std::string path) : fd_(fd), path_(std::move(path)), pid_(::getpid()) {}
  int fd_;
  std::string path_;
  pid_t pid_;
  std::uint32_t waiting_ = 0;  // this process's threads waiting for the mutex
};

// Polls `try_once` until it returns true or `timeout_ms` passed, sleeping on
// `clock` between tries, briefly at first, then up to kPollMaxStepMs; a try
// that sets `*slow` goes to the longest sleep at once. False on time-out.
inline constexpr std::uint32_t kPollMaxStepMs = 10;
bool PollUntil(Clock& clock, std::uint32_t timeout_ms, const std::function<bool(bool* slow)>& try_once);

}  // namespace plat
