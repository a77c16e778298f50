/*
 * Parses bounded integers and reads one line or a secret from the input. ReadSecret takes its line
 * through ReadLine, so typed and piped secrets lose their line end alike.
 */
#include "tool_support.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace vxtool {

bool ParseNumber(std::string_view text, long long low, long long high, long long* out, int base) {
  if (text.empty()) return false;
  const std::string copy(text);  // strtoll needs the terminating NUL
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(copy.c_str(), &end, base);
  // Without digits strtoll leaves end at the start, so "abc" fails here on its a, as "12x" does on
  // its x.
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

std::string ReadLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string ReadSecret() {
  const bool tty = isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (tty) {
    std::fprintf(stderr, "Password: ");
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops input typed before the prompt, so it cannot become part of the secret.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string secret = ReadLine(std::cin);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");  // the Enter that was not echoed
  }
  return secret;
}

}  // namespace vxtool
