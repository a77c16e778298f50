// Record, record-type and set locks of one database, shared by every session
// of the server process. A read lock may be shared; a write lock excludes
// every other session. A record-type lock covers every record of the type:
// it conflicts with other sessions' locks on those records as a lock on
// each of them would. A request that conflicts waits until the holder lets
// go (woken then) or the time-out passes on the clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "plat/clock.h"

namespace quorbis::eqdm {

enum class LockKind : uint8_t { kRecordType, kSet, kRecord };

struct LockTarget {
  LockKind kind = LockKind::kRecord;
  // Record types by their file number (the high 8 bits of their records'
  // addresses), sets by selector, records by database address.
  uint32_t id = 0;
  bool operator<(const LockTarget& o) const { return kind != o.kind ? kind < o.kind : id < o.id; }
};

struct LockRequest {
  LockTarget target;
  bool write = false;
};

class LockManager {
 public:
  using Owner = const void*;

  explicit LockManager(plat::Clock& clock) : clock_(clock) {}

  // Grants all of `requests` to `owner`, or none of them: false when they
  // could not all be had within `timeout_ms`. Locks the owner already holds
  // count (a read lock becomes a write lock when no one else reads).
  // `granted` (if given) receives the targets the owner did not hold before.
  bool Acquire(Owner owner, const std::vector<LockRequest>& requests, uint32_t timeout_ms,
               std::vector<LockTarget>* granted = nullptr);
  void Release(Owner owner, const LockTarget& target);
  void ReleaseAll(Owner owner);
  // Waits until no session but `owner` holds a lock that conflicts with
  // changing `targets` (a lock on them or on their record type); false
  // after `timeout_ms`.
  bool WaitFree(Owner owner, const std::vector<LockTarget>& targets, uint32_t timeout_ms);
  // Waits until no session but `owner` holds a lock on the record type of
  // file `file` itself (a new record of the type may then be made).
  bool WaitTypeFree(Owner owner, uint8_t file, uint32_t timeout_ms);

  // For the administrator's view: every lock held now, and every lock a
  // session waits for now (a change waiting for others' locks to go shows
  // as a write lock it waits for).
  struct LockState {
    Owner owner = nullptr;
    LockTarget target;
    bool write = false;
  };
  std::vector<LockState> Held();
  std::vector<LockState> Waiting();

 private:
  struct Holders {
    Owner writer = nullptr;
    std::set<Owner> readers;
  };
  bool Grantable(Owner owner, const LockRequest& request) const;
  // Whether a lock of `owner` on `target` (exclusive when `write`) would
  // conflict with what others hold on that very target.
  bool Conflicts(Owner owner, const LockTarget& target, bool write) const;
  // Waits on the clock for `ready` (asked with the mutex held), shown
  // meanwhile as `owner` waiting for `requests` (only when the first try
  // fails).
  bool WaitFor(Owner owner, const std::vector<LockRequest>& requests, const std::function<bool()>& ready,
               uint32_t timeout_ms);

  plat::Clock& clock_;
  std::mutex mu_;
  std::condition_variable freed_;  // a lock has gone
  std::map<LockTarget, Holders> held_;
  std::multimap<Owner, LockRequest> waiting_;
};

}  // namespace quorbis::eqdm
