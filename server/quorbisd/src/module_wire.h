// The messages between the server and a module host process
// (quorbis-emhost), over a stream socket pair: each one a 12-byte frame
// header and a payload of at most kMaxPayload bytes.
//
//   offset 0  u8   kind (FrameKind)
//          1  u8   flags (kFlag...)
//          2  u16  function number (kCall)
//          4  i16  status (kLoaded, kAttached, kReply, kCheckAnswer)
//          6  u16  reserved, 0
//          8  u32  payload length
//
// All numbers little-endian. A text travels as a u16 length and its bytes
// (no NUL). A frame with an unknown kind, reserved bits set or a payload
// over the bound is malformed, and the side that gets it ends the exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module.h"

namespace quorbis::emwire {

enum class FrameKind : std::uint8_t {
  // Server to host.
  kLoad = 1,         // payload: text library path
  kAttach = 2,       // payload: i16 remote session, u16 sys type, text user, text db dir, text schema dir
  kCall = 3,         // payload: database table, then the request values (EncodeValues)
  kCheckAnswer = 4,  // status: check_open's answer
  // Host to server.
  kLoaded = 16,      // status 0, or 1 with a text why it does not load
  kAttached = 17,    // status 0, or -1: the module refused the session
  kReply = 18,       // status: the function status; payload: the result values
  kCheck = 19,       // payload: text database name; answered by kCheckAnswer
};

// kReply: the module's results could not be encoded; none travel.
inline constexpr std::uint8_t kFlagNoValues = 0x01;

inline constexpr std::size_t kHeaderSize = 12;
// A request or reply message is at most 65535 bytes; the rest is for the
// database table and texts.
inline constexpr std::uint32_t kMaxPayload = 128 * 1024;
inline constexpr std::size_t kMaxText = 4096;
// Module 1 opens at most this many databases per session.
inline constexpr std::size_t kMaxDatabases = 255;

struct Frame {
  FrameKind kind = FrameKind::kLoad;
  std::uint8_t flags = 0;
  std::uint16_t function = 0;
  std::int16_t status = 0;
  std::vector<std::uint8_t> payload;
};

void EncodeHeader(const Frame& frame, std::uint8_t out[kHeaderSize]);
// False for a malformed header; `*length` is the payload length to read.
bool DecodeHeader(const std::uint8_t in[kHeaderSize], Frame* frame, std::uint32_t* length);

// Builds a payload.
class PayloadWriter {
 public:
  explicit PayloadWriter(std::vector<std::uint8_t>* out) : out_(*out) {}
  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v);
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  // Texts longer than kMaxText are cut there.
  void Text(const std::string& text);
  void Bytes(const std::uint8_t* data, std::size_t size) { out_.insert(out_.end(), data, data + size); }

 private:
  std::vector<std::uint8_t>& out_;
};

// Reads a payload; every read past its end, or of a text over kMaxText,
// fails and leaves the reader failed.
class PayloadReader {
 public:
  explicit PayloadReader(const std::vector<std::uint8_t>& in) : data_(in.data()), size_(in.size()) {}
  bool U8(std::uint8_t* v);
  bool U16(std::uint16_t* v);
  bool I16(std::int16_t* v);
  bool Text(std::string* text);
  // The bytes not read yet.
  const std::uint8_t* rest() const { return data_ + at_; }
  std::size_t left() const { return ok_ ? size_ - at_ : 0; }
  bool ok() const { return ok_; }
  bool AtEnd() const { return ok_ && at_ == size_; }

 private:
  bool Take(std::size_t n);
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The session's open databases: u8 count, then for each a u16 database
// number and a text name.
void PutDatabases(const OpenDatabases& databases, PayloadWriter& out);
bool TakeDatabases(PayloadReader& in, OpenDatabases* databases);

// Frame I/O on a stream socket. `watch` (-1: none) is a descriptor whose
// hang-up ends the wait: the client connection the exchange is for.
enum class IoResult : std::uint8_t { kOk, kClosed, kMalformed, kWatchGone, kError };
IoResult WriteFrame(int fd, const Frame& frame, int watch = -1);
IoResult ReadFrame(int fd, Frame* frame, int watch = -1);

}  // namespace quorbis::emwire
