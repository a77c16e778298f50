#include "lock_manager.h"

namespace quorbis::eqdm {
namespace {
constexpr uint32_t kPollMs = 10;
}

bool LockManager::Grantable(Owner owner, const LockRequest& request) const {
  auto it = held_.find(request.target);
  if (it == held_.end()) return true;
  const Holders& h = it->second;
  if (h.writer && h.writer != owner) return false;
  if (!request.write) return true;
  for (Owner r : h.readers)
    if (r != owner) return false;
  return true;
}

bool LockManager::FreeOfOthers(Owner owner, const LockTarget& target) const {
  auto it = held_.find(target);
  if (it == held_.end()) return true;
  if (it->second.writer && it->second.writer != owner) return false;
  for (Owner r : it->second.readers)
    if (r != owner) return false;
  return true;
}

bool LockManager::Acquire(Owner owner, const std::vector<LockRequest>& requests, uint32_t timeout_ms) {
  auto try_all = [&] {
    std::lock_guard<std::mutex> lock(mu_);
    for (const LockRequest& r : requests)
      if (!Grantable(owner, r)) return false;
    for (const LockRequest& r : requests) {
      Holders& h = held_[r.target];
      if (r.write) {
        h.writer = owner;
        h.readers.erase(owner);
      } else if (h.writer != owner) {
        h.readers.insert(owner);
      }
    }
    return true;
  };
  return clock_.WaitUntil(try_all, timeout_ms, kPollMs);
}

void LockManager::Release(Owner owner, const LockTarget& target) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = held_.find(target);
  if (it == held_.end()) return;
  if (it->second.writer == owner) it->second.writer = nullptr;
  it->second.readers.erase(owner);
  if (!it->second.writer && it->second.readers.empty()) held_.erase(it);
}

void LockManager::ReleaseAll(Owner owner) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->second.writer == owner) it->second.writer = nullptr;
    it->second.readers.erase(owner);
    it = !it->second.writer && it->second.readers.empty() ? held_.erase(it) : std::next(it);
  }
}

bool LockManager::WaitFree(Owner owner, const std::vector<LockTarget>& targets, uint32_t timeout_ms) {
  auto free = [&] {
    std::lock_guard<std::mutex> lock(mu_);
    for (const LockTarget& t : targets)
      if (!FreeOfOthers(owner, t)) return false;
    return true;
  };
  return clock_.WaitUntil(free, timeout_ms, kPollMs);
}

}  // namespace quorbis::eqdm
