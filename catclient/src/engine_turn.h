// The lock protocol of the tape and drive functions: updates suspended by a
// count on "BackupDB" are skipped, "TapeEngineMutex" is held (10 s at most
// to get it) while the function logs in, works on its database and logs
// out again; everything is given back in reverse order. A mutex not had in
// time means the work was not done, and the caller is told so.
#pragma once

#include <cstdint>

#include "plat/named_mutex.h"

namespace catclient {

inline constexpr std::uint32_t kLockWaitMs = 10000;

// A count of "BackupDB" is available: updates are suspended. The count is
// given back at once.
bool UpdatesSuspended();
// Whether this process could open "BackupDB" at all; without it an update
// cannot tell whether updates are suspended, and is not made.
bool SuspensionKnown();
// Waits up to 10 s for `mutex`; a mutex its holder left by dying counts as
// had. False for a missing mutex.
bool TakeMutex(plat::NamedMutex* mutex);

// A mutex held until the end of the scope.
class HeldMutex {
 public:
  HeldMutex() : mutex_(nullptr) {}
  explicit HeldMutex(plat::NamedMutex* mutex) : mutex_(TakeMutex(mutex) ? mutex : nullptr) {}
  ~HeldMutex() { Release(); }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;
  bool held() const { return mutex_ != nullptr; }
  // Waits for `mutex` as the constructor does; the one held before is
  // given back first.
  bool Take(plat::NamedMutex* mutex) {
    Release();
    mutex_ = TakeMutex(mutex) ? mutex : nullptr;
    return held();
  }
  void Release() {
    if (mutex_) mutex_->Release();
    mutex_ = nullptr;
  }

 private:
  plat::NamedMutex* mutex_;
};

// One turn at the catalog: TapeEngineMutex, a login and one or more open
// databases, all given back when it ends.
class EngineTurn {
 public:
  enum class Check { kSuspension, kNone };
  explicit EngineTurn(Check check);
  ~EngineTurn();
  EngineTurn(const EngineTurn&) = delete;
  EngineTurn& operator=(const EngineTurn&) = delete;

  // False when the work is not to be done; `result()` is then the
  // function's result: 0 while updates are suspended (the suspension's
  // purpose), kNotDone when the library cannot work here, the mutex was
  // not had or the login failed.
  bool ready() const { return ready_; }
  std::int16_t result() const { return result_; }
  std::int16_t session() const { return session_; }

 private:
  HeldMutex engine_;
  bool ready_ = false;
  std::int16_t result_ = 0;
  std::int16_t session_ = 0;
};

// A database open for the scope of a turn.
class OpenDatabase {
 public:
  OpenDatabase(std::int16_t session, const char* name, const char* mode);
  ~OpenDatabase();
  OpenDatabase(const OpenDatabase&) = delete;
  OpenDatabase& operator=(const OpenDatabase&) = delete;
  std::int16_t status() const { return status_; }
  std::uint32_t db() const { return db_; }

 private:
  std::int16_t status_ = 0;
  std::uint32_t db_ = 0;
};

// d_crlock("w"), the write of the current record, d_crfree.
std::int16_t WriteCurrent(std::int16_t record, const void* data, std::uint32_t db);
std::int16_t WriteCurrentField(std::int32_t field, const void* value, std::uint32_t db);
// d_fillnew, then d_crfree of the new record.
std::int16_t CreateRecord(std::int16_t record, const void* data, std::uint32_t db);

}  // namespace catclient
