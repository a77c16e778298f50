// What every catalog listing shares: a read-only open of one database for
// the length of the call, and a result block on the process heap that
// grows by a fixed step and keeps what it has when it cannot grow.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "catalog_records.h"
#include "catclient.h"

namespace catclient {

// d_iopen(name, "rn", session), closed again at the end of the scope.
class ReadOnlyDb {
 public:
  ReadOnlyDb(const char* name, std::int16_t session);
  ~ReadOnlyDb() { Close(); }
  ReadOnlyDb(const ReadOnlyDb&) = delete;
  ReadOnlyDb& operator=(const ReadOnlyDb&) = delete;
  bool open() const { return db_ != 0; }
  std::uint32_t db() const { return db_; }
  void Close();

 private:
  std::uint32_t db_ = 0;
};

// A block of `Entry` on the process heap. Entries are zero-filled when
// added, so the bytes a listing does not set are 0.
template <typename Entry>
class ListBlock {
 public:
  ListBlock(std::uint32_t first_capacity, std::uint32_t growth_step)
      : step_(growth_step),
        capacity_(first_capacity),
        entries_(static_cast<Entry*>(std::malloc(sizeof(Entry) * first_capacity))) {}
  ~ListBlock() { std::free(entries_); }
  ListBlock(const ListBlock&) = delete;
  ListBlock& operator=(const ListBlock&) = delete;

  bool allocated() const { return entries_ != nullptr; }
  // A new entry, or null when the block is full and cannot grow (the walk
  // then stops with what it has).
  Entry* Add() {
    if (count_ == capacity_) {
      void* larger = std::realloc(entries_, sizeof(Entry) * (capacity_ + step_));
      if (!larger) return nullptr;
      entries_ = static_cast<Entry*>(larger);
      capacity_ += step_;
    }
    Entry* e = &entries_[count_++];
    std::memset(e, 0, sizeof *e);
    return e;
  }
  Entry* begin() { return entries_; }
  Entry* end() { return entries_ + count_; }
  std::uint32_t count() const { return count_; }
  void set_count(std::uint32_t count) { count_ = count; }
  // Hands the block to the caller with `count` entries.
  Entry* Release(std::uint32_t* count) {
    if (count) *count = count_;
    Entry* e = entries_;
    entries_ = nullptr;
    return e;
  }

 private:
  std::uint32_t step_, capacity_, count_ = 0;
  Entry* entries_;
};

// Whether a session's tape is current, remembering the last tape number
// and its verdict so that the sessions of one tape cost one lookup.
class TapeCheck {
 public:
  explicit TapeCheck(std::uint32_t tape_db) : db_(tape_db) {}
  bool Current(std::uint16_t tape_number, VXDBTapeRecord* tape = nullptr);

 private:
  std::uint32_t db_;
  std::uint16_t last_ = 0;
  bool current_ = false;
  VXDBTapeRecord record_{};
};

// Looks a session up by its number (key 1018) and reads it.
bool ReadSession(std::uint32_t tape_db, std::uint16_t number, VXDBSessionRecord* out);
// Looks a tape up by its number (key 32) and reads it.
bool ReadTapeByNumber(std::uint32_t tape_db, std::uint16_t number, VXDBTapeRecord* out);
// Fills the tape and session fields of a version record.
void FillVersion(const VXDBTapeRecord& tape, const VXDBSessionRecord& s, VXDBVersionRecord* v);
// Sorts by session number, largest first, keeping the order of equals; the
// number of leading entries whose session number is not 0.
std::uint32_t SortBySessionNumber(VXDBListEntry* begin, VXDBListEntry* end);
std::uint32_t SortBySessionNumber(VXDBVersionRecord* begin, VXDBVersionRecord* end);

}  // namespace catclient
