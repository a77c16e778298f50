// Little-endian field access and fixed text fields for the binary records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace alertcommon {

inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::int16_t GetI16(const std::uint8_t* p) { return static_cast<std::int16_t>(GetU16(p)); }
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t GetI32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetU32(p)); }

inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutI16(std::uint8_t* p, std::int16_t v) { PutU16(p, static_cast<std::uint16_t>(v)); }
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutI32(std::uint8_t* p, std::int32_t v) { PutU32(p, static_cast<std::uint32_t>(v)); }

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
