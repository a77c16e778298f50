// The record types, keys and fields of the catalog databases that the
// walks and the catalog client read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace catclient {

// vxtape
inline constexpr std::int16_t kTapeRecord = 10000;
inline constexpr std::int16_t kSessionRecord = 10001;
inline constexpr std::int32_t kTapeNumberKey = 32;
inline constexpr std::int32_t kTapeIdentityKey = 33;
inline constexpr std::int32_t kEraseDateField = 29;
inline constexpr std::int32_t kSessionNumberKey = 1018;
inline constexpr std::int32_t kSessionTapeKey = 1020;
inline constexpr std::int32_t kHostPathKey = 1021;
inline constexpr std::size_t kTapeNameSize = 24;

// vxtpsdat
inline constexpr std::int16_t kDataRecord = 10000;
inline constexpr std::int32_t kDataPathKey = 13;
inline constexpr std::int32_t kDataNameKey = 14;

// A value of key 1021 whose first 4 bytes a partial walk compares.
struct __attribute__((packed)) HostKey {
  std::uint32_t host;
  std::uint32_t zero;
};
static_assert(sizeof(HostKey) == 8);

// Copies a 24-byte name field: never more than its 24 bytes, NUL-filled.
void CopyName(char (&to)[kTapeNameSize], const char* from);

}  // namespace catclient
