// Helpers shared by the parameter-list tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "basekit.h"
#include "callhub.h"

namespace callhub_test {

// Lists made while the runtime is prepared carry the two implicit entries.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rpc_init(0, 0, 200, 20), 0); }
  void TearDown() override { rpc_term(); }
};

inline RpcParm Entry(uint16_t type, uint16_t count = 0, uint16_t size = 0) {
  RpcParm e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.count = count;
  e.size = size;
  return e;
}

inline uint16_t Code(const RpcParm& e) { return e.type & 0xFF; }

inline std::vector<uint8_t> Bytes(const void* data, std::size_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(p, p + n);
}

// A basekit block holding `bytes`, as a received message is.
inline void* Block(const std::vector<uint8_t>& bytes) {
  void* b = rm_getMemory(static_cast<uint32_t>(bytes.size()), 0);
  if (!bytes.empty()) std::memcpy(b, bytes.data(), bytes.size());
  return b;
}

inline void SetImplicit(RpcParmList* list, uint16_t first, uint16_t second) {
  std::memcpy(list->entries[0].value, &first, 2);
  std::memcpy(list->entries[1].value, &second, 2);
}

}  // namespace callhub_test
