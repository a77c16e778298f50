// Little-endian field access and fixed text fields for the binary records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "plat/byte_order.h"

namespace alertcommon {

using plat::GetI16;
using plat::GetI32;
using plat::GetU16;
using plat::GetU32;
using plat::PutI16;
using plat::PutI32;
using plat::PutU16;
using plat::PutU32;

// The text before the first NUL of `bytes`, or all of it when there is none.
inline std::string_view UpToNul(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\0'));
}

// A fixed text field of N bytes: NUL-terminated and zero-filled when written;
// read up to the first NUL or the field's end, so an unterminated field never
// reads past it.
template <std::size_t N>
struct TextField {
  char bytes[N] = {};

  static constexpr std::size_t kSize = N;

  // Stores at most N-1 characters; the rest of the field is zeroed.
  void Set(std::string_view text) {
    std::memset(bytes, 0, N);
    std::memcpy(bytes, text.data(), text.size() < N - 1 ? text.size() : N - 1);
  }
  std::string Get() const { return std::string(UpToNul(std::string_view(bytes, N))); }
  bool empty() const { return bytes[0] == 0; }
  void Decode(const std::uint8_t* p) { std::memcpy(bytes, p, N); }
  void Encode(std::uint8_t* p) const { std::memcpy(p, bytes, N); }
};

// Raw bytes kept as they are: reserved areas survive a load and save.
template <std::size_t N>
struct RawField {
  std::uint8_t bytes[N] = {};
  static constexpr std::size_t kSize = N;
  void Decode(const std::uint8_t* p) { std::memcpy(bytes, p, N); }
  void Encode(std::uint8_t* p) const { std::memcpy(p, bytes, N); }
};

// A record's fields are listed once, offset by offset, in a template that
// takes the record and one of these two walkers: FieldReader fills the
// record from bytes, FieldWriter lays it out.
//
//   template <typename R, typename IO> void Fields(R& r, IO& io) {
//     io.I32(0, r.count);
//     io.Text(4, r.name);
//   }
struct FieldReader {
  const std::uint8_t* p;
  void U8(std::size_t at, std::uint8_t& v) const { v = p[at]; }
  void I16(std::size_t at, std::int16_t& v) const { v = GetI16(p + at); }
  void I32(std::size_t at, std::int32_t& v) const { v = GetI32(p + at); }
  void Bytes(std::size_t at, std::uint8_t* v, std::size_t n) const { std::memcpy(v, p + at, n); }
  template <typename F>
  void Field(std::size_t at, F& f) const { f.Decode(p + at); }
};

struct FieldWriter {
  std::uint8_t* p;
  void U8(std::size_t at, std::uint8_t v) const { p[at] = v; }
  void I16(std::size_t at, std::int16_t v) const { PutI16(p + at, v); }
  void I32(std::size_t at, std::int32_t v) const { PutI32(p + at, v); }
  void Bytes(std::size_t at, const std::uint8_t* v, std::size_t n) const { std::memcpy(p + at, v, n); }
  template <typename F>
  void Field(std::size_t at, const F& f) const { f.Encode(p + at); }
};

}  // namespace alertcommon
