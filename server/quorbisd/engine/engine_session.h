// One client session's use of the engine: its open databases, their
// currency (current record, current owner and member of each set, a
// position on each key, a record walk), its locks, its lock time-out and its
// transaction. Only the session's own thread calls it. Destroying it rolls
// back an open transaction, releases the locks and closes the databases.
//
// Methods return engine statuses (status.h). `db` is the database number
// that Open handed out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "storage.h"

namespace quorbis::eqdm {

class AccessCheck {
 public:
  virtual ~AccessCheck() = default;
  virtual int16_t CheckOpen(const std::string& name) = 0;  // 0 or a negative status
};

// What a lock call names.
enum class LockItem : uint8_t {
  kCurrentRecord,
  kCurrentMember,  // of set `id`
  kCurrentOwner,   // of set `id`
  kRecordType,     // `id` is the record selector
  kSet,            // `id` is the set selector
  kAddress,        // `id` is the database address
};

enum class Step : uint8_t { kFirst, kLast, kNext, kPrev };

class EngineSession {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 10000;
  static constexpr uint16_t kMaxOpen = 32;

  EngineSession(Engine& engine, AccessCheck* access);
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // Databases. Modes: "s" shared, "r" shared for reading, "x" or "o"
  // exclusive; any of these may be followed by "n" (no further meaning).
  int16_t Open(const std::string& name, const std::string& mode, uint16_t* db);
  int16_t Close(uint16_t db);  // one database; refused inside a transaction
  int16_t CloseAll();          // all of them; an open transaction is rolled back
  const Schema* SchemaOf(uint16_t db) const;
  // The open databases' names (lower case, as their files are named).
  std::map<uint16_t, std::string> OpenNames() const;
  int16_t Initialize(uint16_t db);  // removes every record
  int16_t Flush(uint16_t db);
  int16_t Checkpoint();

  // Records.
  int16_t FillNew(uint16_t db, uint16_t type, const std::string& value, uint32_t at = 0);
  int16_t SetKey(uint16_t db, uint32_t field, const std::string& value);
  int16_t MakeNew(uint16_t db, uint16_t type);
  int16_t RecWrite(uint16_t db, uint16_t type, const std::string& value);
  int16_t RecRead(uint16_t db, uint16_t type, std::string* value);
  int16_t CrRead(uint16_t db, uint32_t field, std::string* value);
  int16_t CrWrite(uint16_t db, uint32_t field, const std::string& value);
  int16_t CrGet(uint16_t db, uint32_t* address);
  int16_t CrSet(uint16_t db, uint32_t address);
  int16_t CrType(uint16_t db, uint16_t* type);
  int16_t Delete(uint16_t db);
  int16_t DisDel(uint16_t db);
  int16_t RecFirst(uint16_t db, uint16_t type, bool last);
  int16_t RecStep(uint16_t db, bool forward);
  int16_t RecSet(uint16_t db, uint16_t type);
  int16_t RecSetAt(uint16_t db, uint16_t type, uint32_t address);

  // Keys.
  int16_t KeyFind(uint16_t db, uint32_t field, const std::string& value);
  int16_t KeyWalk(uint16_t db, uint32_t field, Step step);
  int16_t PKey(uint16_t db, uint32_t field, uint16_t n, uint16_t length, const std::string& value,
               Step step);  // kFirst: find; kNext, kPrev
  int16_t KeyRead(uint16_t db, uint32_t field, std::string* value);
  int16_t KeyExist(uint16_t db, uint32_t field);
  int16_t KeyStore(uint16_t db, uint32_t field);
  int16_t KeyDel(uint16_t db, uint32_t field);
  int16_t InsertKey(uint16_t db, uint32_t field, const std::string& value, uint32_t address);
  int16_t CurKey(uint16_t db);
  int16_t KeyStateSize(uint16_t db, uint32_t field, uint16_t* size);
  int16_t KeyStateRead(uint16_t db, uint32_t field, std::string* state);
  int16_t KeyStateWrite(uint16_t db, uint32_t field, const std::string& state);

  // Sets. `owner` picks the current owner, otherwise the current member.
  int16_t SetFromRecord(uint16_t db, uint16_t set, bool owner);          // d_setor, d_setmr
  int16_t RecordFromSet(uint16_t db, uint16_t set, bool owner);          // d_setro, d_setrm
  int16_t SetFromSet(uint16_t db, uint16_t set, bool owner, uint16_t from, bool from_owner);
  int16_t SetFromAddress(uint16_t db, uint16_t set, bool owner, uint32_t address);
  int16_t CurrentOf(uint16_t db, uint16_t set, bool owner, uint32_t* address);
  int16_t TypeOf(uint16_t db, uint16_t set, bool owner, uint16_t* type);
  int16_t ReadOf(uint16_t db, uint16_t set, bool owner, uint32_t field, std::string* value);
  int16_t WriteOf(uint16_t db, uint16_t set, bool owner, uint32_t field, const std::string& value);
  int16_t Find(uint16_t db, uint16_t set, Step step);
  int16_t FindOwner(uint16_t db, uint16_t set);
  int16_t Connect(uint16_t db, uint16_t set);
  int16_t Disconnect(uint16_t db, uint16_t set);
  int16_t IsMember(uint16_t db, uint16_t set);  // 0 yes, 1 no
  int16_t IsOwner(uint16_t db, uint16_t set);   // 0 when it owns members, 1 no
  int16_t Members(uint16_t db, uint16_t set, uint32_t* count);

  // Currency table: the current record, then owner and member of each set,
  // as 32-bit little-endian values.
  int16_t ReadCurrency(uint16_t db, std::string* table);
  int16_t WriteCurrency(uint16_t db, const std::string& table);

  // Locks. `type` is "r" (shared) or "w"/"x" (exclusive).
  int16_t Lock(uint16_t db, LockItem item, uint32_t id, const std::string& type);
  int16_t Free(uint16_t db, LockItem item, uint32_t id);
  struct GroupRequest {
    uint16_t db = 0;
    LockItem item = LockItem::kRecordType;
    uint32_t id = 0;
    std::string type;
  };
  int16_t GroupLock(const std::vector<GroupRequest>& requests);
  int16_t SetTimeout(int16_t seconds);

  // Transactions over every open database.
  int16_t TrBegin(const std::string& id);
  int16_t TrEnd();
  int16_t TrAbort();
  int16_t TrMark(const std::string& id);
  int16_t TrRollback(const std::string& id);
  bool TrActive() const { return in_transaction_; }

 private:
  struct KeyPosition {
    bool set = false;
    bool on_entry = false;  // false: just before `entry` (after a failed find)
    KeyEntry entry;
  };
  struct SetCurrency {
    uint32_t owner = 0;
    uint32_t member = 0;
  };
  // The session's one connection to a database file, shared by all its
  // opens of that database: they see each other's changes, and a
  // transaction never waits for a write lock the session itself holds.
  struct Connection {
    std::unique_ptr<Storage> storage;
    int opens = 0;
    bool in_transaction = false;  // begun, holding the database's write turn
  };
  struct OpenDb {
    SharedDatabase* shared = nullptr;
    std::string name;  // the database's name (its file's stem), asked for after every request
    Storage* storage = nullptr;  // its Connection's
    bool read_only = false;
    uint32_t record = 0;
    std::vector<SetCurrency> sets;
    std::map<uint32_t, KeyPosition> keys;
    uint16_t walk_type = 0;
    uint32_t walk_address = 0;
    std::map<uint32_t, std::string> pending_keys;  // d_setkey values for d_makenew
  };

  OpenDb* Db(uint16_t db);
  int16_t Change(OpenDb& db, uint64_t bytes, const std::function<int16_t()>& body, bool several = true);
  int16_t MakeAlone(OpenDb& db, const std::function<int16_t()>& body);
  int16_t LoseTransaction();
  int16_t Batched(OpenDb& db, uint64_t bytes, const std::function<int16_t()>& body);
  int16_t Writable(OpenDb& db, uint32_t address);
  int16_t ReadAt(OpenDb& db, uint32_t address, uint16_t* type, std::string* data);
  int16_t KeyField(OpenDb& db, uint32_t field, const FieldDef** out);
  int16_t KeyValue(uint16_t number, uint32_t field, const std::string& value, OpenDb** db,
                   const FieldDef** f);
  int16_t CurrentKey(uint16_t number, uint32_t field, OpenDb** db, const FieldDef** f, std::string* key);
  int16_t SetAndRecord(uint16_t number, uint16_t set, OpenDb** db);
  int16_t Unique(OpenDb& db, const FieldDef& field, const std::string& key, uint32_t except);
  int16_t ReadField(OpenDb& db, uint32_t address, uint32_t field, std::string* value);
  int16_t WriteField(OpenDb& db, uint32_t address, uint32_t field, const std::string& value);
  int16_t OwnedField(OpenDb& db, uint32_t address, uint32_t field, const FieldDef** def,
                     std::string* data);
  int16_t Store(OpenDb& db, const RecordDef& rec, const std::string& data, uint32_t at);
  int16_t Rewrite(OpenDb& db, const RecordDef& rec, uint32_t address, const std::string& old_data,
                  const std::string& new_data);
  int16_t Remove(OpenDb& db, bool disconnect);
  int16_t SetIndex(OpenDb& db, uint16_t set, int* index);
  int16_t MakeOwner(OpenDb& db, int set, uint32_t address);
  int16_t MakeMember(OpenDb& db, int set, uint32_t address);
  void Forget(OpenDb& db, uint32_t address);
  int16_t PositionKey(OpenDb& db, uint32_t field, int16_t rc, const KeyEntry& found);
  void CloseDb(uint16_t number);
  void DropConnection(SharedDatabase* shared);
  int16_t JoinTransaction(SharedDatabase* shared, Connection& conn);
  int16_t EndConnections(bool commit);
  int16_t EndTransaction(bool commit);

  Engine& engine_;
  AccessCheck* access_;
  uint32_t timeout_ms_ = kDefaultTimeoutMs;
  bool in_transaction_ = false;
  bool lost_ = false;  // the transaction was rolled back by a failed call (LoseTransaction)
  std::vector<std::string> marks_;  // transaction marks, by savepoint number
  std::map<SharedDatabase*, Connection> connections_;
  std::map<uint16_t, std::unique_ptr<OpenDb>> open_;
};

}  // namespace quorbis::eqdm
