// Helpers the command-line tools share, so each parses numbers and reads
// secrets the same way.
#pragma once

#include <istream>
#include <string>
#include <string_view>

namespace vxtool {

// True, with *out set, when all of `text` is one whole number in
// [low, high]. `base` as for strtoll: 10 by default, 0 also takes 0x hex
// and leading-0 octal.
bool ParseNumber(std::string_view text, long long low, long long high, long long* out,
                 int base = 10);

// The first line of `in`, without its line end ("\n" or "\r\n"); "" at the
// end of the input.
std::string ReadLine(std::istream& in);

// A secret from the first line of standard input. At a terminal it asks
// "Password: " on standard error and does not echo what is typed.
std::string ReadSecret();

}  // namespace vxtool
