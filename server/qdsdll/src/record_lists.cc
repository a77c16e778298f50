/*
 * Builds the catalog's record lists by walking database keys with the d_ calls. The paged lists
 * give WalkPage a KeyWalk and a visitor: the walk supplies entries, WalkPage skips to the wanted
 * page, and the visitor reads the records and adds them to the output. FilesByTape instead nests
 * two walks, sessions of a tape outside and data records of a session inside, up to a limit.
 * Outputs are cleared first, and a failure returns its status with the entries gathered so far
 * still in place.
 */
#include "record_lists.h"

#include <cstring>

#include "catalog_records.h"
#include "recstub.h"
#include "text_reader.h"

namespace qdsdll {
namespace {

using namespace catclient;  // the catalog's record and key numbers

// The statuses the walks tell apart; other values are passed on to the caller unchanged.
constexpr std::int16_t kOk = 0;
constexpr std::int16_t kEndOfSet = 1;
constexpr std::int16_t kNotFound = 2;

// A walk over one key in key order: the whole index, or the entries whose
// first component (2 bytes) equals a value. Step finds the first entry,
// then the next ones: 0 on an entry, kNotFound at the end.
class KeyWalk {
 public:
  static KeyWalk All(std::int32_t field, std::uint32_t db) { return KeyWalk(field, db, false, 0); }
  static KeyWalk Prefix(std::int32_t field, std::uint16_t value, std::uint32_t db) {
    return KeyWalk(field, db, true, value);
  }
  // The object remembers only whether it has started. The next calls name just a field and a
  // database, so the position is kept behind the d_ calls, and two walks over the same key of one
  // database must not overlap.
  std::int16_t Step() {
    std::int16_t st;
    if (prefix_) {
      st = started_ ? d_pkeynext(field_, 1, sizeof value_, &value_, db_)
                    : d_pkeyfind(field_, 1, sizeof value_, &value_, db_);
    } else {
      st = started_ ? d_keynext(field_, db_) : d_keyfrst(field_, db_);
    }
    started_ = true;
    // Both end statuses become one, so callers have a single end to test for.
    return st == kEndOfSet ? kNotFound : st;
  }

 private:
  KeyWalk(std::int32_t field, std::uint32_t db, bool prefix, std::uint16_t value)
      : field_(field), db_(db), prefix_(prefix), value_(value) {}
  std::int32_t field_;
  std::uint32_t db_;
  bool prefix_;
  std::uint16_t value_;
  bool started_ = false;
};

// Walks to page `page` of `size` entries and visits those. `visit(collect,
// &counted)` reads the current entry when it must: it sets `counted` when
// the entry belongs to the list, and with `collect` also adds it.
template <typename Visit>
std::int16_t WalkPage(KeyWalk walk, std::uint16_t page, std::uint32_t size, Visit visit) {
  // Widened before multiplying so that a high page number cannot overflow. Page 2 with a size of
  // 50 skips 100 counted entries, then takes up to 50.
  std::uint64_t skip = static_cast<std::uint64_t>(page) * size;
  std::uint32_t taken = 0;
  for (;;) {
    std::int16_t st = walk.Step();
    // Running out of entries is a normal end: a page past the last entry comes back empty with
    // kOk. Only Step's kNotFound means this; the same status from `visit` is returned as a
    // failure.
    if (st == kNotFound) return kOk;
    if (st != kOk) return st;
    bool counted = false;
    if ((st = visit(skip == 0, &counted)) != kOk) return st;
    // Entries outside the list use up neither the skip nor the page, so pages are counted in
    // matching entries.
    if (!counted) continue;
    if (skip > 0) {
      --skip;
    } else if (++taken == size) {
      return kOk;
    }
  }
}

// The tape of the sessions met last: consecutive sessions of one tape cost
// one lookup.
class TapeCache {
 public:
  explicit TapeCache(std::uint32_t tape_db) : db_(tape_db) {}
  // The tape record of `number` and its state.
  const VXDBTapeRecord& Find(std::uint16_t number, std::uint8_t* state) {
    // Only the last number is remembered, including one that was not found. Tapes 7, 7, 9, 7 cost
    // three lookups. `looked_up_` keeps a first request for number 0 from passing as already
    // cached.
    if (!looked_up_ || number != number_) {
      looked_up_ = true;
      number_ = number;
      tape_ = VXDBTapeRecord{};
      // Number 0 is unknown without a lookup. The key search has to come first, as it selects the
      // record that d_recread then reads.
      known_ = number != 0 && d_keyfind(kTapeNumberKey, &number, db_) == kOk &&
               d_recread(kTapeRecord, &tape_, db_) == kOk;
      if (!known_) tape_ = VXDBTapeRecord{};
    }
    *state = !known_ ? VXEM_TAPE_UNKNOWN : tape_.erase_date != 0 ? VXEM_TAPE_ERASED : VXEM_TAPE_CURRENT;
    return tape_;
  }

 private:
  std::uint32_t db_;
  bool looked_up_ = false, known_ = false;
  std::uint16_t number_ = 0;
  VXDBTapeRecord tape_{};
};

// The data record's own fields, which detail records and file-by-tape
// entries both carry.
template <typename Item>
void CopyDataFields(const VXDBDataRecord& data, Item* item) {
  item->session_number = data.session_number;
  item->kind = data.kind;
  item->path_id = data.path_id;
  item->first_name_id = data.first_name_id;
  item->second_name_id = data.second_name_id;
  item->d8 = data.d8;
  item->d12 = data.d12;
  item->d16 = data.d16;
}

// Reads the current record and its address (null: not wanted).
std::int16_t ReadCurrent(std::int16_t record, void* out, std::uint32_t db, std::uint32_t* address = nullptr) {
  // The address is fetched only after a successful read, so on failure `*address` may be unset and
  // callers must check the status.
  std::int16_t st = d_recread(record, out, db);
  if (st == kOk && address) st = d_crget(address, db);
  return st;
}

}  // namespace

std::int16_t DetailList(std::uint32_t data_db, std::uint16_t session_number, std::uint16_t page,
                        std::vector<VxemDetailRecord>* out) {
  out->clear();
  return WalkPage(KeyWalk::Prefix(kDataPathKey, session_number, data_db), page, kDetailPage,
                  [&](bool collect, bool* counted) -> std::int16_t {
                    *counted = true;
                    // Every entry under the session's prefix belongs to the list, so skipped pages
                    // are passed over without reading a record.
                    if (!collect) return kOk;
                    VXDBDataRecord data{};
                    VxemDetailRecord d{};
                    std::uint32_t address = 0;  // aligned: the record's field is not
                    // Record and address are both taken before the name lookup, which changes the
                    // current record.
                    if (std::int16_t st = ReadCurrent(kDataRecord, &data, data_db, &address); st != kOk) return st;
                    d.address = address;
                    CopyDataFields(data, &d);
                    // The name lookup moves the current record, not the key walk.
                    catclient::TextOf(catclient::kNames, data_db,
                                      data.first_name_id ? data.first_name_id : data.second_name_id, d.name,
                                      sizeof d.name);
                    out->push_back(d);
                    return kOk;
                  });
}

std::int16_t JobList(std::uint32_t tape_db, std::uint16_t page, std::vector<VxemJobRecord>* out) {
  out->clear();
  TapeCache tapes(tape_db);
  return WalkPage(KeyWalk::All(kSessionNumberKey, tape_db), page, kJobPage,
                  [&](bool collect, bool* counted) -> std::int16_t {
                    *counted = true;
                    if (!collect) return kOk;
                    VXDBSessionRecord s{};
                    VxemJobRecord j{};
                    std::uint32_t address = 0;
                    if (std::int16_t st = ReadCurrent(kSessionRecord, &s, tape_db, &address); st != kOk) return st;
                    j.address = address;
                    j.session_number = s.session_number;
                    j.tape_number = s.tape_number;
                    j.session_type = s.session_type;
                    j.s8 = s.s8;
                    j.s10 = s.s10;
                    j.s12 = s.s12;
                    j.s16 = s.s16;
                    j.s20 = s.s20;
                    j.s28 = s.s28;
                    j.s32 = s.s32;
                    j.host_id = s.host_id;
                    j.path_id = s.path_id;
                    // Must follow ReadCurrent, since a lookup makes a tape record current in the
                    // same database. The reference points into the cache and holds this tape only
                    // until Find is called with another number.
                    const VXDBTapeRecord& tape = tapes.Find(s.tape_number, &j.tape_state);
                    j.erase_date = tape.erase_date;
                    static_assert(sizeof j.tape_name == sizeof tape.name);
                    std::memcpy(j.tape_name, tape.name, sizeof j.tape_name);
                    // A name that fills the whole field loses its last byte to the terminator.
                    j.tape_name[sizeof j.tape_name - 1] = '\0';
                    j.id_a = tape.id_a;
                    j.id_b = tape.id_b;
                    j.format_count = tape.format_count;
                    out->push_back(j);
                    return kOk;
                  });
}

std::int16_t TapeRecordList(std::uint32_t tape_db, std::uint16_t page, std::vector<VXDBTapeRecord>* out) {
  out->clear();
  return WalkPage(KeyWalk::All(kTapeNumberKey, tape_db), page, kTapePage,
                  [&](bool collect, bool* counted) -> std::int16_t {
                    *counted = true;
                    if (!collect) return kOk;
                    VXDBTapeRecord t{};
                    if (std::int16_t st = ReadCurrent(kTapeRecord, &t, tape_db); st != kOk) return st;
                    out->push_back(t);
                    return kOk;
                  });
}

std::int16_t SessionRecordList(std::uint32_t tape_db, std::uint16_t tape, std::uint16_t type,
                               std::uint16_t page, std::vector<VXDBSessionRecord>* out) {
  out->clear();
  // Tape 0 means all tapes, in session number order; any other value limits the walk to that
  // tape's sessions.
  KeyWalk walk = tape ? KeyWalk::Prefix(kSessionTapeKey, tape, tape_db) : KeyWalk::All(kSessionNumberKey, tape_db);
  return WalkPage(walk, page, kSessionPage, [&](bool collect, bool* counted) -> std::int16_t {
    // Without a type filter, skipped entries need no read. With one, the record must be read even
    // while skipping, because its type decides whether it counts towards the page.
    if (type == 0 && !collect) {
      *counted = true;
      return kOk;
    }
    VXDBSessionRecord s{};
    if (std::int16_t st = ReadCurrent(kSessionRecord, &s, tape_db); st != kOk) return st;
    *counted = type == 0 || s.session_type == type;
    if (*counted && collect) out->push_back(s);
    return kOk;
  });
}

std::int16_t FilesByTape(std::uint32_t tape_db, std::uint32_t data_db, std::uint16_t tape, std::uint32_t limit,
                         std::vector<VxemFileByTapeEntry>* out) {
  out->clear();
  if (limit > kMaxFilesByTape) limit = kMaxFilesByTape;
  // Needed because the limit is compared after an entry is added: with 0, the size would already
  // be 1 and never match.
  if (limit == 0) return kOk;
  KeyWalk sessions = KeyWalk::Prefix(kSessionTapeKey, tape, tape_db);
  for (;;) {
    std::int16_t st = sessions.Step();
    if (st == kNotFound) return kOk;
    if (st != kOk) return st;
    VXDBSessionRecord s{};
    if ((st = ReadCurrent(kSessionRecord, &s, tape_db)) != kOk) return st;
    // This walk uses another key in the other database, so the outer walk keeps its place.
    KeyWalk items = KeyWalk::Prefix(kDataPathKey, s.session_number, data_db);
    while ((st = items.Step()) == kOk) {
      VXDBDataRecord data{};
      VxemFileByTapeEntry e{};
      std::uint32_t address = 0;
      if ((st = ReadCurrent(kDataRecord, &data, data_db, &address)) != kOk) return st;
      e.address = address;
      CopyDataFields(data, &e);
      e.tape_number = tape;
      e.session_type = s.session_type;
      e.host_id = s.host_id;
      out->push_back(e);
      // The limit covers all sessions together. With a limit of 3 and sessions of 2 and 4 records,
      // the result holds both records of the first and one of the second.
      if (out->size() == limit) return kOk;
    }
    // kNotFound only ends this session's records and moves on to the next session; any other
    // status ends the list.
    if (st != kNotFound) return st;
  }
}

}  // namespace qdsdll
