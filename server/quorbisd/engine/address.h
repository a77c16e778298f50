// Database addresses: the file number (the record type's place in the
// schema) in the high 8 bits, the slot within the file in the low 24.
#pragma once

#include <cstdint>

namespace quorbis::eqdm {

constexpr uint32_t kSlotMask = 0x00FFFFFF;

inline uint8_t FileOf(uint32_t address) { return static_cast<uint8_t>(address >> 24); }
inline uint32_t SlotOf(uint32_t address) { return address & kSlotMask; }
inline uint32_t MakeAddress(uint8_t file, uint32_t slot) { return static_cast<uint32_t>(file) << 24 | slot; }

}  // namespace quorbis::eqdm
