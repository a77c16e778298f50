/*
 * Turns a dictionary identifier into text and cuts path texts down to their volume. An identifier
 * is the database address of a head record, which is made current, read, and then used as the
 * owner of the set whose members carry the rest of the text. The two shape tables supply the
 * record types, set and sizes, so one reader serves both dictionaries. The caller's buffer is
 * NUL-terminated after each copy, so a failed read leaves the part gathered so far.
 */
#include "text_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recstub.h"

namespace catclient {

const DictionaryShape kNames{10001,
                             10002,
                             1002,
                             20000,
                             13,
                             17,
                             "Failed to set owner in GetNameID().",
                             "Failed to set current owner.",
                             "Failed to find a name."};
const DictionaryShape kStrings{10000,
                               10001,
                               2,
                               20000,
                               40,
                               44,
                               "Failed to set current owner.",
                               "Failed to set current owner.",
                               "Failed to find a string."};

char* TextOf(const DictionaryShape& shape, std::uint32_t db, std::uint32_t id, char* buffer, std::uint16_t size) {
  if (!buffer || size == 0) return buffer;  // no room even for the NUL
  buffer[0] = '\0';
  if (id == 0) return buffer;
  if (d_crset(&id, db) != 0) {
    DebugMessage(shape.not_found);
    return buffer;
  }
  std::vector<char> head(kHashBytes + shape.head_chars);
  if (d_recread(shape.head_record, head.data(), db) != 0) return buffer;
  const std::size_t limit = size - 1u;  // characters that fit before the NUL
  // For a string and a 50-byte buffer the limit is 49: the head gives 40 characters and the first
  // continuation the last 9.
  std::size_t used = std::min(limit, shape.head_chars);
  std::memcpy(buffer, head.data() + kHashBytes, used);
  buffer[used] = '\0';
  // A head with room to spare holds the whole text.
  if (used < shape.head_chars || std::memchr(buffer, '\0', used) || used == limit) return buffer;
  // The head is still the current record here, and the member search below needs it as the set's
  // owner.
  if (d_setor(shape.set, db) != 0) return buffer;
  std::vector<char> piece(shape.continuation_chars);
  for (std::int16_t st = d_findfm(shape.set, db); st == 0 && used < limit; st = d_findnm(shape.set, db)) {
    if (d_recread(shape.continuation_record, piece.data(), db) != 0) break;
    std::size_t n = std::min(limit - used, shape.continuation_chars);
    std::memcpy(buffer + used, piece.data(), n);
    used += n;
    buffer[used] = '\0';
    if (std::memchr(piece.data(), '\0', n)) break;
  }
  return buffer;
}

// Works in place: "H:\data" becomes "H:" and gives false, "H:" stays and gives true, and "SYS\pub"
// becomes "SYS" and gives false.
bool CutToVolume(char* text) {
  if (char* colon = std::strchr(text, ':')) {
    // A colon is one byte in every code page the product runs in, so the
    // character after it starts at the next byte.
    const bool bare = colon[1] == '\0';
    colon[1] = '\0';
    return bare;
  }
  if (char* backslash = std::strchr(text, '\\')) {
    *backslash = '\0';
    return false;
  }
  return true;
}

}  // namespace catclient
