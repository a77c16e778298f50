#include "engine_session.h"

#include <cctype>
#include <cstring>
#include <filesystem>

#include "address.h"
#include "key_codec.h"
#include "status.h"

namespace quorbis::eqdm {
namespace {

constexpr size_t kMaxNameLength = 32;
constexpr const char* kChangePoint = "change";
// Bounds of a batch of autocommit changes: its last change waits for all
// the others before it, so the worst single change stays short.
constexpr size_t kBatchChanges = 32;
constexpr uint64_t kBatchBytes = 1 << 20;

// Accepts 1 to 32 letters, digits or underscores. The cast matters: std::isalnum is undefined for
// negative char values.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

}  // namespace

EngineSession::EngineSession(Engine& engine, AccessCheck* access) : engine_(engine), access_(access) {}

EngineSession::~EngineSession() { CloseAll(); }

// Null for a number that is not open. The map holds the OpenDb by pointer, so the result stays
// valid while other databases are opened or closed, until CloseDb erases this one.
EngineSession::OpenDb* EngineSession::Db(uint16_t db) {
  auto it = open_.find(db);
  return it == open_.end() ? nullptr : it->second.get();
}

const Schema* EngineSession::SchemaOf(uint16_t db) const {
  auto it = open_.find(db);
  return it == open_.end() ? nullptr : &it->second->shared->schema();
}

std::map<uint16_t, std::string> EngineSession::OpenNames() const {
  std::map<uint16_t, std::string> names;
  for (const auto& [number, db] : open_)
    names[number] = db->name;
  return names;
}

// Runs `body` as one atomic change: all of it or (on a negative status)
// nothing. Outside a transaction it takes the database's write turn and is
// durable when it returns. Inside one, a body that makes `several` changes
// runs in a savepoint; a body of one change (or none) needs none, since a
// statement that fails leaves nothing of itself, and neither does one that
// makes every check before its first write and loses the transaction when
// a later write fails (Store). `bytes` is about what the change adds; the space
// guard may refuse it before anything is written. A change that adds
// nothing (a removal) is not asked about: it is how room is made.
int16_t EngineSession::Change(OpenDb& db, uint64_t bytes, const std::function<int16_t()>& body, bool several) {
  if (db.read_only) return kReadOnly;
  if (lost_) return kStorageFailed;
  if (SpaceGuard* guard = engine_.space_guard(); bytes > 0 && guard && !guard->Allows(bytes)) return kNoSpace;
  const bool own_turn = !in_transaction_;
  if (!own_turn && !several) return body();
  if (!own_turn) {
    // Inside a transaction: a savepoint, so a failed call leaves the rest.
    int16_t rc = db.storage->Savepoint(kChangePoint);
    if (rc != kOk) return rc;
    rc = body();
    if (rc < 0) db.storage->RollbackTo(kChangePoint);
    if (db.storage->Release(kChangePoint) != kOk && rc >= 0) rc = kStorageFailed;
    return rc;
  }
  if (db.shared->batches()) return Batched(db, bytes, body);
  if (!db.shared->EnterWrite(this, timeout_ms_)) return kLockTimeout;
  return MakeAlone(db, body);
}

// An autocommit change of its own, the turn held: one transaction, the
// turn given up after its commit, and durable when it returns.
int16_t EngineSession::MakeAlone(OpenDb& db, const std::function<int16_t()>& body) {
  // The write lock is taken first (BEGIN IMMEDIATE): a read snapshot that
  // had to become a write could fail without waiting.
  int16_t rc = db.storage->Begin();
  bool committed = false;
  if (rc == kOk) {
    rc = body();
    if (rc < 0) db.storage->Rollback();
    else if (db.storage->Commit() != kOk) rc = kStorageFailed;
    else committed = true;
  }
  db.shared->LeaveWrite(this);
  // The sync waits outside the turn, so the next writer's commit can share it.
  if (committed && db.storage->WaitDurable() != kOk) rc = kStorageFailed;
  if (committed) db.storage->Tidy();
  return rc;
}

// A write of a call without a savepoint failed after an earlier write of
// the same call: what the call left of itself cannot be taken back alone,
// so the whole transaction goes now, and every later change and the
// commit fail until it is ended. Outside a transaction the call's own
// rollback takes everything back.
int16_t EngineSession::LoseTransaction() {
  if (!in_transaction_) return kStorageFailed;
  for (auto& [shared, conn] : connections_)
    if (conn.in_transaction) conn.storage->Rollback();
  lost_ = true;
  return kStorageFailed;
}

// An autocommit change where changes are batched: made by whoever holds
// the turn when it is queued, or, when this session gets the turn, made
// together with the changes queued behind it in one transaction, each in a
// savepoint of its own so that a refused one leaves nothing and the others
// go on. Every change of a batch reports success only once the batch's
// commit is durable; a failed commit or sync fails them all.
int16_t EngineSession::Batched(OpenDb& db, uint64_t bytes, const std::function<int16_t()>& body) {
  SharedDatabase::QueuedChange mine;
  mine.owner = this;
  mine.bytes = bytes;
  // The holder runs the body while this session's thread waits, on the
  // holder's connection: the body reads and writes inside the batch's
  // transaction, and the currency it sets is this session's.
  mine.make = [&db, &body](Storage& storage) {
    Storage* own = db.storage;
    db.storage = &storage;
    int16_t rc = body();
    db.storage = own;
    return rc;
  };
  switch (db.shared->EnterWriteOrQueue(&mine, timeout_ms_)) {
    case SharedDatabase::Turn::kTimedOut: return kLockTimeout;
    case SharedDatabase::Turn::kMade: return mine.status;
    case SharedDatabase::Turn::kHeld: break;
  }
  std::vector<SharedDatabase::QueuedChange*> batch = db.shared->TakeQueued(kBatchChanges - 1, kBatchBytes, true);
  if (batch.empty()) {
    // Alone: no savepoint needed.
    db.shared->BatchEnded(1);
    return MakeAlone(db, body);
  }
  batch.insert(batch.begin(), &mine);
  uint64_t batch_bytes = 0;
  for (const SharedDatabase::QueuedChange* c : batch) batch_bytes += c->bytes;
  std::vector<int16_t> status(batch.size(), kStorageFailed);
  Storage& storage = *db.storage;
  bool ok = storage.Begin() == kOk;
  // Changes queued while the batch runs join it, up to its bounds.
  for (size_t i = 0; ok && i < batch.size(); ++i) {
    if (storage.Savepoint(kChangePoint) != kOk) {
      ok = false;
      break;
    }
    status[i] = batch[i]->make(storage);
    // A savepoint that cannot be undone or ended means the transaction
    // itself is in doubt: the whole batch is given up.
    if (status[i] < 0 && storage.RollbackTo(kChangePoint) != kOk) ok = false;
    if (storage.Release(kChangePoint) != kOk) ok = false;
    if (ok && i + 1 == batch.size() && batch.size() < kBatchChanges && batch_bytes < kBatchBytes) {
      std::vector<SharedDatabase::QueuedChange*> more =
          db.shared->TakeQueued(kBatchChanges - batch.size(), kBatchBytes - batch_bytes, false);
      for (const SharedDatabase::QueuedChange* c : more) batch_bytes += c->bytes;
      batch.insert(batch.end(), more.begin(), more.end());
      status.resize(batch.size(), kStorageFailed);
    }
  }
  db.shared->BatchEnded(batch.size());
  bool made = false;
  for (int16_t s : status) made = made || s >= 0;
  if (ok && made) ok = storage.Commit() == kOk;
  else storage.Rollback();
  db.shared->LeaveWrite(this);
  // Synced outside the turn, like a change made alone.
  if (ok && made && storage.WaitDurable() != kOk) ok = false;
  // A refused change reports its own status whatever became of the batch:
  // it left nothing either way.
  for (size_t i = 0; i < batch.size(); ++i)
    if (!ok && status[i] >= 0) status[i] = kStorageFailed;
  db.shared->Finish(std::vector<SharedDatabase::QueuedChange*>(batch.begin() + 1, batch.end()),
                    std::vector<int16_t>(status.begin() + 1, status.end()));
  // The others are answered first: a checkpoint takes milliseconds.
  if (ok && made) storage.Tidy();
  return status[0];
}

// A record may be changed unless another session holds a lock on it or on
// its record type (the lock manager sees the type in the address).
int16_t EngineSession::Writable(OpenDb& db, uint32_t address) {
  if (db.read_only) return kReadOnly;
  std::vector<LockTarget> targets{{LockKind::kRecord, address}};
  return db.shared->locks().WaitFree(this, targets, timeout_ms_) ? kOk : kLockTimeout;
}

// Address 0 means that no record is current. A record that has since disappeared gives the same
// kNoCurrent, so callers need not tell the two apart; other storage errors pass through.
int16_t EngineSession::ReadAt(OpenDb& db, uint32_t address, uint16_t* type, std::string* data) {
  if (address == 0) return kNoCurrent;
  int16_t rc = db.storage->ReadRecord(address, type, data);
  return rc == kNotFound ? kNoCurrent : rc;
}

// ---- Databases.

int16_t EngineSession::Open(const std::string& name, const std::string& mode, uint16_t* number) {
  *number = 0;
  if (!ValidName(name)) return kNoDatabase;
  bool read_only = false, exclusive = false;
  if (mode.empty()) return kBadMode;
  switch (mode[0]) {
    case 's': break;
    case 'r': read_only = true; break;
    case 'x':
    case 'o': exclusive = true; break;
    default: return kBadMode;
  }
  for (size_t i = 1; i < mode.size(); ++i)
    if (mode[i] != 'n') return kBadMode;
  SharedDatabase* shared = engine_.Find(name);
  if (!shared) return kNoDatabase;
  if (access_) {
    int16_t rc = access_->CheckOpen(name);
    if (rc != 0) return rc < 0 ? rc : kNoDatabase;
  }
  if (open_.size() >= kMaxOpen) return kTooManyOpen;
  uint16_t free_number = 1;
  while (open_.count(free_number)) ++free_number;

  auto db = std::make_unique<OpenDb>();
  db->shared = shared;
  db->name = std::filesystem::path(shared->path()).stem().string();
  db->read_only = read_only || engine_.read_only();
  db->sets.resize(shared->schema().sets.size());
  // Counted as an opener before it connects: a database taken out of use
  // (Retire) meanwhile is refused here, before a connection could make its
  // file anew.
  if (!shared->AddOpener(this, exclusive)) return shared->retired() ? kNoDatabase : kExclusive;
  Connection& conn = connections_[shared];
  if (!conn.storage) {
    std::string error;
    conn.storage = shared->Connect(&error);
    if (!conn.storage) {
      connections_.erase(shared);
      shared->RemoveOpener(this);
      return kStorageFailed;
    }
  }
  if (in_transaction_ && !db->read_only && !conn.in_transaction) {
    if (int16_t rc = JoinTransaction(shared, conn); rc != kOk) {
      shared->RemoveOpener(this);
      DropConnection(shared);
      return rc;
    }
  }
  ++conn.opens;
  db->storage = conn.storage.get();
  open_[free_number] = std::move(db);
  *number = free_number;
  return kOk;
}

// Gives the connection back to its database once no open of the session
// uses it.
void EngineSession::DropConnection(SharedDatabase* shared) {
  auto it = connections_.find(shared);
  if (it == connections_.end() || it->second.opens > 0) return;
  shared->GiveBack(std::move(it->second.storage));
  connections_.erase(it);
}

// `shared` is copied out first because erasing the entry destroys the OpenDb that holds it.
// RemoveOpener runs for each close, matching the AddOpener of each open, while the locks and the
// connection wait for the count to reach 0: with two opens, the first close leaves both in place.
void EngineSession::CloseDb(uint16_t number) {
  auto it = open_.find(number);
  if (it == open_.end()) return;
  SharedDatabase* shared = it->second->shared;
  open_.erase(it);
  shared->RemoveOpener(this);
  // Locks are the session's: they go with its last open of the database.
  if (--connections_.at(shared).opens > 0) return;
  shared->locks().ReleaseAll(this);
  DropConnection(shared);
}

int16_t EngineSession::Close(uint16_t number) {
  if (!Db(number)) return kBadDatabase;
  // The transaction may hold changes made through this database, so it has to end before a single
  // close.
  if (in_transaction_) return kInTransaction;
  CloseDb(number);
  return kOk;
}

int16_t EngineSession::CloseAll() {
  // The transaction ends first, while its connections still exist; CloseDb may give them back. The
  // loop then removes the first entry until none is left.
  if (in_transaction_) EndTransaction(false);
  while (!open_.empty()) CloseDb(open_.begin()->first);
  return kOk;
}

// The change is passed as 0 bytes, so the space guard cannot refuse it.
int16_t EngineSession::Initialize(uint16_t number) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int16_t rc = Change(*db, 0, [&] { return db->storage->Clear(); });
  // The old addresses and key positions name records that are gone. The set table is blanked but
  // keeps its length, one element for each set of the schema. Values waiting for MakeNew are kept.
  if (rc == kOk) {
    db->record = 0;
    db->sets.assign(db->sets.size(), SetCurrency{});
    db->keys.clear();
    db->walk_type = 0;
    db->walk_address = 0;
  }
  return rc;
}

int16_t EngineSession::Flush(uint16_t number) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  return in_transaction_ ? kOk : db->storage->Checkpoint();
}

// Goes over connections rather than opens, so a database opened twice is handled once. It stops at
// the first failure.
int16_t EngineSession::Checkpoint() {
  if (in_transaction_) return kOk;
  for (auto& [shared, conn] : connections_)
    if (conn.storage->Checkpoint() != kOk) return kStorageFailed;
  return kOk;
}

// ---- Records.

int16_t EngineSession::Store(OpenDb& db, const RecordDef& rec, const std::string& data, uint32_t at) {
  const Schema& schema = db.shared->schema();
  if (db.read_only) return kReadOnly;
  if (!db.shared->locks().WaitTypeFree(this, rec.file, timeout_ms_)) return kLockTimeout;
  return Change(db, data.size(), [&]() -> int16_t {
    uint32_t address = at;
    if (address == 0) {
      uint32_t slot = 0;
      if (int16_t rc = db.storage->HighestSlot(rec.file, &slot); rc != kOk) return rc;
      if (slot >= kSlotMask) return kStorageFailed;  // the file is full
      address = MakeAddress(rec.file, slot + 1);
    } else if (db.storage->ReadRecord(address, nullptr, nullptr) != kNotFound) {
      return kBadAddress;
    }
    // Every check before the first write: a refused record leaves nothing,
    // and no savepoint is needed inside a transaction (a bulk load pays
    // for one in every page it touches). The writes after the checks can
    // fail only when the storage does; one that fails after another has
    // succeeded loses the transaction.
    std::vector<std::string> keys;
    keys.reserve(rec.keys.size());
    for (uint32_t k : rec.keys) {
      const FieldDef& f = *schema.Field(k);
      keys.push_back(EncodeKey(f, AsBytes(data) + f.offset));
      if (int16_t rc = Unique(db, f, keys.back(), 0); rc != kOk) return rc;
    }
    if (int16_t rc = db.storage->MarkSlot(rec.file, SlotOf(address)); rc != kOk) return rc;
    if (int16_t rc = db.storage->InsertRecord(address, rec.selector, data); rc != kOk) return rc;
    for (size_t i = 0; i < keys.size(); ++i)
      if (db.storage->InsertKey(rec.keys[i], keys[i], address) != kOk) return LoseTransaction();
    db.record = address;
    return kOk;
  }, false);
}

int16_t EngineSession::FillNew(uint16_t number, uint16_t type, const std::string& value, uint32_t at) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const RecordDef* rec = db->shared->schema().Record(type);
  if (!rec) return kBadRecord;
  if (value.size() < rec->size) return kShortValue;
  // A chosen address must carry the file number of this record type, and slot 0 is not a place for
  // a record. Longer values are cut to the record size below, shorter ones were refused above.
  if (at != 0 && (FileOf(at) != rec->file || SlotOf(at) == 0)) return kBadAddress;
  return Store(*db, *rec, value.substr(0, rec->size), at);
}

int16_t EngineSession::KeyField(OpenDb& db, uint32_t field, const FieldDef** out) {
  const FieldDef* f = db.shared->schema().Field(field);
  if (!f) return kBadField;
  if (f->key == KeyKind::kNone) return kNotKey;
  *out = f;
  return kOk;
}

// kDuplicate when `field` is unique and a record other than `except`
// already has `key`.
int16_t EngineSession::Unique(OpenDb& db, const FieldDef& field, const std::string& key, uint32_t except) {
  if (field.key != KeyKind::kUnique) return kOk;
  // The storage answers whether the key is taken, so the meaning turns round: kOk becomes
  // kDuplicate and kNotFound becomes kOk. Other statuses are errors and pass through.
  int16_t taken = db.storage->KeyTaken(field.selector, key, except);
  return taken == kOk ? kDuplicate : taken == kNotFound ? kOk : taken;
}

// The open database, the key field and a value long enough for it.
int16_t EngineSession::KeyValue(uint16_t number, uint32_t field, const std::string& value, OpenDb** db,
                                const FieldDef** f) {
  *db = Db(number);
  if (!*db) return kBadDatabase;
  if (int16_t rc = KeyField(**db, field, f); rc != kOk) return rc;
  return value.size() < (*f)->size ? kShortValue : kOk;
}

// Writes nothing to the database: the value waits in the open until a MakeNew uses it. Setting the
// same field again replaces it.
int16_t EngineSession::SetKey(uint16_t number, uint32_t field, const std::string& value) {
  OpenDb* db = nullptr;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyValue(number, field, value, &db, &f); rc != kOk) return rc;
  db->pending_keys[field] = value.substr(0, f->size);
  return kOk;
}

int16_t EngineSession::MakeNew(uint16_t number, uint16_t type) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const RecordDef* rec = db->shared->schema().Record(type);
  if (!rec) return kBadRecord;
  // Fields without a waiting key value stay zero bytes, and unset keys are stored with that value
  // too.
  std::string data(rec->size, '\0');
  for (uint32_t k : rec->keys) {
    auto it = db->pending_keys.find(k);
    if (it == db->pending_keys.end()) continue;
    const FieldDef& f = *db->shared->schema().Field(k);
    // SetKey cut the value to exactly the field size, so the record keeps its length.
    data.replace(f.offset, f.size, it->second);
  }
  int16_t rc = Store(*db, *rec, data, 0);
  // Values are used up only on success: after a refused store the client can correct one key and
  // call again. Those for other record types stay.
  if (rc == kOk)
    for (uint32_t k : rec->keys) db->pending_keys.erase(k);
  return rc;
}

int16_t EngineSession::Rewrite(OpenDb& db, const RecordDef& rec, uint32_t address,
                               const std::string& old_data, const std::string& new_data) {
  if (int16_t rc = Writable(db, address); rc != kOk) return rc;
  const Schema& schema = db.shared->schema();
  bool keys_change = false;
  for (uint32_t k : rec.keys) {
    const FieldDef& f = *schema.Field(k);
    const size_t end = size_t{f.offset} + f.size;
    if (old_data.size() < end || new_data.size() < end ||
        std::memcmp(old_data.data() + f.offset, new_data.data() + f.offset, f.size) != 0)
      keys_change = true;
  }
  return Change(db, new_data.size(), [&]() -> int16_t {
    for (uint32_t k : rec.keys) {
      const FieldDef& f = *schema.Field(k);
      std::string old_key = EncodeKey(f, AsBytes(old_data) + f.offset);
      std::string new_key = EncodeKey(f, AsBytes(new_data) + f.offset);
      if (old_key == new_key) continue;
      int16_t had = db.storage->DeleteKey(k, old_key, address);
      if (had == kNotFound) continue;  // removed with d_keydel: stays away
      if (had != kOk) return had;
      if (int16_t rc = Unique(db, f, new_key, address); rc != kOk) return rc;
      if (int16_t rc = db.storage->InsertKey(k, new_key, address); rc != kOk) return rc;
    }
    return db.storage->UpdateRecord(address, new_data);
  }, keys_change);
}

int16_t EngineSession::RecWrite(uint16_t number, uint16_t type, const std::string& value) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const RecordDef* rec = db->shared->schema().Record(type);
  if (!rec) return kBadRecord;
  if (value.size() < rec->size) return kShortValue;
  uint16_t current_type = 0;
  std::string old_data;
  // The stored data is read for two reasons: its type must match the caller's, and Rewrite needs
  // the old key values.
  if (int16_t rc = ReadAt(*db, db->record, &current_type, &old_data); rc != kOk) return rc;
  if (current_type != type) return kWrongType;
  return Rewrite(*db, *rec, db->record, old_data, value.substr(0, rec->size));
}

int16_t EngineSession::RecRead(uint16_t number, uint16_t type, std::string* value) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  if (!db->shared->schema().Record(type)) return kBadRecord;
  uint16_t current_type = 0;
  // The data is read before the type is compared, so `value` counts only when the status is kOk.
  if (int16_t rc = ReadAt(*db, db->record, &current_type, value); rc != kOk) return rc;
  return current_type == type ? kOk : kWrongType;
}

// The field `field` of the record at `address`, which must hold it.
int16_t EngineSession::OwnedField(OpenDb& db, uint32_t address, uint32_t field, const FieldDef** def,
                                  std::string* data) {
  const FieldDef* f = db.shared->schema().Field(field);
  if (!f) return kBadField;
  uint16_t type = 0;
  if (int16_t rc = ReadAt(db, address, &type, data); rc != kOk) return rc;
  // The field's offset has a meaning only in its own record type; in another it would pick
  // unrelated bytes.
  if (type != f->record) return kWrongType;
  *def = f;
  return kOk;
}

int16_t EngineSession::ReadField(OpenDb& db, uint32_t address, uint32_t field, std::string* value) {
  const FieldDef* f = nullptr;
  std::string data;
  if (int16_t rc = OwnedField(db, address, field, &f, &data); rc != kOk) return rc;
  *value = FieldValue(*f, data);
  return kOk;
}

int16_t EngineSession::WriteField(OpenDb& db, uint32_t address, uint32_t field, const std::string& value) {
  const FieldDef* f = nullptr;
  std::string data;
  if (int16_t rc = OwnedField(db, address, field, &f, &data); rc != kOk) return rc;
  if (value.size() < f->size) return kShortValue;
  // The old data is kept beside the changed copy so that Rewrite can compare keys. Exactly
  // `f->size` bytes are replaced, which keeps the record length; the rest of a longer value is
  // ignored.
  std::string changed = data;
  changed.replace(f->offset, f->size, value, 0, f->size);
  return Rewrite(db, *db.shared->schema().Record(f->record), address, data, changed);
}

int16_t EngineSession::CrRead(uint16_t number, uint32_t field, std::string* value) {
  OpenDb* db = Db(number);
  return db ? ReadField(*db, db->record, field, value) : kBadDatabase;
}

int16_t EngineSession::CrWrite(uint16_t number, uint32_t field, const std::string& value) {
  OpenDb* db = Db(number);
  return db ? WriteField(*db, db->record, field, value) : kBadDatabase;
}

int16_t EngineSession::CrGet(uint16_t number, uint32_t* address) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  if (db->record == 0) return kNoCurrent;
  *address = db->record;
  return kOk;
}

int16_t EngineSession::CrSet(uint16_t number, uint32_t address) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  // Refuses addresses that cannot name a record before reading: an unknown file number, or slot 0
  // as in 0x02000000.
  if (!db->shared->schema().RecordOfFile(FileOf(address)) || SlotOf(address) == 0) return kBadAddress;
  int16_t rc = db->storage->ReadRecord(address, nullptr, nullptr);
  // The current record moves only when the new one exists; a failed call leaves it where it was.
  if (rc == kOk) db->record = address;
  return rc;
}

int16_t EngineSession::CrType(uint16_t number, uint16_t* type) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  return ReadAt(*db, db->record, type, nullptr);
}

// Clears every currency that names `address`, a record that is gone.
void EngineSession::Forget(OpenDb& db, uint32_t address) {
  if (db.record == address) db.record = 0;
  for (SetCurrency& s : db.sets) {
    if (s.owner == address) s = SetCurrency{};
    if (s.member == address) s.member = 0;
  }
}

int16_t EngineSession::Remove(OpenDb& db, bool disconnect) {
  const uint32_t address = db.record;
  uint16_t type = 0;
  std::string data;
  if (int16_t rc = ReadAt(db, address, &type, &data); rc != kOk) return rc;
  if (int16_t rc = Writable(db, address); rc != kOk) return rc;
  const Schema& schema = db.shared->schema();
  bool several = !schema.Record(type)->keys.empty();
  for (const SetDef& s : schema.sets)
    if (s.member == type || s.owner == type) several = true;
  int16_t rc = Change(db, 0, [&]() -> int16_t {
    for (const SetDef& s : schema.sets) {
      if (s.member == type) {
        uint32_t owner = 0;
        int16_t linked = db.storage->OwnerOf(s.selector, address, &owner);
        if (linked == kOk && !disconnect) return kConnected;
        if (linked == kOk && db.storage->Disconnect(s.selector, address) != kOk) return kStorageFailed;
        if (linked != kOk && linked != kNotFound) return linked;
      }
      if (s.owner == type) {
        uint32_t count = 0;
        if (int16_t c = db.storage->CountMembers(s.selector, address, &count); c != kOk) return c;
        if (count > 0 && !disconnect) return kConnected;
        if (count > 0 && db.storage->DisconnectMembers(s.selector, address) != kOk) return kStorageFailed;
      }
    }
    for (uint32_t k : schema.Record(type)->keys) {
      const FieldDef& f = *schema.Field(k);
      int16_t del = db.storage->DeleteKey(k, EncodeKey(f, AsBytes(data) + f.offset), address);
      if (del != kOk && del != kNotFound) return del;
    }
    return db.storage->DeleteRecord(address);
  }, several);
  if (rc == kOk) {
    Forget(db, address);
    // A later record may take the slot: no lock of ours stays on it.
    db.shared->locks().Release(this, LockTarget{LockKind::kRecord, address});
  }
  return rc;
}

int16_t EngineSession::Delete(uint16_t number) {
  OpenDb* db = Db(number);
  return db ? Remove(*db, false) : kBadDatabase;
}

int16_t EngineSession::DisDel(uint16_t number) {
  OpenDb* db = Db(number);
  return db ? Remove(*db, true) : kBadDatabase;
}

int16_t EngineSession::RecFirst(uint16_t number, uint16_t type, bool last) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  if (!db->shared->schema().Record(type)) return kBadRecord;
  uint32_t address = 0;
  // The search starts outside the range of record addresses: forward from 0 for the first record,
  // backward from 0xFFFFFFFF for the last.
  int16_t rc = db->storage->StepRecord(type, last ? 0xFFFFFFFFu : 0, !last, &address);
  if (rc != kOk) return rc;
  db->walk_type = type;
  db->walk_address = address;
  db->record = address;
  return kOk;
}

// Steps from the walk's own position, not from the current record: a CrSet in between does not
// move the walk. When no record follows, both stay where they were, so a step the other way can go
// on from there.
int16_t EngineSession::RecStep(uint16_t number, bool forward) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  if (db->walk_type == 0) return kNoCurrent;
  uint32_t address = 0;
  int16_t rc = db->storage->StepRecord(db->walk_type, db->walk_address, forward, &address);
  if (rc != kOk) return rc;
  db->walk_address = address;
  db->record = address;
  return kOk;
}

// Starts a walk at the current record, which must still exist and be of the given type; the record
// itself stays current.
int16_t EngineSession::RecSet(uint16_t number, uint16_t type) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  if (!db->shared->schema().Record(type)) return kBadRecord;
  uint16_t current_type = 0;
  if (int16_t rc = ReadAt(*db, db->record, &current_type, nullptr); rc != kOk) return rc;
  if (current_type != type) return kWrongType;
  db->walk_type = type;
  db->walk_address = db->record;
  return kOk;
}

int16_t EngineSession::RecSetAt(uint16_t number, uint16_t type, uint32_t address) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  if (!db->shared->schema().Record(type)) return kBadRecord;
  uint16_t found = 0;
  int16_t rc = db->storage->ReadRecord(address, &found, nullptr);
  if (rc != kOk) return rc;
  // Walk and current record change together, and only after address and type have been checked, so
  // a refused call leaves the earlier walk intact.
  if (found != type) return kWrongType;
  db->walk_type = type;
  db->walk_address = address;
  db->record = address;
  return kOk;
}

}  // namespace quorbis::eqdm
