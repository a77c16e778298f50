// Looking texts up in the name and string dictionaries and storing new
// ones (reading them is text_reader.h's).
#pragma once

#include <cstddef>
#include <cstdint>

#include "text_reader.h"

namespace catclient {

enum class Insert { kNo, kLocked, kUnlocked };

// The identifier (the head's address) of `text`, inserting it as `insert`
// says when it is missing; 0 when it is missing or on a failure.
std::uint32_t TextId(const DictionaryShape& shape, std::uint32_t db, const char* text, Insert insert);

}  // namespace catclient
