// The record the database tests write: a head of the object store vxobject
// (record 10000, 44 bytes) with the key field 2 in bytes 0-3 and a text
// naming the key after it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plat/byte_order.h"

namespace quorbis_test {

inline constexpr std::int16_t kObjectHead = 10000;
inline constexpr std::int32_t kObjectKey = 2;
inline constexpr std::size_t kObjectHeadSize = 44;

using ObjectHead = std::array<std::uint8_t, kObjectHeadSize>;

inline ObjectHead MakeHead(std::uint32_t key, const char* tag = "rec") {
  ObjectHead r{};
  plat::PutU32(r.data(), key);
  std::snprintf(reinterpret_cast<char*>(r.data() + 4), kObjectHeadSize - 4, "%s %u", tag, key);
  return r;
}

}  // namespace quorbis_test
