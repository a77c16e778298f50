#include "engine_session.h"

#include <cctype>
#include <cstring>

#include "key_codec.h"
#include "plat/byte_order.h"
#include "status.h"

namespace quorbis::eqdm {
namespace {

constexpr uint32_t kSlotMask = 0x00FFFFFF;
constexpr size_t kMaxNameLength = 32;
constexpr const char* kChangePoint = "change";

uint8_t FileOf(uint32_t address) { return static_cast<uint8_t>(address >> 24); }

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// "r" shared, "w" or "x" exclusive.
bool ParseLockType(const std::string& type, bool* write) {
  if (type == "r") *write = false;
  else if (type == "w" || type == "x") *write = true;
  else return false;
  return true;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string FieldBytes(const FieldDef& f, const std::string& record) {
  return record.substr(f.offset, f.size);
}

}  // namespace

EngineSession::EngineSession(Engine& engine, AccessCheck* access) : engine_(engine), access_(access) {}

EngineSession::~EngineSession() { CloseAll(); }

EngineSession::OpenDb* EngineSession::Db(uint16_t db) {
  auto it = open_.find(db);
  return it == open_.end() ? nullptr : it->second.get();
}

const Schema* EngineSession::SchemaOf(uint16_t db) const {
  auto it = open_.find(db);
  return it == open_.end() ? nullptr : &it->second->shared->schema();
}

// Runs `body` as one atomic change: all of it or (on a negative status)
// nothing. Outside a transaction it takes the database's write turn and is
// durable when it returns.
template <typename Body>
int16_t EngineSession::Change(OpenDb& db, Body&& body) {
  if (db.read_only) return kReadOnly;
  const bool own_turn = !in_transaction_;
  if (!own_turn) {
    // Inside a transaction: a savepoint, so a failed call leaves the rest.
    int16_t rc = db.storage->Savepoint(kChangePoint);
    if (rc != kOk) return rc;
    rc = body();
    if (rc < 0) db.storage->RollbackTo(kChangePoint);
    if (db.storage->Release(kChangePoint) != kOk && rc >= 0) rc = kStorageFailed;
    return rc;
  }
  if (!db.shared->EnterWrite(this, timeout_ms_)) return kLockTimeout;
  // The write lock is taken first (BEGIN IMMEDIATE): a read snapshot that
  // had to become a write could fail without waiting.
  int16_t rc = db.storage->Begin();
  if (rc == kOk) {
    rc = body();
    if (rc < 0) db.storage->Rollback();
    else if (db.storage->Commit() != kOk) rc = kStorageFailed;
  }
  db.shared->LeaveWrite(this);
  return rc;
}

// A record may be changed unless another session holds a lock on it or on
// its record type (the lock manager sees the type in the address).
int16_t EngineSession::Writable(OpenDb& db, uint32_t address) {
  if (db.read_only) return kReadOnly;
  std::vector<LockTarget> targets{{LockKind::kRecord, address}};
  return db.shared->locks().WaitFree(&db, targets, timeout_ms_) ? kOk : kLockTimeout;
}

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
  db->read_only = read_only;
  db->sets.resize(shared->schema().sets.size());
  std::string error;
  db->storage = shared->Connect(&error);
  if (!db->storage) return kStorageFailed;
  if (!shared->AddOpener(this, exclusive)) return kExclusive;
  if (in_transaction_ && !read_only) {
    if (!shared->EnterWrite(this, timeout_ms_)) {
      shared->RemoveOpener(this);
      return kLockTimeout;
    }
    if (db->storage->Begin() != kOk) {
      shared->LeaveWrite(this);
      shared->RemoveOpener(this);
      return kStorageFailed;
    }
  }
  open_[free_number] = std::move(db);
  *number = free_number;
  return kOk;
}

void EngineSession::CloseDb(uint16_t number) {
  auto it = open_.find(number);
  if (it == open_.end()) return;
  OpenDb& db = *it->second;
  db.shared->locks().ReleaseAll(&db);
  db.shared->GiveBack(std::move(db.storage));
  db.shared->RemoveOpener(this);
  open_.erase(it);
}

int16_t EngineSession::Close(uint16_t number) {
  if (!Db(number)) return kBadDatabase;
  if (in_transaction_) return kInTransaction;
  CloseDb(number);
  return kOk;
}

int16_t EngineSession::CloseAll() {
  if (in_transaction_) EndTransaction(false);
  while (!open_.empty()) CloseDb(open_.begin()->first);
  return kOk;
}

int16_t EngineSession::Initialize(uint16_t number) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int16_t rc = Change(*db, [&] { return db->storage->Clear(); });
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

int16_t EngineSession::Checkpoint() {
  if (in_transaction_) return kOk;
  for (auto& [n, db] : open_)
    if (db->storage->Checkpoint() != kOk) return kStorageFailed;
  return kOk;
}

// ---- Records.

int16_t EngineSession::Store(OpenDb& db, const RecordDef& rec, const std::string& data, uint32_t at) {
  const Schema& schema = db.shared->schema();
  if (db.read_only) return kReadOnly;
  if (!db.shared->locks().WaitTypeFree(&db, rec.file, timeout_ms_)) return kLockTimeout;
  return Change(db, [&]() -> int16_t {
    uint32_t address = at;
    if (address == 0) {
      uint32_t slot = 0;
      if (int16_t rc = db.storage->MaxSlot(rec.file, &slot); rc != kOk) return rc;
      if (slot >= kSlotMask) return kStorageFailed;  // the file is full
      address = static_cast<uint32_t>(rec.file) << 24 | (slot + 1);
    } else if (db.storage->ReadRecord(address, nullptr, nullptr) != kNotFound) {
      return kBadAddress;
    }
    for (uint32_t k : rec.keys) {
      const FieldDef& f = *schema.Field(k);
      std::string key = EncodeKey(f, Bytes(data) + f.offset);
      if (int16_t rc = Unique(db, f, key, 0); rc != kOk) return rc;
      if (int16_t rc = db.storage->InsertKey(k, key, address); rc != kOk) return rc;
    }
    if (int16_t rc = db.storage->InsertRecord(address, rec.selector, data); rc != kOk) return rc;
    db.record = address;
    return kOk;
  });
}

int16_t EngineSession::FillNew(uint16_t number, uint16_t type, const std::string& value, uint32_t at) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const RecordDef* rec = db->shared->schema().Record(type);
  if (!rec) return kBadRecord;
  if (value.size() < rec->size) return kShortValue;
  if (at != 0 && (FileOf(at) != rec->file || (at & kSlotMask) == 0)) return kBadAddress;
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
  std::string data(rec->size, '\0');
  for (uint32_t k : rec->keys) {
    auto it = db->pending_keys.find(k);
    if (it == db->pending_keys.end()) continue;
    const FieldDef& f = *db->shared->schema().Field(k);
    data.replace(f.offset, f.size, it->second);
  }
  int16_t rc = Store(*db, *rec, data, 0);
  if (rc == kOk)
    for (uint32_t k : rec->keys) db->pending_keys.erase(k);
  return rc;
}

int16_t EngineSession::Rewrite(OpenDb& db, const RecordDef& rec, uint32_t address,
                               const std::string& old_data, const std::string& new_data) {
  if (int16_t rc = Writable(db, address); rc != kOk) return rc;
  const Schema& schema = db.shared->schema();
  return Change(db, [&]() -> int16_t {
    for (uint32_t k : rec.keys) {
      const FieldDef& f = *schema.Field(k);
      std::string old_key = EncodeKey(f, Bytes(old_data) + f.offset);
      std::string new_key = EncodeKey(f, Bytes(new_data) + f.offset);
      if (old_key == new_key) continue;
      int16_t had = db.storage->DeleteKey(k, old_key, address);
      if (had == kNotFound) continue;  // removed with d_keydel: stays away
      if (had != kOk) return had;
      if (int16_t rc = Unique(db, f, new_key, address); rc != kOk) return rc;
      if (int16_t rc = db.storage->InsertKey(k, new_key, address); rc != kOk) return rc;
    }
    return db.storage->UpdateRecord(address, new_data);
  });
}

int16_t EngineSession::RecWrite(uint16_t number, uint16_t type, const std::string& value) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const RecordDef* rec = db->shared->schema().Record(type);
  if (!rec) return kBadRecord;
  if (value.size() < rec->size) return kShortValue;
  uint16_t current_type = 0;
  std::string old_data;
  if (int16_t rc = ReadAt(*db, db->record, &current_type, &old_data); rc != kOk) return rc;
  if (current_type != type) return kWrongType;
  return Rewrite(*db, *rec, db->record, old_data, value.substr(0, rec->size));
}

int16_t EngineSession::RecRead(uint16_t number, uint16_t type, std::string* value) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  if (!db->shared->schema().Record(type)) return kBadRecord;
  uint16_t current_type = 0;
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
  if (type != f->record) return kWrongType;
  *def = f;
  return kOk;
}

int16_t EngineSession::ReadField(OpenDb& db, uint32_t address, uint32_t field, std::string* value) {
  const FieldDef* f = nullptr;
  std::string data;
  if (int16_t rc = OwnedField(db, address, field, &f, &data); rc != kOk) return rc;
  *value = FieldBytes(*f, data);
  return kOk;
}

int16_t EngineSession::WriteField(OpenDb& db, uint32_t address, uint32_t field, const std::string& value) {
  const FieldDef* f = nullptr;
  std::string data;
  if (int16_t rc = OwnedField(db, address, field, &f, &data); rc != kOk) return rc;
  if (value.size() < f->size) return kShortValue;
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
  if (!db->shared->schema().RecordOfFile(FileOf(address)) || (address & kSlotMask) == 0) return kBadAddress;
  int16_t rc = db->storage->ReadRecord(address, nullptr, nullptr);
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
  int16_t rc = Change(db, [&]() -> int16_t {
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
      int16_t del = db.storage->DeleteKey(k, EncodeKey(f, Bytes(data) + f.offset), address);
      if (del != kOk && del != kNotFound) return del;
    }
    return db.storage->DeleteRecord(address);
  });
  if (rc == kOk) {
    Forget(db, address);
    // A later record may take the slot: no lock of ours stays on it.
    db.shared->locks().Release(&db, LockTarget{LockKind::kRecord, address});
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
  int16_t rc = db->storage->StepRecord(type, last ? 0xFFFFFFFFu : 0, !last, &address);
  if (rc != kOk) return rc;
  db->walk_type = type;
  db->walk_address = address;
  db->record = address;
  return kOk;
}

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
  if (found != type) return kWrongType;
  db->walk_type = type;
  db->walk_address = address;
  db->record = address;
  return kOk;
}

// ---- Keys.

// Moves the key position to `found` when `rc` says one was found.
int16_t EngineSession::PositionKey(OpenDb& db, uint32_t field, int16_t rc, const KeyEntry& found) {
  if (rc != kOk) return rc;
  KeyPosition& pos = db.keys[field];
  pos.set = true;
  pos.on_entry = true;
  pos.entry = found;
  db.record = found.address;
  return kOk;
}

int16_t EngineSession::KeyFind(uint16_t number, uint32_t field, const std::string& value) {
  OpenDb* db = nullptr;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyValue(number, field, value, &db, &f); rc != kOk) return rc;
  KeyEntry probe{EncodeKey(*f, Bytes(value)), 0};
  KeyEntry found;
  int16_t rc = db->storage->NextKey(field, probe, true, &found);
  if (rc == kOk && found.key != probe.key) rc = kNotFound;
  if (rc == kNotFound) {
    // Left just before where the value would be, so that d_keynext gives
    // the next greater key.
    db->keys[field] = KeyPosition{true, false, probe};
    return kNotFound;
  }
  return PositionKey(*db, field, rc, found);
}

int16_t EngineSession::KeyWalk(uint16_t number, uint32_t field, Step step) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyField(*db, field, &f); rc != kOk) return rc;
  KeyPosition& pos = db->keys[field];
  if (!pos.set && step == Step::kNext) step = Step::kFirst;
  if (!pos.set && step == Step::kPrev) step = Step::kLast;
  KeyEntry found;
  int16_t rc = kNotFound;
  switch (step) {
    case Step::kFirst: rc = db->storage->FirstKey(field, &found); break;
    case Step::kLast: rc = db->storage->LastKey(field, &found); break;
    case Step::kNext: rc = db->storage->NextKey(field, pos.entry, !pos.on_entry, &found); break;
    case Step::kPrev: rc = db->storage->PrevKey(field, pos.entry, false, &found); break;
  }
  return PositionKey(*db, field, rc, found);
}

int16_t EngineSession::PKey(uint16_t number, uint32_t field, uint16_t n, uint16_t length,
                            const std::string& value, Step step) {
  OpenDb* db = nullptr;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyValue(number, field, value, &db, &f); rc != kOk) return rc;
  std::string prefix, end;
  if (!EncodePrefix(*f, Bytes(value), n, length, &prefix)) return kBadRequest;
  const bool bounded = PrefixEnd(prefix, &end);
  auto matches = [&](const KeyEntry& e) { return e.key.compare(0, prefix.size(), prefix) == 0; };
  KeyPosition& pos = db->keys[field];
  // A position outside the prefix's range restarts at its edge.
  if (step == Step::kNext && (!pos.set || pos.entry.key < prefix)) step = Step::kFirst;
  if (step == Step::kPrev && (!pos.set || (bounded && pos.entry.key >= end))) step = Step::kLast;
  KeyEntry found;
  int16_t rc = kNotFound;
  switch (step) {
    case Step::kFirst: rc = db->storage->NextKey(field, KeyEntry{prefix, 0}, true, &found); break;
    case Step::kLast:
      rc = bounded ? db->storage->PrevKey(field, KeyEntry{end, 0}, false, &found)
                   : db->storage->LastKey(field, &found);
      break;
    case Step::kNext: rc = db->storage->NextKey(field, pos.entry, !pos.on_entry, &found); break;
    case Step::kPrev: rc = db->storage->PrevKey(field, pos.entry, false, &found); break;
  }
  if (rc == kOk && !matches(found)) rc = kNotFound;
  return PositionKey(*db, field, rc, found);
}

int16_t EngineSession::KeyRead(uint16_t number, uint32_t field, std::string* value) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyField(*db, field, &f); rc != kOk) return rc;
  auto it = db->keys.find(field);
  if (it == db->keys.end() || !it->second.on_entry) return kNoCurrent;
  std::string data;
  if (int16_t rc = ReadAt(*db, it->second.entry.address, nullptr, &data); rc != kOk) return rc;
  *value = FieldBytes(*f, data);
  return kOk;
}

int16_t EngineSession::KeyExist(uint16_t number, uint32_t field) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyField(*db, field, &f); rc != kOk) return rc;
  std::string data;
  if (int16_t rc = OwnedField(*db, db->record, field, &f, &data); rc != kOk) return rc;
  return db->storage->HasKey(field, EncodeKey(*f, Bytes(data) + f->offset), db->record);
}

int16_t EngineSession::KeyStore(uint16_t number, uint32_t field) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyField(*db, field, &f); rc != kOk) return rc;
  std::string data;
  if (int16_t rc = OwnedField(*db, db->record, field, &f, &data); rc != kOk) return rc;
  const uint32_t address = db->record;
  std::string key = EncodeKey(*f, Bytes(data) + f->offset);
  return Change(*db, [&]() -> int16_t {
    int16_t has = db->storage->HasKey(field, key, address);
    if (has != kNotFound) return has;  // already there (kOk), or a failure
    if (int16_t rc = Unique(*db, *f, key, address); rc != kOk) return rc;
    return db->storage->InsertKey(field, key, address);
  });
}

int16_t EngineSession::KeyDel(uint16_t number, uint32_t field) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyField(*db, field, &f); rc != kOk) return rc;
  std::string data;
  if (int16_t rc = OwnedField(*db, db->record, field, &f, &data); rc != kOk) return rc;
  const uint32_t address = db->record;
  return Change(*db, [&] { return db->storage->DeleteKey(field, EncodeKey(*f, Bytes(data) + f->offset), address); });
}

int16_t EngineSession::InsertKey(uint16_t number, uint32_t field, const std::string& value, uint32_t address) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyField(*db, field, &f); rc != kOk) return rc;
  if (value.size() != f->size) return kShortValue;
  uint16_t type = 0;
  int16_t rc = db->storage->ReadRecord(address, &type, nullptr);
  if (rc == kNotFound) return kBadAddress;
  if (rc != kOk) return rc;
  if (type != f->record) return kWrongType;
  std::string key = EncodeKey(*f, Bytes(value));
  return Change(*db, [&]() -> int16_t {
    if (int16_t rc = Unique(*db, *f, key, address); rc != kOk) return rc;
    int16_t has = db->storage->HasKey(field, key, address);
    if (has != kNotFound) return has;
    return db->storage->InsertKey(field, key, address);
  });
}

int16_t EngineSession::CurKey(uint16_t number) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  uint16_t type = 0;
  std::string data;
  if (int16_t rc = ReadAt(*db, db->record, &type, &data); rc != kOk) return rc;
  const Schema& schema = db->shared->schema();
  for (uint32_t k : schema.Record(type)->keys) {
    const FieldDef& f = *schema.Field(k);
    KeyEntry entry{EncodeKey(f, Bytes(data) + f.offset), db->record};
    int16_t has = db->storage->HasKey(k, entry.key, db->record);
    if (has != kOk && has != kNotFound) return has;
    db->keys[k] = KeyPosition{true, has == kOk, entry};
  }
  return kOk;
}

// Key state: a flag byte (bit 0 set, bit 1 on an entry), the address
// (32-bit little-endian) and the encoded key.
int16_t EngineSession::KeyStateSize(uint16_t number, uint32_t field, uint16_t* size) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyField(*db, field, &f); rc != kOk) return rc;
  *size = static_cast<uint16_t>(f->size + 5);
  return kOk;
}

int16_t EngineSession::KeyStateRead(uint16_t number, uint32_t field, std::string* state) {
  uint16_t size = 0;
  if (int16_t rc = KeyStateSize(number, field, &size); rc != kOk) return rc;
  const KeyPosition& pos = Db(number)->keys[field];
  state->assign(size, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(state->data());
  if (!pos.set) return kOk;
  p[0] = static_cast<uint8_t>(1 | (pos.on_entry ? 2 : 0));
  plat::PutU32(p + 1, pos.entry.address);
  std::memcpy(p + 5, pos.entry.key.data(), std::min<size_t>(pos.entry.key.size(), size - 5));
  return kOk;
}

int16_t EngineSession::KeyStateWrite(uint16_t number, uint32_t field, const std::string& state) {
  uint16_t size = 0;
  if (int16_t rc = KeyStateSize(number, field, &size); rc != kOk) return rc;
  if (state.size() != size) return kShortValue;
  const uint8_t* p = Bytes(state);
  KeyPosition pos;
  pos.set = p[0] & 1;
  pos.on_entry = p[0] & 2;
  pos.entry.address = plat::GetU32(p + 1);
  pos.entry.key = state.substr(5);
  Db(number)->keys[field] = pos;
  return kOk;
}

// ---- Sets.

int16_t EngineSession::SetIndex(OpenDb& db, uint16_t set, int* index) {
  *index = db.shared->schema().SetIndex(set);
  return *index < 0 ? kBadSet : kOk;
}

int16_t EngineSession::MakeOwner(OpenDb& db, int set, uint32_t address) {
  const SetDef& s = db.shared->schema().sets[set];
  uint16_t type = 0;
  if (int16_t rc = ReadAt(db, address, &type, nullptr); rc != kOk) return rc;
  if (type != s.owner) return kWrongType;
  db.sets[set] = SetCurrency{address, 0};
  return kOk;
}

int16_t EngineSession::MakeMember(OpenDb& db, int set, uint32_t address) {
  const SetDef& s = db.shared->schema().sets[set];
  uint16_t type = 0;
  if (int16_t rc = ReadAt(db, address, &type, nullptr); rc != kOk) return rc;
  if (type != s.member) return kWrongType;
  uint32_t owner = 0;
  int16_t rc = db.storage->OwnerOf(s.selector, address, &owner);
  if (rc == kNotFound) return kNotConnected;
  if (rc != kOk) return rc;
  db.sets[set] = SetCurrency{owner, address};
  return kOk;
}

int16_t EngineSession::SetFromRecord(uint16_t number, uint16_t set, bool owner) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int i = 0;
  if (int16_t rc = SetIndex(*db, set, &i); rc != kOk) return rc;
  return owner ? MakeOwner(*db, i, db->record) : MakeMember(*db, i, db->record);
}

int16_t EngineSession::RecordFromSet(uint16_t number, uint16_t set, bool owner) {
  uint32_t address = 0;
  if (int16_t rc = CurrentOf(number, set, owner, &address); rc != kOk) return rc;
  Db(number)->record = address;
  return kOk;
}

int16_t EngineSession::SetFromSet(uint16_t number, uint16_t set, bool owner, uint16_t from, bool from_owner) {
  uint32_t address = 0;
  if (int16_t rc = CurrentOf(number, from, from_owner, &address); rc != kOk) return rc;
  return SetFromAddress(number, set, owner, address);
}

int16_t EngineSession::SetFromAddress(uint16_t number, uint16_t set, bool owner, uint32_t address) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int i = 0;
  if (int16_t rc = SetIndex(*db, set, &i); rc != kOk) return rc;
  if (address == 0) return kBadAddress;
  int16_t rc = owner ? MakeOwner(*db, i, address) : MakeMember(*db, i, address);
  return rc == kNoCurrent ? kBadAddress : rc;
}

int16_t EngineSession::CurrentOf(uint16_t number, uint16_t set, bool owner, uint32_t* address) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int i = 0;
  if (int16_t rc = SetIndex(*db, set, &i); rc != kOk) return rc;
  *address = owner ? db->sets[i].owner : db->sets[i].member;
  if (*address == 0) return owner ? kNoOwner : kNoMember;
  return kOk;
}

int16_t EngineSession::TypeOf(uint16_t number, uint16_t set, bool owner, uint16_t* type) {
  uint32_t address = 0;
  if (int16_t rc = CurrentOf(number, set, owner, &address); rc != kOk) return rc;
  return ReadAt(*Db(number), address, type, nullptr);
}

int16_t EngineSession::ReadOf(uint16_t number, uint16_t set, bool owner, uint32_t field, std::string* value) {
  uint32_t address = 0;
  if (int16_t rc = CurrentOf(number, set, owner, &address); rc != kOk) return rc;
  return ReadField(*Db(number), address, field, value);
}

int16_t EngineSession::WriteOf(uint16_t number, uint16_t set, bool owner, uint32_t field,
                               const std::string& value) {
  uint32_t address = 0;
  if (int16_t rc = CurrentOf(number, set, owner, &address); rc != kOk) return rc;
  return WriteField(*Db(number), address, field, value);
}

int16_t EngineSession::Find(uint16_t number, uint16_t set, Step step) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int i = 0;
  if (int16_t rc = SetIndex(*db, set, &i); rc != kOk) return rc;
  SetCurrency& cur = db->sets[i];
  if (cur.owner == 0) return kNoOwner;
  if (cur.member == 0 && step == Step::kNext) step = Step::kFirst;
  if (cur.member == 0 && step == Step::kPrev) step = Step::kLast;
  uint32_t member = 0;
  int16_t rc = step == Step::kFirst || step == Step::kLast
                   ? db->storage->FirstMember(set, cur.owner, step == Step::kFirst, &member)
                   : db->storage->StepMember(set, cur.member, step == Step::kNext, &member);
  if (rc == kNotFound) return kEndOfSet;
  if (rc != kOk) return rc;
  cur.member = member;
  db->record = member;
  return kOk;
}

int16_t EngineSession::FindOwner(uint16_t number, uint16_t set) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int i = 0;
  if (int16_t rc = SetIndex(*db, set, &i); rc != kOk) return rc;
  if (int16_t rc = MakeMember(*db, i, db->record); rc != kOk) return rc;
  db->record = db->sets[i].owner;
  return kOk;
}

int16_t EngineSession::Connect(uint16_t number, uint16_t set) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int i = 0;
  if (int16_t rc = SetIndex(*db, set, &i); rc != kOk) return rc;
  const SetDef& s = db->shared->schema().sets[i];
  const uint32_t member = db->record;
  const uint32_t owner = db->sets[i].owner;
  uint16_t type = 0;
  if (int16_t rc = ReadAt(*db, member, &type, nullptr); rc != kOk) return rc;
  if (type != s.member) return kWrongType;
  if (owner == 0 || db->storage->ReadRecord(owner, nullptr, nullptr) != kOk) return kNoOwner;
  int16_t rc = Change(*db, [&]() -> int16_t {
    uint32_t existing = 0;
    int16_t linked = db->storage->OwnerOf(set, member, &existing);
    if (linked == kOk) return kAlreadyConnected;
    if (linked != kNotFound) return linked;
    return db->storage->Connect(set, owner, member);
  });
  if (rc == kOk) db->sets[i].member = member;
  return rc;
}

int16_t EngineSession::Disconnect(uint16_t number, uint16_t set) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int i = 0;
  if (int16_t rc = SetIndex(*db, set, &i); rc != kOk) return rc;
  const uint32_t member = db->sets[i].member;
  if (member == 0) return kNoMember;
  int16_t rc = Change(*db, [&]() -> int16_t {
    int16_t d = db->storage->Disconnect(set, member);
    return d == kNotFound ? kNotConnected : d;
  });
  if (rc == kOk) db->sets[i].member = 0;
  return rc;
}

int16_t EngineSession::IsMember(uint16_t number, uint16_t set) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int i = 0;
  if (int16_t rc = SetIndex(*db, set, &i); rc != kOk) return rc;
  uint16_t type = 0;
  if (int16_t rc = ReadAt(*db, db->record, &type, nullptr); rc != kOk) return rc;
  uint32_t owner = 0;
  int16_t rc = db->storage->OwnerOf(set, db->record, &owner);
  return rc == kNotFound ? kEndOfSet : rc;
}

int16_t EngineSession::IsOwner(uint16_t number, uint16_t set) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int i = 0;
  if (int16_t rc = SetIndex(*db, set, &i); rc != kOk) return rc;
  uint16_t type = 0;
  if (int16_t rc = ReadAt(*db, db->record, &type, nullptr); rc != kOk) return rc;
  uint32_t count = 0;
  int16_t rc = db->storage->CountMembers(set, db->record, &count);
  if (rc != kOk) return rc;
  return count > 0 ? kOk : kEndOfSet;
}

int16_t EngineSession::Members(uint16_t number, uint16_t set, uint32_t* count) {
  uint32_t owner = 0;
  if (int16_t rc = CurrentOf(number, set, true, &owner); rc != kOk) return rc;
  return Db(number)->storage->CountMembers(set, owner, count);
}

// ---- Currency tables.

int16_t EngineSession::ReadCurrency(uint16_t number, std::string* table) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  table->assign(4 + 8 * db->sets.size(), '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(table->data());
  plat::PutU32(p, db->record);
  for (const SetCurrency& s : db->sets) {
    plat::PutU32(p += 4, s.owner);
    plat::PutU32(p += 4, s.member);
  }
  return kOk;
}

int16_t EngineSession::WriteCurrency(uint16_t number, const std::string& table) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  if (table.size() != 4 + 8 * db->sets.size()) return kShortValue;
  const uint8_t* p = Bytes(table);
  db->record = plat::GetU32(p);
  for (SetCurrency& s : db->sets) {
    s.owner = plat::GetU32(p += 4);
    s.member = plat::GetU32(p += 4);
  }
  return kOk;
}

// ---- Locks.

int16_t EngineSession::Lock(uint16_t number, LockItem item, uint32_t id, const std::string& type) {
  GroupRequest r{number, item, id, type};
  return GroupLock({r});
}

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
      target = {LockKind::kRecordType, schema.Record(static_cast<uint16_t>(id))->file};
      break;
    case LockItem::kSet:
      if (schema.SetIndex(static_cast<uint16_t>(id)) < 0) return kBadSet;
      target = {LockKind::kSet, id};
      break;
    case LockItem::kAddress: target = {LockKind::kRecord, id}; break;
  }
  db->shared->locks().Release(db, target);
  return kOk;
}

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
        if (!schema.RecordOfFile(FileOf(r.id)) || (r.id & kSlotMask) == 0) return kBadAddress;
        lock.target = {LockKind::kRecord, r.id};
        break;
    }
    groups[db].push_back(lock);
  }
  // All or nothing: a group that cannot be had gives back what the earlier
  // groups of this call newly granted.
  std::vector<std::pair<OpenDb*, std::vector<LockTarget>>> granted;
  for (auto& [db, locks] : groups) {
    granted.emplace_back(db, std::vector<LockTarget>{});
    if (!db->shared->locks().Acquire(db, locks, timeout_ms_, &granted.back().second)) {
      for (auto& [gdb, targets] : granted)
        for (const LockTarget& t : targets) gdb->shared->locks().Release(gdb, t);
      return kLockTimeout;
    }
  }
  return kOk;
}

int16_t EngineSession::SetTimeout(int16_t seconds) {
  if (seconds < 0) return kBadRequest;
  timeout_ms_ = static_cast<uint32_t>(seconds) * 1000;
  return kOk;
}

// ---- Transactions.

int16_t EngineSession::TrBegin(const std::string& id) {
  if (id.empty()) return kBadTransactionId;
  if (in_transaction_) return kInTransaction;
  std::vector<OpenDb*> begun;
  for (auto& [n, db] : open_) {
    if (db->read_only) continue;
    bool ok = db->shared->EnterWrite(this, timeout_ms_);
    if (ok && db->storage->Begin() != kOk) {
      db->shared->LeaveWrite(this);
      ok = false;
    }
    if (!ok) {
      for (OpenDb* b : begun) {
        b->storage->Rollback();
        b->shared->LeaveWrite(this);
      }
      return kLockTimeout;
    }
    begun.push_back(db.get());
  }
  in_transaction_ = true;
  marks_.clear();
  return kOk;
}

void EngineSession::EndTransaction(bool commit) {
  for (auto& [n, db] : open_) {
    if (db->read_only) continue;
    if (commit) db->storage->Commit();
    else db->storage->Rollback();
    db->shared->LeaveWrite(this);
    // Locks last as long as the transaction.
    db->shared->locks().ReleaseAll(db.get());
  }
  in_transaction_ = false;
  marks_.clear();
}

int16_t EngineSession::TrEnd() {
  if (!in_transaction_) return kNoTransaction;
  int16_t rc = kOk;
  for (auto& [n, db] : open_)
    if (!db->read_only && db->storage->Commit() != kOk) rc = kStorageFailed;
  for (auto& [n, db] : open_) {
    if (db->read_only) continue;
    db->shared->LeaveWrite(this);
    db->shared->locks().ReleaseAll(db.get());
  }
  in_transaction_ = false;
  marks_.clear();
  return rc;
}

int16_t EngineSession::TrAbort() {
  if (!in_transaction_) return kNoTransaction;
  EndTransaction(false);
  return kOk;
}

int16_t EngineSession::TrMark(const std::string& id) {
  if (id.empty()) return kBadTransactionId;
  if (!in_transaction_) return kNoTransaction;
  // Savepoint names are ours (mark0, mark1, ...): the client's id never
  // reaches SQL.
  std::string name = "mark" + std::to_string(marks_.size());
  for (auto& [n, db] : open_)
    if (!db->read_only && db->storage->Savepoint(name) != kOk) return kStorageFailed;
  marks_.push_back(id);
  return kOk;
}

int16_t EngineSession::TrRollback(const std::string& id) {
  if (!in_transaction_) return kNoTransaction;
  for (size_t i = marks_.size(); i-- > 0;) {
    if (marks_[i] != id) continue;
    std::string name = "mark" + std::to_string(i);
    for (auto& [n, db] : open_)
      if (!db->read_only && db->storage->RollbackTo(name) != kOk) return kStorageFailed;
    marks_.resize(i + 1);
    return kOk;
  }
  return kBadTransactionId;
}

}  // namespace quorbis::eqdm
