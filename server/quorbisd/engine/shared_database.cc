#include "shared_database.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

namespace quorbis::eqdm {
namespace {
constexpr uint32_t kPollMs = 5;
constexpr size_t kMaxIdle = 16;  // connections kept per database
// How long a queued change yields before it sleeps (and a holder of the
// turn waits for company): a millisecond or two of the platform clock,
// longer than a batch and its sync, where waking a sleeping thread can
// cost a hundred microseconds. The count bounds it under a clock that
// moves only by its own sleeps (a fake one).
constexpr int kSpins = 5000;
constexpr uint64_t kSpinMs = 1;
}

std::unique_ptr<Storage> SharedDatabase::Connect(std::string* error) {
  std::lock_guard<std::mutex> lock(connect_mu_);
  if (!idle_.empty()) {
    std::unique_ptr<Storage> storage = std::move(idle_.back());
    idle_.pop_back();
    return storage;
  }
  std::unique_ptr<Storage> storage;
  if (storage_.kind == StorageConfig::Kind::kPostgres) {
    const std::string schema = PostgresSchemaName(std::filesystem::path(path_).stem().string());
    storage = OpenPostgresStorage(storage_.conninfo, schema, &commits_, !set_up_ && !read_only_, error, read_only_,
                                  storage_.announce_commits);
  } else {
    storage = read_only_ ? OpenSqliteStorage(path_, clock_, false, error, true)
                         : OpenSqliteStorage(path_, clock_, !set_up_, error, false, &syncs_);
  }
  if (storage) set_up_ = true;
  return storage;
}

void SharedDatabase::GiveBack(std::unique_ptr<Storage> storage) {
  // A reader's snapshot ends with its use, so the next open sees what has
  // been committed since.
  if (storage && read_only_) storage->Rollback();
  if (storage) storage->Idle();
  std::lock_guard<std::mutex> lock(connect_mu_);
  if (storage && idle_.size() < kMaxIdle) idle_.push_back(std::move(storage));
}

std::unique_ptr<Storage> SharedDatabase::ConnectReader(std::string* error) {
  if (storage_.kind == StorageConfig::Kind::kPostgres) {
    const std::string schema = PostgresSchemaName(std::filesystem::path(path_).stem().string());
    std::lock_guard<std::mutex> lock(connect_mu_);
    if (!set_up_ && !read_only_) {
      if (!OpenPostgresStorage(storage_.conninfo, schema, &commits_, true, error)) return nullptr;
      set_up_ = true;
    }
    return OpenPostgresStorage(storage_.conninfo, schema, nullptr, false, error, true);
  }
  {
    // A file that is there is read as it is: setting it up could fail on
    // the very faults a check is to find (a unique index over duplicates).
    std::lock_guard<std::mutex> lock(connect_mu_);
    struct stat st {};
    if (!set_up_ && !read_only_ && ::stat(path_.c_str(), &st) != 0) {
      auto first = OpenSqliteStorage(path_, clock_, true, error);
      if (!first) return nullptr;
      set_up_ = true;
    }
  }
  return OpenSqliteStorage(path_, clock_, false, error, true);
}

bool SharedDatabase::EnterWrite(Owner owner, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  auto free = [&] { return !writer_ || writer_ == owner; };
  if (!free()) {
    // Woken by LeaveWrite, not polling: the next writer starts as soon as
    // the turn is given up.
    auto shown = turn_waiting_.insert(owner);
    bool got = clock_.WaitNotified(turn_free_, lock, free, timeout_ms, kPollMs);
    turn_waiting_.erase(shown);
    if (!got) return false;
  }
  writer_ = owner;
  ++write_depth_;
  return true;
}

SharedDatabase::Turn SharedDatabase::EnterWriteOrQueue(QueuedChange* change, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  auto free = [&] { return !writer_ || writer_ == change->owner; };
  if (!free()) {
    queued_.push_back(change);
    queued_count_.store(queued_.size(), std::memory_order_relaxed);
    auto shown = turn_waiting_.insert(change->owner);
    // Woken by the holder when it has made the change, or by LeaveWrite
    // when this change is the oldest queued and the turn is free. A batch
    // and its sync take less time than waking a sleeping thread, so the
    // waiter yields a while before it sleeps.
    auto ready = [&] { return change->taken || free(); };
    if (!ready()) Spin(lock, change);
    bool got = clock_.WaitNotified(change->wake, lock, ready, timeout_ms, kPollMs);
    if (change->taken) {
      // Taken changes are always finished: no time-out from here on.
      if (!change->done) Spin(lock, change);
      change->wake.wait(lock, [&] { return change->done.load(); });
      turn_waiting_.erase(shown);
      return Turn::kMade;
    }
    turn_waiting_.erase(shown);
    for (auto it = queued_.begin(); it != queued_.end(); ++it)
      if (*it == change) {
        queued_.erase(it);
        queued_count_.store(queued_.size(), std::memory_order_relaxed);
        break;
      }
    if (!got) return Turn::kTimedOut;
  }
  writer_ = change->owner;
  ++write_depth_;
  return Turn::kHeld;
}

// Lets go of `lock` and yields until `change` is signalled (finished, or
// the turn handed to it) or a while has passed; holds `lock` again on
// return, which the signaller held while signalling.
void SharedDatabase::Spin(std::unique_lock<std::mutex>& lock, QueuedChange* change) {
  // A few yield, the rest sleep at once: many writers yielding together
  // would take the processors from the one making their batch.
  static const unsigned spinners = std::max(1u, std::min(8u, std::thread::hardware_concurrency() / 2));
  if (spinning_.fetch_add(1, std::memory_order_relaxed) >= spinners) {
    spinning_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  const uint32_t seen = change->signals.load(std::memory_order_acquire);
  lock.unlock();
  const uint64_t start = clock_.MonotonicMs();
  for (int i = 0; i < kSpins && change->signals.load(std::memory_order_acquire) == seen; ++i) {
    std::this_thread::yield();
    if (clock_.MonotonicMs() - start > kSpinMs) break;
  }
  spinning_.fetch_sub(1, std::memory_order_relaxed);
  lock.lock();
}

std::vector<SharedDatabase::QueuedChange*> SharedDatabase::TakeQueued(size_t count, uint64_t bytes, bool first) {
  std::unique_lock<std::mutex> lock(mu_);
  if (first) {
    // The writers of the last batch are coming back with their next
    // changes, a few microseconds apart: waiting that long for them costs
    // far less than a commit and sync of its own for whoever comes first.
    const size_t company = std::min(count, last_batch_ > 0 ? last_batch_ - 1 : 0);
    if (queued_.size() < company) {
      lock.unlock();
      const uint64_t start = clock_.MonotonicMs();
      for (int i = 0; i < kSpins && queued_count_.load(std::memory_order_relaxed) < company; ++i) {
        std::this_thread::yield();
        if (clock_.MonotonicMs() - start > kSpinMs) break;
      }
      lock.lock();
    }
  }
  std::vector<QueuedChange*> taken;
  uint64_t total = 0;
  while (!queued_.empty() && taken.size() < count) {
    QueuedChange* next = queued_.front();
    if (!taken.empty() && total + next->bytes > bytes) break;
    total += next->bytes;
    next->taken = true;
    queued_.pop_front();
    taken.push_back(next);
  }
  queued_count_.store(queued_.size(), std::memory_order_relaxed);
  return taken;
}

void SharedDatabase::BatchEnded(size_t changes) {
  std::lock_guard<std::mutex> lock(mu_);
  last_batch_ = changes;
}

void SharedDatabase::Finish(const std::vector<QueuedChange*>& changes, const std::vector<int16_t>& statuses) {
  std::lock_guard<std::mutex> lock(mu_);
  for (size_t i = 0; i < changes.size(); ++i) {
    changes[i]->status = statuses[i];
    changes[i]->done = true;
    changes[i]->signals.fetch_add(1, std::memory_order_release);
    changes[i]->wake.notify_one();
  }
}

SharedDatabase::Owner SharedDatabase::Writer() {
  std::lock_guard<std::mutex> lock(mu_);
  return writer_;
}

std::vector<SharedDatabase::Owner> SharedDatabase::TurnWaiters() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<Owner>(turn_waiting_.begin(), turn_waiting_.end());
}

void SharedDatabase::LeaveWrite(Owner owner) {
  std::lock_guard<std::mutex> lock(mu_);
  if (writer_ != owner) return;
  if (--write_depth_ <= 0) {
    writer_ = nullptr;
    write_depth_ = 0;
    turn_free_.notify_all();
    // The oldest queued change takes the turn next (and the others with it).
    if (!queued_.empty()) {
      queued_.front()->signals.fetch_add(1, std::memory_order_release);
      queued_.front()->wake.notify_one();
    }
  }
}

bool SharedDatabase::Retire() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!openers_.empty()) return false;
    retired_ = true;
  }
  std::lock_guard<std::mutex> lock(connect_mu_);
  idle_.clear();
  return true;
}

bool SharedDatabase::retired() {
  std::lock_guard<std::mutex> lock(mu_);
  return retired_;
}

bool SharedDatabase::AddOpener(Owner owner, bool exclusive) {
  std::lock_guard<std::mutex> lock(mu_);
  if (retired_) return false;
  if (exclusive_ && exclusive_ != owner) return false;
  if (exclusive) {
    for (const auto& [who, count] : openers_)
      if (who != owner) return false;
    exclusive_ = owner;
  }
  ++openers_[owner];
  return true;
}

void SharedDatabase::RemoveOpener(Owner owner) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = openers_.find(owner);
  if (it == openers_.end()) return;
  if (--it->second == 0) {
    openers_.erase(it);
    // Exclusive use lasts until the owner's last open is gone, even if the exclusive one was
    // closed before the others.
    if (exclusive_ == owner) exclusive_ = nullptr;
  }
}

}  // namespace quorbis::eqdm
