/*
 * Rewrites field values as byte strings that can be compared byte by byte. EncodeKey and
 * EncodePrefix pass each component through EncodeComponent and step through the value by the
 * component's size; PrefixEnd then gives the exclusive upper bound of the range a prefix covers.
 */
#include "key_codec.h"

namespace quorbis::eqdm {
namespace {

void EncodeComponent(const Component& c, const uint8_t* value, std::string* out) {
  if (c.type == FieldType::kChar || c.type == FieldType::kUChar) {
    out->append(reinterpret_cast<const char*>(value), c.size);
    return;
  }
  // Little-endian in the record, big-endian in the key.
  for (int i = c.size - 1; i >= 0; --i) {
    uint8_t b = value[i];
    // Puts negatives first: a 16-bit -1 becomes 7F FF and 1 becomes 80 01.
    if (i == c.size - 1 && IsSigned(c.type)) b ^= 0x80;
    out->push_back(static_cast<char>(b));
  }
}

}  // namespace

std::string EncodeKey(const FieldDef& field, const uint8_t* value) {
  std::string key;
  key.reserve(field.size);
  for (const Component& c : field.components) {
    EncodeComponent(c, value, &key);
    value += c.size;
  }
  return key;
}

bool EncodePrefix(const FieldDef& field, const uint8_t* value, uint16_t n, uint16_t length,
                  std::string* prefix) {
  if (n < 1 || n > field.components.size() || length > field.components[n - 1].size) return false;
  prefix->clear();
  for (uint16_t i = 0; i < n; ++i) {
    const Component& c = field.components[i];
    EncodeComponent(c, value, prefix);
    // Drops the tail of the last component: size 4 with length 1 loses 3 bytes and keeps the
    // leading one.
    if (i == n - 1) prefix->resize(prefix->size() - (c.size - length));
    value += c.size;
  }
  return true;
}

bool PrefixEnd(const std::string& prefix, std::string* end) {
  *end = prefix;
  while (!end->empty()) {
    unsigned char last = static_cast<unsigned char>(end->back());
    if (last != 0xFF) {
      end->back() = static_cast<char>(last + 1);
      return true;
    }
    // An FF cannot be raised, so the byte before it is: 12 FF gives 13.
    end->pop_back();
  }
  return false;
}

}  // namespace quorbis::eqdm
