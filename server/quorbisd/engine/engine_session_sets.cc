// Set currency, finds and connections of EngineSession, and its currency
// tables.
#include "engine_session.h"

#include "key_codec.h"
#include "plat/byte_order.h"
#include "status.h"

namespace quorbis::eqdm {
namespace {

// About what one connection adds: its row of set, owner, position, member.
constexpr uint64_t kLinkBytes = 16;

}  // namespace

// Turns a set number into its position, which is the same in the schema's sets and in OpenDb's
// sets. On kBadSet *index is negative and must not be used.
int16_t EngineSession::SetIndex(OpenDb& db, uint16_t set, int* index) {
  *index = db.shared->schema().SetIndex(set);
  return *index < 0 ? kBadSet : kOk;
}

// The record is read first, to see that it exists and has the set's owner type; the currency
// changes only after that.
int16_t EngineSession::MakeOwner(OpenDb& db, int set, uint32_t address) {
  const SetDef& s = db.shared->schema().sets[set];
  uint16_t type = 0;
  if (int16_t rc = ReadAt(db, address, &type, nullptr); rc != kOk) return rc;
  if (type != s.owner) return kWrongType;
  // A new owner starts with no current member, so the next Find with kNext begins at the first
  // member.
  db.sets[set] = SetCurrency{address, 0};
  return kOk;
}

// Makes the record the current member and, with it, the owner it is linked to in storage, so the
// pair always comes from one link. A record that is not linked gives kNotConnected, and on any
// failure the old currency stays.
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
  // The current record itself is not changed here, only the set's owner and member.
  return owner ? MakeOwner(*db, i, db->record) : MakeMember(*db, i, db->record);
}

int16_t EngineSession::RecordFromSet(uint16_t number, uint16_t set, bool owner) {
  uint32_t address = 0;
  if (int16_t rc = CurrentOf(number, set, owner, &address); rc != kOk) return rc;
  // Db(number) needs no null check, because CurrentOf has already refused an unknown number. The
  // same holds in TypeOf, ReadOf, WriteOf and Members.
  Db(number)->record = address;
  return kOk;
}

// Reads the address from the set `from` before it touches `set`, so both may be the same set. With
// owner true and from_owner false, the current member of one set becomes the owner of the other,
// which is one step down a hierarchy.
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
  // The caller named an address and not a current record, so kNoCurrent from the read is reported
  // as a bad address.
  return rc == kNoCurrent ? kBadAddress : rc;
}

// The shared way to a set's current owner or member, used by the locking calls too. Address 0
// means there is none and becomes kNoOwner or kNoMember, so on kOk the address is never 0.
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

// Moves through the members of the current owner. The member found becomes both the set's current
// member and the database's current record.
int16_t EngineSession::Find(uint16_t number, uint16_t set, Step step) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  int i = 0;
  if (int16_t rc = SetIndex(*db, set, &i); rc != kOk) return rc;
  SetCurrency& cur = db->sets[i];
  if (cur.owner == 0) return kNoOwner;
  // With no current member there is nothing to step from, so next starts at the first member and
  // previous at the last. This is the state after MakeOwner and after Disconnect.
  if (cur.member == 0 && step == Step::kNext) step = Step::kFirst;
  if (cur.member == 0 && step == Step::kPrev) step = Step::kLast;
  uint32_t member = 0;
  int16_t rc = step == Step::kFirst || step == Step::kLast
                   ? db->storage->FirstMember(set, cur.owner, step == Step::kFirst, &member)
                   : db->storage->StepMember(set, cur.member, step == Step::kNext, &member);
  // Currency is left alone at the end of the set: the last member reached stays current, and a
  // step the other way goes on from it.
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
  // Also makes the record the set's current member, so a following Find with kNext goes on from it
  // among its siblings. If this fails, the current record has not moved.
  if (int16_t rc = MakeMember(*db, i, db->record); rc != kOk) return rc;
  db->record = db->sets[i].owner;
  return kOk;
}

// Links the current record, as member, to the set's current owner. The member's type is checked
// here; the owner's was checked when MakeOwner set it.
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
  // The current owner is only a remembered address, so it is read again to see that the record is
  // still there.
  if (owner == 0 || db->storage->ReadRecord(owner, nullptr, nullptr) != kOk) return kNoOwner;
  int16_t rc = Change(*db, kLinkBytes, [&]() -> int16_t {
    uint32_t existing = 0;
    // A record has at most one owner in a set. The test and the connect run inside the same
    // function given to Change, and kNotFound is the wanted answer.
    int16_t linked = db->storage->OwnerOf(set, member, &existing);
    if (linked == kOk) return kAlreadyConnected;
    if (linked != kNotFound) return linked;
    return db->storage->Connect(set, owner, member);
  }, false);
  // Currency follows only after the change has succeeded; the owner is already current.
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
  // Takes the set's current member, not the current record. The size passed is 0 because removing
  // a link adds nothing.
  int16_t rc = Change(*db, 0, [&]() -> int16_t {
    int16_t d = db->storage->Disconnect(set, member);
    return d == kNotFound ? kNotConnected : d;
  }, false);
  // The owner stays current, so the next Find with kNext starts over at the first member.
  if (rc == kOk) db->sets[i].member = 0;
  return rc;
}

// The database and a set, with a current record to ask about.
int16_t EngineSession::SetAndRecord(uint16_t number, uint16_t set, OpenDb** db) {
  *db = Db(number);
  if (!*db) return kBadDatabase;
  int i = 0;
  if (int16_t rc = SetIndex(**db, set, &i); rc != kOk) return rc;
  // Both outputs are null because only the result counts: whether the current record can be read.
  return ReadAt(**db, (*db)->record, nullptr, nullptr);
}

int16_t EngineSession::IsMember(uint16_t number, uint16_t set) {
  OpenDb* db = nullptr;
  if (int16_t rc = SetAndRecord(number, set, &db); rc != kOk) return rc;
  uint32_t owner = 0;
  int16_t rc = db->storage->OwnerOf(set, db->record, &owner);
  // kOk means yes and kEndOfSet means no; other codes are failures.
  return rc == kNotFound ? kEndOfSet : rc;
}

int16_t EngineSession::IsOwner(uint16_t number, uint16_t set) {
  OpenDb* db = nullptr;
  if (int16_t rc = SetAndRecord(number, set, &db); rc != kOk) return rc;
  uint32_t count = 0;
  int16_t rc = db->storage->CountMembers(set, db->record, &count);
  if (rc != kOk) return rc;
  // Being an owner here means having at least one member: a record of the owner type with none
  // gives kEndOfSet.
  return count > 0 ? kOk : kEndOfSet;
}

int16_t EngineSession::Members(uint16_t number, uint16_t set, uint32_t* count) {
  uint32_t owner = 0;
  if (int16_t rc = CurrentOf(number, set, true, &owner); rc != kOk) return rc;
  // An owner without members is no error: the result is kOk with a count of 0.
  return Db(number)->storage->CountMembers(set, owner, count);
}

// ---- Currency tables.

int16_t EngineSession::ReadCurrency(uint16_t number, std::string* table) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  // Four bytes for the current record, then eight for each set: three sets make 4 + 8 * 3 = 28
  // bytes.
  table->assign(4 + 8 * db->sets.size(), '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(table->data());
  plat::PutU32(p, db->record);
  for (const SetCurrency& s : db->sets) {
    // The pointer moves on before each write, so the first owner is at offset 4, its member at 8
    // and the next owner at 12. WriteCurrency reads the same layout, and the two must change
    // together.
    plat::PutU32(p += 4, s.owner);
    plat::PutU32(p += 4, s.member);
  }
  return kOk;
}

int16_t EngineSession::WriteCurrency(uint16_t number, const std::string& table) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  // The size must match exactly, and a table that is too long gets kShortValue too. The check
  // comes before any assignment, so a refused table leaves the currency as it was.
  if (table.size() != 4 + 8 * db->sets.size()) return kShortValue;
  const uint8_t* p = AsBytes(table);
  db->record = plat::GetU32(p);
  for (SetCurrency& s : db->sets) {
    s.owner = plat::GetU32(p += 4);
    s.member = plat::GetU32(p += 4);
  }
  return kOk;
}

}  // namespace quorbis::eqdm
