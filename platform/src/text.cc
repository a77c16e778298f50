/*
 * Compares and rewrites text without keeping any state: a case-blind comparison, a percent
 * encoding that turns a name into a file name and back, and an escape for control characters.
 */
#include "plat/text.h"

#include <strings.h>

#include <cctype>
#include <string>

namespace plat {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string EncodeFileName(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    // A leading dot is encoded, so ".." becomes "%2E." and does not name the parent directory; "%"
    // itself becomes %25, which keeps decoding unambiguous.
    if (std::isalnum(c) || c == ' ' || c == '_' || c == '-' || (c == '.' && !out.empty())) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string DecodeFileName(std::string_view enc) {
  auto nibble = [](char h) -> int {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < enc.size(); ++i) {
    // Anything but % and two upper-case hex digits is copied as it stands: "%2F" gives "/", while
    // "%2f" stays.
    if (enc[i] == '%' && i + 2 < enc.size() && nibble(enc[i + 1]) >= 0 && nibble(enc[i + 2]) >= 0) {
      out += static_cast<char>(nibble(enc[i + 1]) * 16 + nibble(enc[i + 2]));
      i += 2;
    } else {
      out += enc[i];
    }
  }
  return out;
}

std::string EscapeControl(std::string_view text, bool keep_lines) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A carriage return counts only right before a newline: with keep_lines, the last byte of
    // "a\r\nb\r" comes out as \x0D.
    const bool line_end = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if ((c >= 0x20 && c != 0x7F) || (keep_lines && (line_end || c == '\t'))) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace plat
