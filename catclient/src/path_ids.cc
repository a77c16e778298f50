// Combined path identifiers: the full path of a catalog item as the string
// dictionary holds it, built from the host, path and name pieces.
#include <cstdint>
#include <cstring>

#include "catclient.h"
#include "context.h"

namespace {

constexpr std::size_t kPathBuffer = 512;

std::uint32_t EntryField(const void* entry, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, static_cast<const std::uint8_t*>(entry) + offset, sizeof value);
  return value;  // little-endian, like the entry
}

// What follows the path of a session of `type`: Macintosh volumes take
// ":", Unix ones "/", the rest "\".
char SessionSeparator(std::uint8_t type) {
  if (type == 23) return ':';
  if (type == 24) return '/';
  return '\\';
}

// `text` (`length` characters) with `separator` after it, or false when the
// buffer has no room for the separator and a NUL.
bool AppendSeparator(char* text, std::size_t* length, char separator) {
  if (*length + 2 > kPathBuffer) return false;
  text[(*length)++] = separator;
  text[*length] = '\0';
  return true;
}

}  // namespace

extern "C" {

uint32_t VXDBGetCombinedPathID(uint32_t string_db, uint32_t name_db, const void* entry) {
  if (!catclient::Usable()) return 0;
  if (!entry) return 0;
  char text[kPathBuffer] = "";
  VXDBGetString(string_db, EntryField(entry, 4), text, kPathBuffer);
  std::size_t length = std::strlen(text);
  std::uint8_t type = static_cast<const std::uint8_t*>(entry)[1];
  if (length == 0 || !AppendSeparator(text, &length, SessionSeparator(type))) return 0;
  std::uint32_t name = EntryField(entry, 8);
  if (name == 0) name = EntryField(entry, 12);
  VXDBGetName(name_db, name, text + length, static_cast<uint16_t>(kPathBuffer - length));
  return VXDBGetStringIDOnly(string_db, text);
}

uint32_t VXDBCombineHostIDPathID(uint32_t string_db, uint32_t host_id, uint32_t path_id) {
  if (!catclient::Usable()) return 0;
  char text[kPathBuffer] = "";
  VXDBGetString(string_db, host_id, text, kPathBuffer);
  std::size_t length = std::strlen(text);
  bool unc = text[0] == '\\' && text[1] == '\\';
  if (length == 0 || !AppendSeparator(text, &length, unc ? '\\' : '/')) return 0;
  VXDBGetString(string_db, path_id, text + length, static_cast<uint16_t>(kPathBuffer - length));
  return VXDBGetStringIDOnly(string_db, text);
}

}  // extern "C"
