/*
 * Keeps a table of who holds which lock and lets a session wait until what it asks for no longer
 * conflicts. Acquire, WaitFree and WaitTypeFree each build a condition over that table and pass it
 * to WaitFor, which tests it under the mutex and sleeps between tries. Only Acquire's condition
 * also changes the table. Release and ReleaseAll shrink it and wake the waiters, who then test
 * again.
 */
#include "lock_manager.h"

namespace quorbis::eqdm {
namespace {
constexpr uint32_t kPollMs = 10;
}

// An owner's own locks never conflict with its request, which is what lets a sole reader become
// the writer.
bool LockManager::Conflicts(Owner owner, const LockTarget& target, bool write) const {
  auto it = held_.find(target);
  if (it == held_.end()) return false;
  const Holders& h = it->second;
  if (h.writer && h.writer != owner) return true;
  if (!write) return false;
  for (Owner r : h.readers)
    if (r != owner) return true;
  return false;
}

bool LockManager::Grantable(Owner owner, const LockRequest& request) const {
  const LockTarget& t = request.target;
  if (Conflicts(owner, t, request.write)) return false;
  // The file number is the address's high byte: record 0x03000011 also needs record type 3 to be
  // free of conflicts.
  if (t.kind == LockKind::kRecord)
    return !Conflicts(owner, LockTarget{LockKind::kRecordType, t.id >> 24}, request.write);
  if (t.kind == LockKind::kRecordType) {
    // Every locked record of the type, one ordered range of the map.
    auto from = held_.lower_bound(LockTarget{LockKind::kRecord, t.id << 24});
    auto to = held_.lower_bound(LockTarget{LockKind::kRecord, (t.id + 1) << 24});
    for (auto it = from; it != to && it->first.kind == LockKind::kRecord; ++it)
      if (Conflicts(owner, it->first, request.write)) return false;
  }
  return true;
}

bool LockManager::Acquire(Owner owner, const std::vector<LockRequest>& requests, uint32_t timeout_ms,
                          std::vector<LockTarget>* granted) {
  // Two passes in one hold of the mutex: nothing is entered until every request has passed, so a
  // refusal leaves no partial grant.
  auto try_all = [&] {
    for (const LockRequest& r : requests)
      if (!Grantable(owner, r)) return false;
    for (const LockRequest& r : requests) {
      Holders& h = held_[r.target];
      // Must be tested before the holders change. A target listed twice is reported once, and a
      // read lock raised to a write lock is not reported.
      if (granted && h.writer != owner && !h.readers.count(owner)) granted->push_back(r.target);
      if (r.write) {
        h.writer = owner;
        h.readers.erase(owner);
      } else if (h.writer != owner) {
        h.readers.insert(owner);
      }
    }
    return true;
  };
  return WaitFor(owner, requests, try_all, timeout_ms);
}

// Locks are not counted: one release ends the owner's hold, however often it was acquired.
void LockManager::Release(Owner owner, const LockTarget& target) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = held_.find(target);
  if (it == held_.end()) return;
  if (it->second.writer == owner) it->second.writer = nullptr;
  it->second.readers.erase(owner);
  if (!it->second.writer && it->second.readers.empty()) held_.erase(it);
  freed_.notify_all();
}

void LockManager::ReleaseAll(Owner owner) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->second.writer == owner) it->second.writer = nullptr;
    it->second.readers.erase(owner);
    it = !it->second.writer && it->second.readers.empty() ? held_.erase(it) : std::next(it);
  }
  freed_.notify_all();
}

bool LockManager::WaitFree(Owner owner, const std::vector<LockTarget>& targets, uint32_t timeout_ms) {
  // Free to change: no one else holds any lock that a write lock of ours
  // would conflict with.
  auto free = [&] {
    for (const LockTarget& t : targets)
      if (!Grantable(owner, LockRequest{t, true})) return false;
    return true;
  };
  std::vector<LockRequest> wanted;
  for (const LockTarget& t : targets) wanted.push_back({t, true});
  return WaitFor(owner, wanted, free, timeout_ms);
}

// Asks Conflicts rather than Grantable, so others' locks on single records of the type do not hold
// back a new one.
bool LockManager::WaitTypeFree(Owner owner, uint8_t file, uint32_t timeout_ms) {
  auto free = [&] {
    return !Conflicts(owner, LockTarget{LockKind::kRecordType, file}, true);
  };
  return WaitFor(owner, {LockRequest{LockTarget{LockKind::kRecordType, file}, true}}, free, timeout_ms);
}

bool LockManager::WaitFor(Owner owner, const std::vector<LockRequest>& requests,
                          const std::function<bool()>& ready, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  // This first try comes before any waiting, so a time-out of 0 still succeeds when nothing
  // conflicts.
  if (ready()) return true;
  std::vector<std::multimap<Owner, LockRequest>::iterator> shown;
  for (const LockRequest& r : requests) shown.push_back(waiting_.emplace(owner, r));
  // Woken when a lock goes; other clocks than the system's look every step.
  bool granted = timeout_ms > 0 && clock_.WaitNotified(freed_, lock, ready, timeout_ms, kPollMs);
  // Multimap iterators survive other sessions' inserts and erasures, so exactly this call's
  // entries go.
  for (auto it : shown) waiting_.erase(it);
  return granted;
}

std::vector<LockManager::LockState> LockManager::Held() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<LockState> out;
  for (const auto& [target, h] : held_) {
    if (h.writer) out.push_back({h.writer, target, true});
    for (Owner r : h.readers) out.push_back({r, target, false});
  }
  return out;
}

std::vector<LockManager::LockState> LockManager::Waiting() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<LockState> out;
  for (const auto& [owner, r] : waiting_) out.push_back({owner, r.target, r.write});
  return out;
}

}  // namespace quorbis::eqdm
