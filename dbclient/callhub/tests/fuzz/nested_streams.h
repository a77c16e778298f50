// Portable-layout messages built word by word, as a hostile peer would send
// them: arrays of structures nested around a small element.
#pragma once

#include <cstdint>
#include <vector>

#include "callhub.h"

namespace callhub_fuzz {

// XDR words (every unsigned short travels as four big-endian bytes).
inline std::vector<uint8_t> XdrWords(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    out.insert(out.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
  return out;
}

// One unsigned short (7) before `levels` arrays of `count` structures nested
// in each other around `inner` (descriptor words of the innermost members),
// followed by `data_words` zero words of data. The total is the length.
inline std::vector<uint8_t> NestedStructs(int levels, uint16_t count,
                                          const std::vector<uint32_t>& inner, int inner_entries,
                                          int data_words) {
  std::vector<uint32_t> w = {0, static_cast<uint32_t>(1 + 2 * levels + inner_entries), RPC_T_USHORT};
  for (int i = 0; i < levels; ++i) w.insert(w.end(), {RPC_T_STRUCT | RPC_F_ARRAY, count});
  w.insert(w.end(), inner.begin(), inner.end());
  for (int i = 0; i < levels; ++i) w.push_back(RPC_T_END);
  w.push_back(7);
  for (int i = 0; i < data_words; ++i) w.push_back(0);
  w[0] = static_cast<uint32_t>(4 * w.size());
  return XdrWords(w);
}

}  // namespace callhub_fuzz
