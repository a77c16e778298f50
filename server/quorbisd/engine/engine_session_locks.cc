// Locks and transactions of EngineSession.
#include "engine_session.h"

#include "address.h"
#include "status.h"

namespace quorbis::eqdm {
namespace {

// "r" shared, "w" or "x" exclusive.
bool ParseLockType(const std::string& type, bool* write) {
  // An unknown type returns false and leaves *write as it was, so GroupLock has to stop there with
  // kBadRequest and not use the flag.
  if (type == "r") *write = false;
  else if (type == "w" || type == "x") *write = true;
  else return false;
  return true;
}

}  // namespace

// A single lock is a group of one, so it goes through the same checks, waits the same time and
// fails with the same codes as GroupLock.
int16_t EngineSession::Lock(uint16_t number, LockItem item, uint32_t id, const std::string& type) {
  GroupRequest r{number, item, id, type};
  return GroupLock({r});
}

// Works out the same target that GroupLock would build from the same item and id, because the lock
// is released by kind and number. A change to how one of the two picks its target must be made in
// the other as well.
int16_t EngineSession::Free(uint16_t number, LockItem item, uint32_t id) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const Schema& schema = db->shared->schema();
  LockTarget target;
  switch (item) {
    case LockItem::kCurrentRecord: target = {LockKind::kRecord, db->record}; break;
    case LockItem::kCurrentMember:
    case LockItem::kCurrentOwner: {
      uint32_t address = 0;
      int16_t rc = CurrentOf(number, static_cast<uint16_t>(id), item == LockItem::kCurrentOwner, &address);
      if (rc != kOk) return rc;
      target = {LockKind::kRecord, address};
      break;
    }
    case LockItem::kRecordType:
      if (!schema.Record(static_cast<uint16_t>(id))) return kBadRecord;
      // Record type locks are kept under the record's file number, not under the type id the
      // caller passes.
      target = {LockKind::kRecordType, schema.Record(static_cast<uint16_t>(id))->file};
      break;
    case LockItem::kSet:
      if (schema.SetIndex(static_cast<uint16_t>(id)) < 0) return kBadSet;
      target = {LockKind::kSet, id};
      break;
    case LockItem::kAddress: target = {LockKind::kRecord, id}; break;
  }
  db->shared->locks().Release(this, target);
  return kOk;
}

// Runs in two passes. The first checks every request and turns it into a target without taking any
// lock, so a bad request returns with nothing to undo. The second acquires group by group, with
// one group for each open database named in the requests.
int16_t EngineSession::GroupLock(const std::vector<GroupRequest>& requests) {
  // Requests per database, each group granted whole or not at all.
  std::map<OpenDb*, std::vector<LockRequest>> groups;
  for (const GroupRequest& r : requests) {
    OpenDb* db = Db(r.db);
    if (!db) return kBadDatabase;
    const Schema& schema = db->shared->schema();
    LockRequest lock;
    if (!ParseLockType(r.type, &lock.write)) return kBadRequest;
    switch (r.item) {
      case LockItem::kCurrentRecord:
        // Address 0 stands for no current record, so there is nothing to lock.
        if (db->record == 0) return kNoCurrent;
        lock.target = {LockKind::kRecord, db->record};
        break;
      case LockItem::kCurrentMember:
      case LockItem::kCurrentOwner: {
        uint32_t address = 0;
        int16_t rc = CurrentOf(r.db, static_cast<uint16_t>(r.id), r.item == LockItem::kCurrentOwner, &address);
        if (rc != kOk) return rc;
        lock.target = {LockKind::kRecord, address};
        break;
      }
      case LockItem::kRecordType:
        if (!schema.Record(static_cast<uint16_t>(r.id))) return kBadRecord;
        lock.target = {LockKind::kRecordType, schema.Record(static_cast<uint16_t>(r.id))->file};
        break;
      case LockItem::kSet:
        if (schema.SetIndex(static_cast<uint16_t>(r.id)) < 0) return kBadSet;
        lock.target = {LockKind::kSet, r.id};
        break;
      case LockItem::kAddress:
        // An address must lie in a file that the schema knows and have a slot other than 0.
        if (!schema.RecordOfFile(FileOf(r.id)) || SlotOf(r.id) == 0) return kBadAddress;
        lock.target = {LockKind::kRecord, r.id};
        break;
    }
    groups[db].push_back(lock);
  }
  // All or nothing: a group that cannot be had gives back what the earlier
  // groups of this call newly granted.
  std::vector<std::pair<OpenDb*, std::vector<LockTarget>>> granted;
  for (auto& [db, locks] : groups) {
    // The empty list is added before Acquire so that Acquire can fill it in place. Only targets
    // newly granted by this call belong there: a lock the session already held must survive the
    // give-back below.
    granted.emplace_back(db, std::vector<LockTarget>{});
    if (!db->shared->locks().Acquire(this, locks, timeout_ms_, &granted.back().second)) {
      for (auto& [gdb, targets] : granted)
        for (const LockTarget& t : targets) gdb->shared->locks().Release(this, t);
      return kLockTimeout;
    }
  }
  return kOk;
}

int16_t EngineSession::SetTimeout(int16_t seconds) {
  if (seconds < 0) return kBadRequest;
  // The widening comes before the multiplication: the largest input, 32767 seconds, gives 32767000
  // ms, which fits in 32 bits but not in 16.
  timeout_ms_ = static_cast<uint32_t>(seconds) * 1000;
  return kOk;
}

// ---- Transactions.

int16_t EngineSession::TrBegin(const std::string& id) {
  // The id only has to be non-empty. It is not stored, and TrEnd and TrAbort take none.
  if (id.empty()) return kBadTransactionId;
  if (in_transaction_) return kInTransaction;
  for (auto& [n, db] : open_) {
    if (db->read_only) continue;
    // Connections are kept per shared database, so two opens of one database find the same
    // Connection and begin it once.
    Connection& conn = connections_.at(db->shared);
    if (conn.in_transaction) continue;  // another open of the same database
    if (JoinTransaction(db->shared, conn) != kOk) {
      // Connections joined earlier in this loop are rolled back and their write turns given up, so
      // a failed begin leaves none held.
      EndConnections(false);
      return kLockTimeout;
    }
  }
  in_transaction_ = true;
  marks_.clear();
  return kOk;
}

// Begins the transaction on `conn`, taking its database's write turn.
int16_t EngineSession::JoinTransaction(SharedDatabase* shared, Connection& conn) {
  // The turn is taken before Begin and handed back if Begin fails. The in_transaction flag is set
  // only when both have succeeded, and EndConnections relies on it to know which turns to give up.
  if (!shared->EnterWrite(this, timeout_ms_)) return kLockTimeout;
  if (conn.storage->Begin() != kOk) {
    shared->LeaveWrite(this);
    return kStorageFailed;
  }
  conn.in_transaction = true;
  return kOk;
}

// Commits (or rolls back) every connection in the transaction and gives up
// their write turns. Files are committed in the order of their first open.
int16_t EngineSession::EndConnections(bool commit) {
  int16_t rc = kOk;
  std::vector<Storage*> committed;
  for (auto& [n, db] : open_) {
    Connection& conn = connections_.at(db->shared);
    if (!conn.in_transaction) continue;
    // A failure is noted but the loop goes on, since every joined connection must still leave its
    // write turn. Only successful commits are put on the list to be synced.
    if (commit ? conn.storage->Commit() != kOk : conn.storage->Rollback() != kOk) rc = kStorageFailed;
    else if (commit) committed.push_back(conn.storage.get());
    db->shared->LeaveWrite(this);
    // Clearing the flag makes a second open of the same database skip this connection, so it is
    // ended once.
    conn.in_transaction = false;
  }
  // Synced after the turns are given up: other sessions' commits share the sync.
  for (Storage* storage : committed)
    if (storage->WaitDurable() != kOk) rc = kStorageFailed;
  // Tidying waits until every committed storage has been through its sync.
  for (Storage* storage : committed) storage->Tidy();
  return rc;
}

int16_t EngineSession::EndTransaction(bool commit) {
  // The storage work ends before the locks go, so no other session is granted them while the
  // changes are still pending.
  int16_t rc = EndConnections(commit);
  // Locks last as long as the transaction.
  for (auto& [n, db] : open_) db->shared->locks().ReleaseAll(this);
  in_transaction_ = false;
  // lost_ is saved before it is reset: the caller still gets kStorageFailed for this transaction,
  // even if the rollback itself went well, and the next one starts with a clear flag.
  const bool lost = lost_;
  lost_ = false;
  marks_.clear();
  return lost ? kStorageFailed : rc;
}

int16_t EngineSession::TrEnd() {
  if (!in_transaction_) return kNoTransaction;
  // A lost transaction is rolled back instead of committed, and EndTransaction then reports
  // kStorageFailed.
  return EndTransaction(!lost_);
}

int16_t EngineSession::TrAbort() {
  if (!in_transaction_) return kNoTransaction;
  EndTransaction(false);
  return kOk;
}

int16_t EngineSession::TrMark(const std::string& id) {
  if (id.empty()) return kBadTransactionId;
  if (!in_transaction_) return kNoTransaction;
  if (lost_) return kStorageFailed;
  // Savepoint names are ours (mark0, mark1, ...): the client's id never
  // reaches SQL.
  std::string name = "mark" + std::to_string(marks_.size());
  // The id is recorded only after every joined connection has its savepoint. The index in marks_
  // is the number in the name: with two marks set, the next is mark2.
  for (auto& [shared, conn] : connections_)
    if (conn.in_transaction && conn.storage->Savepoint(name) != kOk) return kStorageFailed;
  marks_.push_back(id);
  return kOk;
}

int16_t EngineSession::TrRollback(const std::string& id) {
  if (!in_transaction_) return kNoTransaction;
  if (lost_) return kStorageFailed;
  // Searches from the newest mark back, so when an id was used twice the later one wins. With
  // marks A, B, A, rolling back to A uses mark2, and rolling back to B uses mark1.
  for (size_t i = marks_.size(); i-- > 0;) {
    if (marks_[i] != id) continue;
    std::string name = "mark" + std::to_string(i);
    for (auto& [shared, conn] : connections_)
      if (conn.in_transaction && conn.storage->RollbackTo(name) != kOk) return kStorageFailed;
    // The mark itself stays and can be rolled back to again; later ones are dropped. After going
    // back to index 1 two marks remain, and the next is named mark2 again. Locks taken since the
    // mark are kept.
    marks_.resize(i + 1);
    return kOk;
  }
  return kBadTransactionId;
}

}  // namespace quorbis::eqdm
