// Key finds, walks and partial keys of EngineSession.
#include <algorithm>
#include <cstring>

#include "engine_session.h"

#include "key_codec.h"
#include "plat/byte_order.h"
#include "status.h"

namespace quorbis::eqdm {

// Moves the key position to `found` when `rc` says one was found.
int16_t EngineSession::PositionKey(OpenDb& db, uint32_t field, int16_t rc, const KeyEntry& found) {
  // Anything but kOk returns before a field is touched, so a failed step leaves both the key
  // position and the current record where they were. The walks below rely on this at the ends of
  // an index.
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
  KeyEntry probe{EncodeKey(*f, AsBytes(value)), 0};
  KeyEntry found;
  int16_t rc = db->storage->SeekKey(field, probe, &found);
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
  // With no position yet, next means the first entry and previous means the last.
  if (!pos.set && step == Step::kNext) step = Step::kFirst;
  if (!pos.set && step == Step::kPrev) step = Step::kLast;
  KeyEntry found;
  int16_t rc = kNotFound;
  switch (step) {
    case Step::kFirst: rc = db->storage->FirstKey(field, &found); break;
    case Step::kLast: rc = db->storage->LastKey(field, &found); break;
    // Off an entry, the search includes the position itself, since an entry there has not been
    // returned yet. On an entry it must be exclusive, or the walk would return the same entry
    // again and again.
    case Step::kNext: rc = db->storage->NextKey(field, pos.entry, !pos.on_entry, &found); break;
    case Step::kPrev: rc = db->storage->PrevKey(field, pos.entry, false, &found); break;
  }
  // Past either end rc is kNotFound and the position stays on the last entry reached, so the walk
  // can still turn round from there.
  return PositionKey(*db, field, rc, found);
}

// Treats a partial key as the range from the encoded prefix up to, but not including, `end`. First
// is the first entry at or after the prefix; last is the entry just before `end`, or the last of
// the whole index when PrefixEnd gives no bound.
int16_t EngineSession::PKey(uint16_t number, uint32_t field, uint16_t n, uint16_t length,
                            const std::string& value, Step step) {
  OpenDb* db = nullptr;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyValue(number, field, value, &db, &f); rc != kOk) return rc;
  std::string prefix, end;
  if (!EncodePrefix(*f, AsBytes(value), n, length, &prefix)) return kBadRequest;
  const bool bounded = PrefixEnd(prefix, &end);
  // compare() takes no more characters than the key has, so a key shorter than the prefix simply
  // does not match.
  auto matches = [&](const KeyEntry& e) { return e.key.compare(0, prefix.size(), prefix) == 0; };
  KeyPosition& pos = db->keys[field];
  // A position outside the prefix's range restarts at its edge.
  if (step == Step::kNext && (!pos.set || pos.entry.key < prefix)) step = Step::kFirst;
  // Only a position on the near side of the range restarts. A kNext from beyond the range, or a
  // kPrev from before it, moves to a key that fails `matches` below and ends as kNotFound.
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
  // The storage calls know nothing of the prefix, so a step may land on a neighbouring key.
  // Turning that into kNotFound makes PositionKey keep the position and the current record on the
  // last match.
  if (rc == kOk && !matches(found)) rc = kNotFound;
  return PositionKey(*db, field, rc, found);
}

// Returns the field's value from the record the entry points to, not from the encoded key, so the
// record has to be readable as well.
int16_t EngineSession::KeyRead(uint16_t number, uint32_t field, std::string* value) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  const FieldDef* f = nullptr;
  if (int16_t rc = KeyField(*db, field, &f); rc != kOk) return rc;
  auto it = db->keys.find(field);
  // A position that is set but off an entry, as KeyFind leaves after a miss, has nothing to read
  // and counts as kNoCurrent. Using find() also avoids creating a position just by asking.
  if (it == db->keys.end() || !it->second.on_entry) return kNoCurrent;
  std::string data;
  if (int16_t rc = ReadAt(*db, it->second.entry.address, nullptr, &data); rc != kOk) return rc;
  *value = FieldValue(*f, data);
  return kOk;
}

// The current record's entry in key `field`: the database and the
// encoded key.
int16_t EngineSession::CurrentKey(uint16_t number, uint32_t field, OpenDb** db, const FieldDef** f,
                                  std::string* key) {
  *db = Db(number);
  if (!*db) return kBadDatabase;
  if (int16_t rc = KeyField(**db, field, f); rc != kOk) return rc;
  std::string data;
  // The bytes come from the stored record, and the key is encoded from the field's offset inside
  // it. KeyStore and KeyDel therefore act on the value the record holds now, not on one from the
  // caller.
  if (int16_t rc = OwnedField(**db, (*db)->record, field, f, &data); rc != kOk) return rc;
  *key = EncodeKey(**f, AsBytes(data) + (*f)->offset);
  return kOk;
}

// Asks for the exact pair of key and address, so another record with the same value does not
// count.
int16_t EngineSession::KeyExist(uint16_t number, uint32_t field) {
  OpenDb* db = nullptr;
  const FieldDef* f = nullptr;
  std::string key;
  if (int16_t rc = CurrentKey(number, field, &db, &f, &key); rc != kOk) return rc;
  return db->storage->HasKey(field, key, db->record);
}

int16_t EngineSession::KeyStore(uint16_t number, uint32_t field) {
  OpenDb* db = nullptr;
  const FieldDef* f = nullptr;
  std::string key;
  if (int16_t rc = CurrentKey(number, field, &db, &f, &key); rc != kOk) return rc;
  const uint32_t address = db->record;
  return Change(*db, key.size(), [&]() -> int16_t {
    int16_t has = db->storage->HasKey(field, key, address);
    if (has != kNotFound) return has;  // already there (kOk), or a failure
    if (int16_t rc = Unique(*db, *f, key, address); rc != kOk) return rc;
    return db->storage->InsertKey(field, key, address);
  }, false);
}

int16_t EngineSession::KeyDel(uint16_t number, uint32_t field) {
  OpenDb* db = nullptr;
  const FieldDef* f = nullptr;
  std::string key;
  if (int16_t rc = CurrentKey(number, field, &db, &f, &key); rc != kOk) return rc;
  const uint32_t address = db->record;
  return Change(*db, 0, [&] { return db->storage->DeleteKey(field, key, address); }, false);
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
  std::string key = EncodeKey(*f, AsBytes(value));
  return Change(*db, key.size(), [&]() -> int16_t {
    if (int16_t rc = Unique(*db, *f, key, address); rc != kOk) return rc;
    int16_t has = db->storage->HasKey(field, key, address);
    if (has != kNotFound) return has;
    return db->storage->InsertKey(field, key, address);
  }, false);
}

// Lines up the position of every key of the current record's type with that record, so that a walk
// can go on from it in any of them.
int16_t EngineSession::CurKey(uint16_t number) {
  OpenDb* db = Db(number);
  if (!db) return kBadDatabase;
  uint16_t type = 0;
  std::string data;
  if (int16_t rc = ReadAt(*db, db->record, &type, &data); rc != kOk) return rc;
  const Schema& schema = db->shared->schema();
  for (uint32_t k : schema.Record(type)->keys) {
    const FieldDef& f = *schema.Field(k);
    KeyEntry entry{EncodeKey(f, AsBytes(data) + f.offset), db->record};
    int16_t has = db->storage->HasKey(k, entry.key, db->record);
    if (has != kOk && has != kNotFound) return has;
    // A record with no entry in this key gets a position off an entry, at the place its entry
    // would take. The next KeyWalk then gives the entry that follows.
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
  // An unset position is all zero bytes, and KeyStateWrite reads the clear bit 0 back as unset.
  if (!pos.set) return kOk;
  // The flag byte is 3 on an entry and 1 when set but between entries.
  p[0] = static_cast<uint8_t>(1 | (pos.on_entry ? 2 : 0));
  plat::PutU32(p + 1, pos.entry.address);
  // The key follows the flag byte and the 4 address bytes, so a 10-byte field has a 15-byte state.
  // The copy is limited to the buffer, and a shorter key leaves zeros behind it.
  std::memcpy(p + 5, pos.entry.key.data(), std::min<size_t>(pos.entry.key.size(), size - 5));
  return kOk;
}

int16_t EngineSession::KeyStateWrite(uint16_t number, uint32_t field, const std::string& state) {
  uint16_t size = 0;
  if (int16_t rc = KeyStateSize(number, field, &size); rc != kOk) return rc;
  // The exact size is required before any byte is read, since the flag and address are taken at
  // fixed offsets.
  if (state.size() != size) return kShortValue;
  const uint8_t* p = AsBytes(state);
  KeyPosition pos;
  pos.set = p[0] & 1;
  pos.on_entry = p[0] & 2;
  pos.entry.address = plat::GetU32(p + 1);
  pos.entry.key = state.substr(5);
  // Only the key position is restored; the current record stays as it is.
  Db(number)->keys[field] = pos;
  return kOk;
}

}  // namespace quorbis::eqdm
