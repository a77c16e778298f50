#include "shared_database.h"

#include <sys/stat.h>

namespace quorbis::eqdm {
namespace {
constexpr uint32_t kPollMs = 5;
constexpr size_t kMaxIdle = 16;  // connections kept per database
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
    if (exclusive_ == owner) exclusive_ = nullptr;
  }
}

}  // namespace quorbis::eqdm
