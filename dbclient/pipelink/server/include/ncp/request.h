// The server's half of the NCP packets: one request message rebuilt from the
// packets a client sends, and one reply sent back in packets of at most
// NCP_MAX_DATA data bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/clock.h"
#include "plat/pipe.h"

namespace ncp {

struct Request {
  std::vector<std::uint8_t> data;
  std::uint8_t call_class = 0;
  std::vector<std::size_t> packet_sizes;  // each packet's full size, header included
  // After a read that ended the session: the disconnect or short packet that
  // ended it; empty when the pipe closed or a packet broke the rules.
  std::vector<std::uint8_t> ending;
};

enum class ReadResult {
  kRequest,     // a whole request message is in the Request
  kDisconnect,  // the client sent the disconnect packet
  kClosed,      // the pipe closed (also in the middle of a message)
  kViolation,   // a packet broke the rules: the session cannot go on
  kTimedOut,    // a packet did not come in time
};

// Reads one request message. Every packet is checked against the first: at
// most NCP_PACKET_SIZE bytes, a count within the packet and NCP_MAX_DATA,
// the same total, and no more data than the total. A violation leaves the
// rest of the stream unread, so the caller ends the session.
ReadResult ReadRequest(plat::Pipe& pipe, Request* out);
// As above, with time-outs on `clock`: the first packet must come within
// `first_ms`, each further one within `next_ms` of the one before (0: no
// limit), else kTimedOut. A client that stops in the middle of a message
// cannot hold the session's worker for ever.
ReadResult ReadRequest(plat::Pipe& pipe, Request* out, plat::Clock& clock, std::uint32_t first_ms,
                       std::uint32_t next_ms);

// Sends `data` (at most 65535 bytes) as one reply message with the client's
// call class; an empty reply goes as one packet without data.
bool WriteReply(plat::Pipe& pipe, const std::uint8_t* data, std::size_t size,
                std::uint8_t call_class);

// Whether a message is an echo exchange (s_ping) rather than a request. A
// request in either layout starts with a non-zero entry count or stream
// length; an echo message starts with four zero bytes and is all zeros
// when shorter.
bool IsEcho(const std::vector<std::uint8_t>& message);

}  // namespace ncp
