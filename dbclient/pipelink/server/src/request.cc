/*
 * Rebuilds a client's request from its packets, splits a reply into packets, and tells echo
 * messages from requests. Both directions use the same 6-byte header: type, call class, 16-bit
 * message total, 16-bit data count. The functions keep no state between calls, so a message's
 * progress lives in the caller's Request or in locals.
 */
#include "ncp/request.h"

#include <algorithm>
#include <cstring>

#include "pipelink.h"
#include "plat/byte_order.h"

namespace ncp {
namespace {

constexpr std::size_t kHeader = NCP_HEADER_SIZE;
constexpr std::size_t kMaxData = NCP_MAX_DATA;
constexpr std::size_t kPacket = NCP_PACKET_SIZE;
constexpr std::size_t kMaxReply = 0xFFFF;  // the total travels in 16 bits
constexpr std::size_t kEchoLead = 4;

static_assert(kPacket == kHeader + kMaxData, "a packet is its header and at most kMaxData bytes");

}  // namespace

ReadResult ReadRequest(plat::Pipe& pipe, Request* out) { return ReadRequest(pipe, out, plat::Clock::Default(), 0, 0); }

ReadResult ReadRequest(plat::Pipe& pipe, Request* out, plat::Clock& clock, std::uint32_t first_ms,
                       std::uint32_t next_ms) {
  // The vectors are emptied so a Request can be reused; call_class keeps its old value until a
  // first packet passes the checks.
  out->data.clear();
  out->packet_sizes.clear();
  out->ending.clear();
  std::uint8_t packet[kPacket];
  std::size_t total = 0;
  bool first = true;
  for (;;) {
    std::size_t done = 0;
    if (std::uint32_t wait = first ? first_ms : next_ms; wait != 0) {
      plat::Status ready = pipe.WaitForMessage(clock, wait);
      if (ready == plat::kErrSemTimeout) return ReadResult::kTimedOut;
      if (ready != plat::kSuccess) return ReadResult::kClosed;
    }
    plat::Status s = pipe.Read(packet, sizeof packet, &done);
    if (s == plat::kErrMoreData) return ReadResult::kViolation;  // longer than any packet
    if (s != plat::kSuccess) return ReadResult::kClosed;
    if (done < kHeader) {
      out->ending.assign(packet, packet + done);
      return ReadResult::kViolation;
    }
    if (packet[0] == NCP_PKT_DISCONNECT) {
      out->ending.assign(packet, packet + done);
      return ReadResult::kDisconnect;
    }
    std::size_t this_total = plat::GetU16(packet + 2);
    std::size_t count = plat::GetU16(packet + 4);
    // The short-packet check above keeps done - kHeader from wrapping. Bytes beyond count are
    // tolerated and not copied.
    if (count > kMaxData || count > done - kHeader) return ReadResult::kViolation;
    if (first) {
      total = this_total;
      out->call_class = packet[1];
      out->data.reserve(total);
      first = false;
    } else if (this_total != total) {
      return ReadResult::kViolation;
    }
    // With a total of 10 and 8 bytes collected, a count of 3 makes 11 and is refused before
    // anything is appended.
    if (out->data.size() + count > total) return ReadResult::kViolation;
    out->packet_sizes.push_back(done);
    out->data.insert(out->data.end(), packet + kHeader, packet + kHeader + count);
    // A total of 0 is complete after its first packet, giving an empty request.
    if (out->data.size() == total) return ReadResult::kRequest;
  }
}

bool WriteReply(plat::Pipe& pipe, const std::uint8_t* data, std::size_t size,
                std::uint8_t call_class) {
  // The cast to 16 bits below would turn 65536 into a total of 0.
  if (size > kMaxReply) return false;
  std::uint8_t packet[kPacket];
  std::size_t sent = 0;
  // The body runs before the test, so an empty reply still sends one header; data may then be
  // null, as nothing is copied.
  do {
    std::size_t count = std::min(size - sent, kMaxData);
    packet[0] = NCP_PKT_DATA;
    packet[1] = call_class;
    plat::PutU16(packet + 2, static_cast<std::uint16_t>(size));
    plat::PutU16(packet + 4, static_cast<std::uint16_t>(count));
    if (count) std::memcpy(packet + kHeader, data + sent, count);
    if (pipe.Write(packet, kHeader + count) != plat::kSuccess) return false;
    sent += count;
  } while (sent < size);
  return true;
}

bool IsEcho(const std::vector<std::uint8_t>& message) {
  // all_of is true for an empty range, so without this an empty message would count as an echo.
  if (message.empty()) return false;
  // Only the first four bytes decide: {0,0} and {0,0,0,0,7} are echoes, {0,0,1,0} is not.
  std::size_t lead = std::min(message.size(), kEchoLead);
  return std::all_of(message.begin(), message.begin() + lead, [](std::uint8_t b) { return b == 0; });
}

}  // namespace ncp
