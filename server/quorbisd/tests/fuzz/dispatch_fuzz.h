// Fuzz target of the server's request dispatch: one request of module 0 or
// module 1, any function number, arguments of random types and values, from
// a logged-in administrator or an ordinary user, answered by the server as a
// client connection's worker answers it.
//
// An input is read as:
//   byte 0   bit 0: module 1 (else module 0); bit 1: the caller's remote
//            session id follows the arguments; bit 2: an ordinary user asks
//            (else an administrator)
//   byte 1   the function number
//   then up to kMaxArguments arguments, each a form byte and its data:
//     form % 14 picks the kind: 0 char, 1 double, 2 float, 3 int, 4 long,
//       5 short, 6 byte block, 7 unsigned char, 8 unsigned int,
//       9 unsigned long, 10 unsigned short, 11 structure, 12 string,
//       13 a null block or string;
//     bit 0x80 makes a scalar an array and a structure an array of them;
//     bit 0x40 takes a 16-bit length (else an 8-bit one);
//     scalars take their width of bytes; the other kinds a length, then
//     that many bytes (zeros where the input ends); a 32-bit integer
//     0x7FFFnnnn stands for database nnnn of the caller's session (a
//     database handle holds the remote session id).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorbis_fuzz {

// Prepares the server on the process's root (VAULTRIX_ROOT) once, then
// answers the request the input describes.
void DispatchOne(const std::uint8_t* data, std::size_t size);

// One argument for a seed: its form byte and data.
struct SeedArg {
  std::uint8_t form;
  std::vector<std::uint8_t> data;
};
// The input that DispatchOne reads as that request (for seeds and tests).
std::vector<std::uint8_t> MakeInput(bool module1, std::uint8_t function, const std::vector<SeedArg>& args,
                                    bool session_id = true, bool ordinary_user = false);
SeedArg SeedText(const std::string& text);
SeedArg SeedShort(std::int16_t value);
SeedArg SeedLong(std::uint32_t value);
SeedArg SeedBlock(const std::vector<std::uint8_t>& bytes);
SeedArg SeedChar(std::uint8_t value);

}  // namespace quorbis_fuzz
