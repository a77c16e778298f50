#include "dictionary.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "catclient.h"
#include "context.h"
#include "plat/eventlog.h"
#include "recstub.h"

namespace catclient {

namespace {

// Whether the member walk at the owner's current member holds exactly
// `text` (the characters after the head's); the walk starts with `status`
// of d_findfm.
bool ContinuationsMatch(const DictionaryShape& shape, std::uint32_t db, const char* text,
                        std::size_t remaining, std::int16_t status) {
  std::vector<char> piece(shape.continuation_chars);
  while (remaining > 0) {
    if (status != 0) return false;  // members ran out while characters remain
    if (d_recread(shape.continuation_record, piece.data(), db) != 0) return false;
    std::size_t n = std::min(remaining, shape.continuation_chars);
    if (std::memcmp(piece.data(), text, n) != 0) return false;
    if (remaining <= shape.continuation_chars) {
      // The stored text must end here too: no more characters, no more pieces.
      if (n < shape.continuation_chars) return piece[n] == '\0';
      // The last piece is full and has no terminator, so the text ends here only if no further
      // member follows.
      return d_findnm(shape.set, db) != 0;
    }
    text += n;
    remaining -= n;
    status = d_findnm(shape.set, db);
  }
  return true;
}

std::uint32_t Lookup(const DictionaryShape& shape, std::uint32_t db, const char* text, std::size_t length,
                     std::uint32_t hash) {
  // Keys and records travel in this machine's form; the runtime converts.
  if (d_keyfind(shape.hash_key, &hash, db) != 0) return 0;
  // The buffer mirrors the stored head: the hash in the first kHashBytes, then head_chars
  // characters with no terminator when they are all used.
  std::vector<char> head(kHashBytes + shape.head_chars);
  const char* head_text = head.data() + kHashBytes;
  for (;;) {
    if (d_recread(shape.head_record, head.data(), db) == 0) {
      std::size_t n = std::min(length, shape.head_chars);
      // A text shorter than the head must also end where the stored one does: "ab" against a
      // stored "abc" gives n = 2, and the 'c' at index 2 rejects it.
      if (std::memcmp(head_text, text, n) == 0 && (n == shape.head_chars || head_text[n] == '\0')) {
        std::uint32_t address = 0;
        // Taken while the head is still current, because the member walk below moves on to
        // continuation records.
        if (d_crget(&address, db) != 0) return 0;
        if (length < shape.head_chars) return address;
        if (d_setor(shape.set, db) != 0) {
          DebugMessage(shape.lookup_owner_failed);
          return 0;
        }
        std::int16_t first = d_findfm(shape.set, db);
        // A text that exactly fills the head leaves no room for a terminator, so it matches only a
        // head without members; a longer one must match piece by piece.
        if (length == shape.head_chars ? first != 0
                                       : ContinuationsMatch(shape, db, text + shape.head_chars,
                                                            length - shape.head_chars, first)) {
          return address;
        }
      }
    }
    std::uint32_t next = 0;
    if (d_keynext(shape.hash_key, db) != 0) return 0;
    // Different texts can share a hash, and their entries are neighbours in the key, so the first
    // different hash ends the search.
    if (d_keyread(shape.hash_key, &next, db) != 0 || next != hash) return 0;
  }
}

std::uint32_t Store(const DictionaryShape& shape, std::uint32_t db, const char* text, std::size_t length,
                    std::uint32_t hash, bool locked) {
  std::vector<char> head(kHashBytes + shape.head_chars, '\0');
  std::memcpy(head.data(), &hash, kHashBytes);
  std::memcpy(head.data() + kHashBytes, text, std::min(length, shape.head_chars));
  if (d_fillnew(shape.head_record, head.data(), db) != 0) return 0;
  if (locked) d_crfree(db);
  std::uint32_t address = 0;
  if (d_crget(&address, db) != 0) return 0;
  if (length <= shape.head_chars) return address;
  if (d_setor(shape.set, db) != 0) {
    d_delete(db);
    DebugMessage(shape.insert_owner_failed);
    return 0;
  }
  if (locked) d_stlock(shape.set, "w", db);
  bool complete = true;
  std::vector<char> piece(shape.continuation_chars);
  for (std::size_t at = shape.head_chars; at < length && complete; at += shape.continuation_chars) {
    std::fill(piece.begin(), piece.end(), '\0');
    std::memcpy(piece.data(), text + at, std::min(length - at, shape.continuation_chars));
    complete = d_fillnew(shape.continuation_record, piece.data(), db) == 0;
    if (complete && locked) d_crfree(db);
    complete = complete && d_connect(shape.set, db) == 0;
  }
  if (locked) d_stfree(shape.set, db);
  // A text whose pieces could not all be stored stays partially inserted
  // and keeps its head's identifier; it reads back as what was stored, and
  // the lookup (which wants the stored text to end where the text ends)
  // never takes it for the whole text.
  return address;
}

}  // namespace

void DebugMessage(const char* text) { plat::DebugOutput(kModuleName, text); }

std::uint32_t TextId(const DictionaryShape& shape, std::uint32_t db, const char* text, Insert insert) {
  if (!text) return 0;
  std::size_t length = std::strlen(text);
  // The hash takes a 16-bit length, so longer texts are hashed by their first 65535 bytes; Lookup
  // still compares them in full.
  std::uint32_t hash = CalcHashValue(text, static_cast<std::uint16_t>(std::min<std::size_t>(length, 0xFFFF)));
  if (std::uint32_t found = Lookup(shape, db, text, length, hash)) return found;
  if (insert == Insert::kNo) return 0;
  return Store(shape, db, text, length, hash, insert == Insert::kLocked);
}

}  // namespace catclient

namespace catclient {
// The library's load state (context.h). Weak: the dictionary is also built
// into programs that run it on the server's engine in their own process,
// without the library and its load; there it is always usable.
bool Usable() __attribute__((weak));
}  // namespace catclient

namespace {
bool LibraryUsable() { return !catclient::Usable || catclient::Usable(); }
}  // namespace

extern "C" {

// Up to 12 bytes are folded in base 5, so "ab" gives 97 * 5 + 98 = 583. Longer input sums each
// byte times the square of its 1-based position: 13 bytes of value 1 give 819. Sums wrap at 32
// bits. Stored heads are found by this value, so changing either formula would hide existing
// texts.
uint32_t CalcHashValue(const void* bytes, uint16_t length) {
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  std::uint32_t h = 0;
  if (!b) return 0;
  if (length <= 12) {
    for (uint16_t i = 0; i < length; ++i) h = h * 5u + b[i];
  } else {
    for (std::uint32_t j = 1; j <= length; ++j) h += b[j - 1] * j * j;
  }
  return h;
}

uint32_t VXDBGetNameID(uint32_t db, const char* name) {
  if (!LibraryUsable()) return 0;
  return catclient::TextId(catclient::kNames, db, name, catclient::Insert::kLocked);
}
uint32_t VXDBGetNameIDNoLock(uint32_t db, const char* name) {
  if (!LibraryUsable()) return 0;
  return catclient::TextId(catclient::kNames, db, name, catclient::Insert::kUnlocked);
}
uint32_t VXDBGetNameIDOnly(uint32_t db, const char* name) {
  if (!LibraryUsable()) return 0;
  return catclient::TextId(catclient::kNames, db, name, catclient::Insert::kNo);
}
char* VXDBGetName(uint32_t db, uint32_t id, char* buffer, uint16_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
  if (!LibraryUsable()) return buffer;
  return catclient::TextOf(catclient::kNames, db, id, buffer, size);
}
uint32_t VXDBGetStringID(uint32_t db, const char* text) {
  if (!LibraryUsable()) return 0;
  return catclient::TextId(catclient::kStrings, db, text, catclient::Insert::kLocked);
}
uint32_t VXDBGetStringIDOnly(uint32_t db, const char* text) {
  if (!LibraryUsable()) return 0;
  return catclient::TextId(catclient::kStrings, db, text, catclient::Insert::kNo);
}
char* VXDBGetString(uint32_t db, uint32_t id, char* buffer, uint16_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
  if (!LibraryUsable()) return buffer;
  return catclient::TextOf(catclient::kStrings, db, id, buffer, size);
}

}  // extern "C"
