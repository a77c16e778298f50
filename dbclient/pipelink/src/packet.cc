/*
 * Converts packet headers to and from their 6 bytes and collects a reply from packets fed in one
 * by one. Feed decodes and checks each packet before copying its data, and the first failure
 * sticks. The reader owns the buffer until Release hands it over; otherwise the destructor frees
 * it.
 */
#include "packet.h"

#include <cstring>

#include "plat/byte_order.h"

namespace pipelink {

void EncodeHeader(const PacketHeader& header, std::uint8_t* out) {
  out[0] = header.type;
  out[1] = header.call_class;
  plat::PutU16(out + 2, header.total);
  plat::PutU16(out + 4, header.count);
}

bool DecodeHeader(const std::uint8_t* data, std::size_t size, PacketHeader* out) {
  if (size < kHeaderSize) return false;
  out->type = data[0];
  out->call_class = data[1];
  out->total = plat::GetU16(data + 2);
  out->count = plat::GetU16(data + 4);
  return true;
}

ReplyReader::~ReplyReader() {
  if (buffer_) n_freeBuf(buffer_);
}

std::uint16_t ReplyReader::Feed(const std::uint8_t* packet, std::size_t size, bool oversized) {
  if (failed_ != NCP_RC_SUCCESS) return failed_;
  auto fail = [this](std::uint16_t rc) {
    failed_ = rc;
    return rc;
  };
  PacketHeader header;
  if (oversized || size > kPacketSize || !DecodeHeader(packet, size, &header))
    return fail(NCP_RC_INTERNAL_ERROR);
  // The type and class bytes of a reply carry nothing the client uses.
  if (header.count > kMaxData || header.count > size - kHeaderSize)
    return fail(NCP_RC_INTERNAL_ERROR);
  if (!buffer_) {
    void* buffer = nullptr;
    if (std::uint16_t rc = n_getBuf(header.total, &buffer); rc != NCP_RC_SUCCESS) return fail(rc);
    buffer_ = static_cast<std::uint8_t*>(buffer);
    total_ = header.total;
  } else if (header.total != total_) {
    return fail(NCP_RC_INTERNAL_ERROR);
  }
  // The sum is taken in more than 16 bits: 64000 received plus 8000 is 72000 and exceeds a total
  // of 65000, where 16 bits would wrap to 6464 and pass.
  if (received_ + header.count > total_) return fail(NCP_RC_INTERNAL_ERROR);
  // Only a packet with count 0 gets this far once the reply is full; one with data already failed
  // the check above.
  if (complete()) return fail(NCP_RC_INTERNAL_ERROR);  // a packet after the end
  std::memcpy(buffer_ + received_, packet + kHeaderSize, header.count);
  received_ += header.count;
  return NCP_RC_SUCCESS;
}

void* ReplyReader::Release(std::uint16_t* length) {
  void* out = buffer_;
  *length = total_;
  // Clearing the pointer keeps the destructor from freeing a buffer the caller now owns.
  buffer_ = nullptr;
  total_ = 0;
  received_ = 0;
  return out;
}

}  // namespace pipelink
