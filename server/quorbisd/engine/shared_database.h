// What the sessions of the server share about one database: its dictionary,
// its file, its locks, who has it open, and whose turn it is to write.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <condition_variable>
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
        clock_(clock), locks_(clock) {}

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
  const Schema schema_;
  const std::string path_;
  const bool read_only_;
  const StorageConfig storage_;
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
  std::map<Owner, int> openers_;  // open count per session
  bool retired_ = false;
  Owner exclusive_ = nullptr;
};

}  // namespace quorbis::eqdm
