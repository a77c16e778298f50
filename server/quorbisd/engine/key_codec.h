// Key values in a form whose byte-wise order is the key order, so that the
// storage keeps every key in one index range: integers big-endian (signed
// ones with the sign bit flipped), text as its bytes, compound keys as the
// concatenation of their components.
#pragma once

#include <cstdint>
#include <string>

#include "schema.h"

namespace quorbis::eqdm {

inline const uint8_t* AsBytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The encoded key of `field` whose value (field.size bytes, little-endian
// integers, as in a record) starts at `value`.
std::string EncodeKey(const FieldDef& field, const uint8_t* value);

// The encoded prefix that a partial key match compares: the first n - 1
// components whole and `length` bytes of the n-th. False when n is not a
// component number or `length` exceeds the n-th component.
bool EncodePrefix(const FieldDef& field, const uint8_t* value, uint16_t n, uint16_t length,
                  std::string* prefix);

// The first byte string greater than every string that starts with
// `prefix`; false when there is none (the prefix is all 0xFF bytes).
bool PrefixEnd(const std::string& prefix, std::string* end);

}  // namespace quorbis::eqdm
