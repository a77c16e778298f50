// Reading the name and string dictionaries: each text is stored once, as a
// head record (hash and first characters) and continuation records
// (members of the head's set, in order). Both dictionaries work alike with
// their own records, sizes and messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace catclient {

struct DictionaryShape {
  std::int16_t head_record;
  std::int16_t continuation_record;
  std::int32_t hash_key;
  std::int16_t set;
  std::size_t head_chars;          // characters after the 4-byte hash
  std::size_t continuation_chars;  // characters of one continuation
  const char* lookup_owner_failed;
  const char* insert_owner_failed;
  const char* not_found;
};

extern const DictionaryShape kNames;
extern const DictionaryShape kStrings;

inline constexpr std::size_t kHashBytes = 4;

// The text of `id` into `buffer`, cut to `size` bytes with its NUL.
char* TextOf(const DictionaryShape& shape, std::uint32_t db, std::uint32_t id, char* buffer, std::uint16_t size);

// Cuts a path text to its volume: after the first colon (bare when
// nothing followed it), else before the first backslash (not bare), else
// the whole text (bare; so is a missing, empty text). Returns whether the
// volume is bare.
bool CutToVolume(char* text);

// A diagnostic line. Each library that links the walks defines where it
// goes (the platform's debug output, under the library's own name).
void DebugMessage(const char* text);

}  // namespace catclient
