/*
 * Packs frames and payloads into bytes and moves them over a stream socket. WriteFrame sends
 * header and payload from one buffer; ReadFrame reads the fixed-size header, checks it, and only
 * then makes room for the payload. Both loop over partial transfers and, given a watch descriptor,
 * give up when that one hangs up. PayloadWriter and PayloadReader mirror each other field by
 * field, so both sides must use the same order.
 */
#include "module_wire.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "plat/byte_order.h"

namespace quorbis::emwire {
namespace {

constexpr std::size_t kKindAt = 0, kFlagsAt = 1, kFunctionAt = 2, kStatusAt = 4, kReservedAt = 6,
                      kLengthAt = 8;
static_assert(kLengthAt + 4 == kHeaderSize, "the header ends with the payload length");
// 65535 + 2 * 4096 = 73727, well under the 131072 of kMaxPayload.
static_assert(kMaxPayload > 0xFFFF + 2 * kMaxText, "a whole message and its texts fit a payload");
static_assert(kMaxDatabases <= 0xFF, "the database count travels in a byte");

bool KnownKind(std::uint8_t kind) {
  switch (static_cast<FrameKind>(kind)) {
    case FrameKind::kLoad:
    case FrameKind::kAttach:
    case FrameKind::kCall:
    case FrameKind::kCheckAnswer:
    case FrameKind::kLoaded:
    case FrameKind::kAttached:
    case FrameKind::kReply:
    case FrameKind::kCheck:
      return true;
  }
  return false;
}

// Data waiting on the watch is not a hang-up: only POLLRDHUP is asked for, and poll reports the
// other three unasked.
bool WatchGone(const pollfd& p) { return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0; }

// Waits until `fd` is ready for `events`, or `watch` hangs up.
IoResult Wait(int fd, short events, int watch) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {watch, POLLRDHUP, 0}};
    int n = poll(p, watch >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoResult::kError;
    }
    // Tested before `fd`, so a hang-up wins even when the socket is ready too.
    if (watch >= 0 && WatchGone(p[1])) return IoResult::kWatchGone;
    if (p[0].revents & POLLNVAL) return IoResult::kError;
    // POLLHUP or POLLERR on `fd` also counts as ready; the recv or send that follows then reports
    // what happened.
    if (p[0].revents) return IoResult::kOk;
  }
}

// Without a watch a read simply blocks. With one it waits on both, first
// unless the bytes are `likely_ready` (a payload behind its header).
IoResult ReadFull(int fd, std::uint8_t* data, std::size_t size, int watch, bool likely_ready) {
  // A size of 0 returns kOk without touching the socket, which is how a frame with no payload is
  // read.
  std::size_t got = 0;
  bool wait = watch >= 0 && !likely_ready;
  while (got < size) {
    if (wait)
      if (IoResult r = Wait(fd, POLLIN, watch); r != IoResult::kOk) return r;
    // With a watch the recv must not block, or a hang-up of the watch would go unnoticed.
    ssize_t n = recv(fd, data + got, size - got, watch >= 0 ? MSG_DONTWAIT : 0);
    if (n == 0) return IoResult::kClosed;
    // From the second round on, a watched read polls first. An EAGAIN after a likely_ready try
    // therefore leads to Wait and not to a busy loop.
    wait = watch >= 0;
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return errno == ECONNRESET ? IoResult::kClosed : IoResult::kError;
  }
  return IoResult::kOk;
}

// A send seldom has to wait: it tries first.
IoResult WriteFull(int fd, const std::uint8_t* data, std::size_t size, int watch) {
  std::size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL turns a closed peer into EPIPE, where SIGPIPE would by default end the process.
    ssize_t n = send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return errno == EPIPE || errno == ECONNRESET ? IoResult::kClosed : IoResult::kError;
    // Reached when the socket buffer is full. Even without a watch the wait happens here, in poll,
    // since the send itself never blocks.
    if (IoResult r = Wait(fd, POLLOUT, watch); r != IoResult::kOk) return r;
  }
  return IoResult::kOk;
}

}  // namespace

// The payload itself is not written, only its size: 300 bytes give 2C 01 00 00 at offset 8.
void EncodeHeader(const Frame& frame, std::uint8_t out[kHeaderSize]) {
  out[kKindAt] = static_cast<std::uint8_t>(frame.kind);
  out[kFlagsAt] = frame.flags;
  plat::PutU16(out + kFunctionAt, frame.function);
  plat::PutI16(out + kStatusAt, frame.status);
  plat::PutU16(out + kReservedAt, 0);
  plat::PutU32(out + kLengthAt, static_cast<std::uint32_t>(frame.payload.size()));
}

bool DecodeHeader(const std::uint8_t in[kHeaderSize], Frame* frame, std::uint32_t* length) {
  if (!KnownKind(in[kKindAt]) || (in[kFlagsAt] & ~kFlagNoValues) != 0 || plat::GetU16(in + kReservedAt) != 0)
    return false;
  *length = plat::GetU32(in + kLengthAt);
  // This bound is what limits the resize in ReadFrame, so a header cannot make it allocate more
  // than 128 KiB. `*frame` is not touched before all checks have passed.
  if (*length > kMaxPayload) return false;
  frame->kind = static_cast<FrameKind>(in[kKindAt]);
  frame->flags = in[kFlagsAt];
  frame->function = plat::GetU16(in + kFunctionAt);
  frame->status = plat::GetI16(in + kStatusAt);
  return true;
}

void PayloadWriter::U16(std::uint16_t v) {
  std::uint8_t b[2];
  plat::PutU16(b, v);
  Bytes(b, sizeof b);
}

void PayloadWriter::Text(const std::string& text) {
  // A text of 5000 bytes travels as length 4096 and its first 4096 bytes, so the reader's own
  // limit accepts it.
  std::size_t n = text.size() < kMaxText ? text.size() : kMaxText;
  U16(static_cast<std::uint16_t>(n));
  Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), n);
}

bool PayloadReader::Take(std::size_t n) {
  // `at_` never exceeds `size_`, so the subtraction cannot wrap, whereas `at_ + n` could. With 10
  // bytes and `at_` at 8, two more can be taken but not three. One failure makes all later reads
  // fail, so a caller may check once at the end.
  if (!ok_ || n > size_ - at_) return ok_ = false;
  return true;
}

bool PayloadReader::U8(std::uint8_t* v) {
  if (!Take(1)) return false;
  *v = data_[at_++];
  return true;
}

bool PayloadReader::U16(std::uint16_t* v) {
  if (!Take(2)) return false;
  *v = plat::GetU16(data_ + at_);
  at_ += 2;
  return true;
}

bool PayloadReader::I16(std::int16_t* v) {
  std::uint16_t u = 0;
  if (!U16(&u)) return false;
  *v = static_cast<std::int16_t>(u);
  return true;
}

bool PayloadReader::Text(std::string* text) {
  std::uint16_t n = 0;
  if (!U16(&n)) return false;
  if (n > kMaxText || !Take(n)) return ok_ = false;
  text->assign(reinterpret_cast<const char*>(data_ + at_), n);
  at_ += n;
  return true;
}

void PutDatabases(const OpenDatabases& databases, PayloadWriter& out) {
  // Databases past the 255th are left out, which keeps the count byte true to what follows.
  std::size_t n = databases.size() < kMaxDatabases ? databases.size() : kMaxDatabases;
  out.U8(static_cast<std::uint8_t>(n));
  for (auto it = databases.begin(); n > 0; ++it, --n) {
    out.U16(it->first);
    out.Text(it->second);
  }
}

// On failure the map keeps the entries read before the bad one. A number sent twice ends up with
// its last name.
bool TakeDatabases(PayloadReader& in, OpenDatabases* databases) {
  databases->clear();
  std::uint8_t n = 0;
  if (!in.U8(&n)) return false;
  for (std::uint8_t i = 0; i < n; ++i) {
    std::uint16_t number = 0;
    std::string name;
    if (!in.U16(&number) || !in.Text(&name)) return false;
    (*databases)[number] = std::move(name);
  }
  return true;
}

IoResult WriteFrame(int fd, const Frame& frame, int watch) {
  if (frame.payload.size() > kMaxPayload) return IoResult::kMalformed;
  // One buffer, one send.
  std::vector<std::uint8_t> bytes(kHeaderSize + frame.payload.size());
  EncodeHeader(frame, bytes.data());
  std::copy(frame.payload.begin(), frame.payload.end(), bytes.begin() + kHeaderSize);
  return WriteFull(fd, bytes.data(), bytes.size(), watch);
}

IoResult ReadFrame(int fd, Frame* frame, int watch) {
  std::uint8_t header[kHeaderSize];
  // An end of stream before or within the header is returned as kClosed.
  if (IoResult r = ReadFull(fd, header, sizeof header, watch, false); r != IoResult::kOk) return r;
  std::uint32_t length = 0;
  if (!DecodeHeader(header, frame, &length)) return IoResult::kMalformed;
  frame->payload.resize(length);
  IoResult r = ReadFull(fd, frame->payload.data(), length, watch, true);
  // A frame cut short is as bad as a malformed one.
  return r == IoResult::kClosed ? IoResult::kMalformed : r;
}

}  // namespace quorbis::emwire
