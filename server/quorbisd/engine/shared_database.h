// What the sessions of the server share about one database: its dictionary,
// its file, its locks, who has it open, and whose turn it is to write.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lock_manager.h"
#include "plat/clock.h"
#include "schema.h"
#include "storage.h"
#include "sync_group.h"

namespace quorbis::eqdm {

class SharedDatabase {
 public:
  using Owner = const void*;

  // A `read_only` database connects to its file for reading only and never
  // sets it up.
  // The database lives in the SQLite file `path`, or (by `storage`) in its
  // schema of a PostgreSQL database; `path` names it either way.
  SharedDatabase(Schema schema, std::string path, plat::Clock& clock, bool read_only = false,
                 StorageConfig storage = {})
      : schema_(std::move(schema)), path_(std::move(path)), read_only_(read_only), storage_(std::move(storage)),
        batches_(!read_only_ && storage_.kind == StorageConfig::Kind::kSqlite), clock_(clock), locks_(clock) {}

  const Schema& schema() const { return schema_; }
  const std::string& path() const { return path_; }
  LockManager& locks() { return locks_; }

  // A connection to the database's file: one given back earlier, or a new
  // one (the first of all also sets the file up).
  std::unique_ptr<Storage> Connect(std::string* error);
  // Keeps a connection that is done with (outside any transaction) for the
  // next Connect, since the catalog opens and closes a database for every
  // operation.
  void GiveBack(std::unique_ptr<Storage> storage);
  // A connection of its own that reads one committed state (set up first
  // when no connection has been made yet), for work outside the sessions:
  // a copy, a check, a count. The caller closes it.
  std::unique_ptr<Storage> ConnectReader(std::string* error);

  // One writer at a time: a session takes the turn for one change, or for a
  // whole transaction. Re-entrant for its holder; false after `timeout_ms`.
  bool EnterWrite(Owner owner, uint32_t timeout_ms);
  void LeaveWrite(Owner owner);

  // An autocommit change waiting for the write turn. Whoever gets the turn
  // for an autocommit change of its own may make the changes queued behind
  // it in the same transaction, on its own connection (a batch), so that
  // many writers cost one transaction instead of one each.
  struct QueuedChange {
    Owner owner = nullptr;
    uint64_t bytes = 0;  // about what it adds, to bound a batch
    // Makes the change on `storage` (inside the batch's transaction), as
    // the session's own connection would: a negative status changes nothing.
    std::function<int16_t(Storage& storage)> make;
    // Guarded by the database's mutex; the session that queued the change
    // reads them once the change is done.
    bool taken = false;  // by the holder of the turn, who will make it
    std::atomic<bool> done{false};
    int16_t status = 0;  // once done: durable when kOk
    std::condition_variable wake;
    std::atomic<uint32_t> signals{0};  // counts the wake-ups, for a waiter that yields
  };
  enum class Turn { kHeld, kTimedOut, kMade };
  // Whether autocommit changes here are made in batches (see QueuedChange).
  bool batches() const { return batches_; }
  // Waits for the turn like EnterWrite, with `change` queued meanwhile:
  // kHeld when the caller got the turn (it makes its change itself, and may
  // take queued ones), kMade when the holder of the turn made `change` for
  // it (`change->status` says how it went), kTimedOut after `timeout_ms`
  // untaken (nothing made).
  Turn EnterWriteOrQueue(QueuedChange* change, uint32_t timeout_ms);
  // For the holder of the turn: the changes queued longest, at most
  // `count`, until they would add more than `bytes`. They are the caller's
  // to make and then to Finish, each exactly once. The `first` call of a
  // batch waits a little for as many changes as the last batch had.
  std::vector<QueuedChange*> TakeQueued(size_t count, uint64_t bytes, bool first);
  // Tells how many changes the batch just made had (1: made alone).
  void BatchEnded(size_t changes);
  // Reports taken changes made (or refused) with their `statuses`; their
  // sessions go on.
  void Finish(const std::vector<QueuedChange*>& changes, const std::vector<int16_t>& statuses);

  // Who has the write turn now (null: no one), and who waits for it.
  Owner Writer();
  std::vector<Owner> TurnWaiters();

  // Records an open by `owner`: false when it conflicts with another
  // session's exclusive open (or, for an exclusive open, with any other).
  bool AddOpener(Owner owner, bool exclusive);
  void RemoveOpener(Owner owner);

  // Takes the database out of use when no session has it open: later opens
  // are refused and the connections kept for reuse are closed, so its file
  // can be moved. False (and nothing changed) while a session has it open.
  bool Retire();
  bool retired();

 private:
  void Spin(std::unique_lock<std::mutex>& lock, QueuedChange* change);

  const Schema schema_;
  const std::string path_;
  const bool read_only_;
  const StorageConfig storage_;
  // PostgreSQL's writers overlap by themselves, and what a connection
  // reads ahead is its own: its changes stay on their own connections.
  const bool batches_;
  std::atomic<uint64_t> commits_{0};  // of this process's writers, for the read-ahead of PostgreSQL
  plat::Clock& clock_;
  LockManager locks_;
  std::mutex connect_mu_;
  bool set_up_ = false;
  std::vector<std::unique_ptr<Storage>> idle_;
  SyncGroup syncs_;  // of the SQLite connections' commits
  std::mutex mu_;
  std::condition_variable turn_free_;
  Owner writer_ = nullptr;
  int write_depth_ = 0;
  std::multiset<Owner> turn_waiting_;
  std::deque<QueuedChange*> queued_;  // untaken, oldest first
  std::atomic<size_t> queued_count_{0};  // its size, for a holder that waits for it unlocked
  size_t last_batch_ = 0;
  std::atomic<unsigned> spinning_{0};  // queued changes yielding in Spin
  std::map<Owner, int> openers_;  // open count per session
  bool retired_ = false;
  Owner exclusive_ = nullptr;
};

}  // namespace quorbis::eqdm
