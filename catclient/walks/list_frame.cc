/*
 * Gives the catalog walks their common steps: opening a database, judging tapes, reading records
 * by number, and filling and ordering results. A walk opens a ReadOnlyDb, passes its handle to a
 * TapeCheck or the Read functions, and may finish by sorting its block. The handle has to stay
 * open for as long as they use it, since they keep or receive only the number.
 */
#include "list_frame.h"

#include <algorithm>
#include <cstring>

#include "recstub.h"

namespace catclient {

void CopyName(char (&to)[kTapeNameSize], const char* from) {
  std::memset(to, 0, sizeof to);
  if (from) std::memcpy(to, from, strnlen(from, sizeof to));
}

ReadOnlyDb::ReadOnlyDb(const char* name, std::int16_t session) {
  std::uint32_t db = 0;
  if (d_iopen(name, "rn", session, &db) == 0) db_ = db;
}

void ReadOnlyDb::Close() {
  // Clearing the handle makes a second call harmless, as when the destructor runs after an
  // explicit Close.
  if (db_) d_iclose(db_);
  db_ = 0;
}

bool TapeCheck::Current(std::uint16_t tape_number, VXDBTapeRecord* tape) {
  if (tape_number == 0) return false;
  // last_ starts at 0, which was turned away above, so the first real number is looked up. A
  // failed lookup is remembered too, as not current, and record_ is then not handed out.
  if (tape_number != last_) {
    last_ = tape_number;
    current_ = ReadTapeByNumber(db_, tape_number, &record_) && record_.erase_date == 0;
  }
  if (current_ && tape) *tape = record_;
  return current_;
}

bool ReadSession(std::uint32_t tape_db, std::uint16_t number, VXDBSessionRecord* out) {
  return d_keyfind(kSessionNumberKey, &number, tape_db) == 0 && d_recread(kSessionRecord, out, tape_db) == 0;
}

bool ReadTapeByNumber(std::uint32_t tape_db, std::uint16_t number, VXDBTapeRecord* out) {
  return d_keyfind(kTapeNumberKey, &number, tape_db) == 0 && d_recread(kTapeRecord, out, tape_db) == 0;
}

void FillVersion(const VXDBTapeRecord& tape, const VXDBSessionRecord& s, VXDBVersionRecord* v) {
  std::memcpy(v->tape_name, tape.name, sizeof v->tape_name);
  v->tape_name[sizeof v->tape_name - 1] = '\0';
  v->id_a = tape.id_a;
  v->id_b = tape.id_b;
  std::memcpy(v->tape_text, tape.text, sizeof v->tape_text);
  v->s20 = s.s20;
  v->s8 = s.s8;
  v->s10 = s.s10;
  v->s12 = s.s12;
  v->host_id = s.host_id;
  v->path_id = s.path_id;
  v->s16 = s.s16;
  v->s28 = s.s28;
  v->s32 = s.s32;
}

namespace {

// Descending order puts the zeros last, so the kept entries form a prefix: numbers 7, 0, 9 become
// 9, 7, 0 and the result is 2.
template <typename T, typename Number>
std::uint32_t SortByNumber(T* begin, T* end, Number number) {
  // Stable: equal numbers keep their order, as an exchange sort would.
  std::stable_sort(begin, end, [&](const T& a, const T& b) { return number(a) > number(b); });
  std::uint32_t kept = 0;
  while (begin + kept != end && number(begin[kept]) != 0) ++kept;
  return kept;
}

}  // namespace

std::uint32_t SortBySessionNumber(VXDBListEntry* begin, VXDBListEntry* end) {
  return SortByNumber(begin, end, [](const VXDBListEntry& e) { return e.session_number; });
}

std::uint32_t SortBySessionNumber(VXDBVersionRecord* begin, VXDBVersionRecord* end) {
  return SortByNumber(begin, end, [](const VXDBVersionRecord& v) { return v.entry.session_number; });
}

}  // namespace catclient
