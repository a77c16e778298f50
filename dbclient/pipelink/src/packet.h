// The packet format of the NCP transport and the reader that rebuilds a
// reply from its packets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipelink.h"

namespace pipelink {

inline constexpr std::size_t kHeaderSize = NCP_HEADER_SIZE;
inline constexpr std::size_t kMaxData = NCP_MAX_DATA;
inline constexpr std::size_t kPacketSize = NCP_PACKET_SIZE;
inline constexpr std::size_t kMaxMessage = NCP_MAX_MESSAGE;

struct PacketHeader {
  std::uint8_t type = NCP_PKT_DATA;
  std::uint8_t call_class = NCP_CLASS_NORMAL;
  std::uint16_t total = 0;  // length of the whole message
  std::uint16_t count = 0;  // data bytes in this packet
};

static_assert(kHeaderSize == 1 + 1 + 2 + 2, "type, class, total, count");
static_assert(kPacketSize == kHeaderSize + kMaxData, "the transfer buffer holds one packet");
static_assert(kMaxMessage <= UINT16_MAX, "totals travel in 16 bits");

// Writes the 6 header bytes, little-endian.
void EncodeHeader(const PacketHeader& header, std::uint8_t* out);
// Reads the 6 header bytes; false when fewer than 6 are given.
bool DecodeHeader(const std::uint8_t* data, std::size_t size, PacketHeader* out);

// Rebuilds one reply from the packets read for it, checking each against
// the first: the reply buffer (n_getBuf) is sized by the first packet's
// total, and no packet may write past it.
class ReplyReader {
 public:
  ReplyReader() = default;
  ~ReplyReader();
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  // Takes one packet as it was read: `size` bytes at `packet`, and
  // `oversized` when the pipe message was longer than kPacketSize. Returns
  // NCP_RC_SUCCESS while the reply is in order (see complete()); otherwise
  // the code that ends the transaction: NCP_RC_INVALID_MSG_SIZE for a total
  // of 0 or above kMaxMessage, NCP_RC_INTERNAL_ERROR for a packet that is
  // oversized, shorter than its header or its count, carries more than
  // kMaxData, changes the total or goes past it. After a failure every
  // further Feed fails the same way.
  std::uint16_t Feed(const std::uint8_t* packet, std::size_t size, bool oversized);

  bool complete() const { return buffer_ && received_ == total_; }
  // The total the first packet announced, 0 before it.
  std::uint16_t total() const { return total_; }

  // Hands the finished reply over; the caller frees it with n_freeBuf.
  void* Release(std::uint16_t* length);

 private:
  std::uint8_t* buffer_ = nullptr;
  std::uint16_t total_ = 0;
  std::uint32_t received_ = 0;
  std::uint16_t failed_ = NCP_RC_SUCCESS;
};

}  // namespace pipelink
