#include "reply_chunks.h"

#include <cstring>
#include <vector>

#include "plat/byte_order.h"
#include "packet.h"
#include "pipelink.h"

namespace ncp_fuzz {

std::uint16_t FeedChunks(const std::uint8_t* data, std::size_t size) {
  pipelink::ReplyReader reader;
  // A buffer of exactly one packet, so reading past it trips the sanitizers.
  std::vector<std::uint8_t> packet(pipelink::kPacketSize);
  std::size_t pos = 0;
  while (pos + 2 <= size) {
    std::size_t len = plat::GetU16(data + pos);
    pos += 2;
    std::size_t avail = size - pos < len ? size - pos : len;
    bool oversized = len > pipelink::kPacketSize;
    std::size_t seen = oversized ? pipelink::kPacketSize : avail;
    if (seen > avail) seen = avail;
    std::memcpy(packet.data(), data + pos, seen);
    pos += avail;
    std::uint16_t rc = reader.Feed(packet.data(), seen, oversized);
    if (rc != NCP_RC_SUCCESS) return rc;
    if (reader.complete()) {
      std::uint16_t length = 0;
      void* reply = reader.Release(&length);
      // Touch every byte: the buffer must hold the whole announced reply.
      std::uint8_t sum = 0;
      for (std::uint16_t i = 0; i < length; ++i) sum ^= static_cast<std::uint8_t*>(reply)[i];
      asm volatile("" : : "r"(sum));
      n_freeBuf(reply);
      return NCP_RC_SUCCESS;
    }
  }
  return NCP_RC_DATA_INCOMPLETE;
}

}  // namespace ncp_fuzz
