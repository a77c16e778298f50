// Raw packets for tests that send what a peer may or may not send: any
// header, whatever it says about the data that follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipelink.h"
#include "plat/byte_order.h"

namespace ncp_test {

// A packet with the header type, call class, total and count, then `data`
// bytes counting up from 0 (whatever the header claims).
inline std::vector<std::uint8_t> Packet(std::uint8_t type, std::uint8_t call_class, std::uint16_t total,
                                        std::uint16_t count, std::size_t data) {
  std::vector<std::uint8_t> p(NCP_HEADER_SIZE + data);
  p[0] = type;
  p[1] = call_class;
  plat::PutU16(&p[2], total);
  plat::PutU16(&p[4], count);
  for (std::size_t i = 0; i < data; ++i) p[NCP_HEADER_SIZE + i] = static_cast<std::uint8_t>(i);
  return p;
}

}  // namespace ncp_test
