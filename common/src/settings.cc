/*
 * Reads and writes single values below the settings root in the local-machine hive. Each call
 * builds its path with KeyPath and opens its own key, so a read sees what was stored last. Reads
 * open an existing key and fall back to the caller's default; writes create the key if it is
 * absent.
 */
#include "common/settings.h"

#include <cstring>
#include <vector>

namespace alertcommon {

PathDefaults DefaultsFor(Program program) {
  if (program == Program::kService) {
    // The order is home, log, event log, control.
    return {"C:\\ALERT", "C:\\ALERT\\LOG", "C:\\ALERT", ""};
  }
  // The manager looks for configurations in the root of the current drive.
  return {"", "C:\\ALERT", "C:\\ALERT", ""};
}

// A null and an empty second subkey name the same key.
std::string Settings::KeyPath(const char* subkey, const char* subkey2) const {
  std::string path(kSettingsRoot);
  path += '\\';
  path += subkey ? subkey : "";
  if (subkey2 && *subkey2) {
    path += '\\';
    path += subkey2;
  }
  return path;
}

std::uint32_t Settings::ReadSettingDword(const char* subkey, const char* subkey2,
                                         const char* valueName, std::uint32_t def) const {
  plat::RegKey key;
  if (registry_.OpenKey(plat::Hive::kLocalMachine, KeyPath(subkey, subkey2), plat::KEY_ALL_ACCESS,
                        &key) != plat::kSuccess) {
    return def;
  }
  // The stored type is not examined: four bytes are read as they are.
  unsigned char buf[4] = {};
  // In: the room in buf; a shorter value leaves zeros in the upper bytes. The lowest byte comes
  // first, so 34 12 00 00 gives 0x1234 on a host of either byte order.
  std::uint32_t size = sizeof buf;
  if (key.QueryValue(valueName, nullptr, buf, &size) != plat::kSuccess) return def;
  return static_cast<std::uint32_t>(buf[0]) | static_cast<std::uint32_t>(buf[1]) << 8 |
         static_cast<std::uint32_t>(buf[2]) << 16 | static_cast<std::uint32_t>(buf[3]) << 24;
}

// The two results count differently: a stored value reports its stored size, NUL included, while a
// default reports its characters. "D:\QUEUE" stored gives 9, "C:\ALERT" as default gives 8.
std::size_t Settings::ReadSettingString(const char* subkey, const char* subkey2,
                                        const char* valueName, const char* def, char* buffer,
                                        std::size_t bufferSize) const {
  if (bufferSize == 0) return 0;
  plat::RegKey key;
  if (registry_.OpenKey(plat::Hive::kLocalMachine, KeyPath(subkey, subkey2), plat::KEY_ALL_ACCESS,
                        &key) == plat::kSuccess) {
    std::uint32_t size = static_cast<std::uint32_t>(bufferSize);
    // The query fills a scratch buffer, so a failed one leaves nothing in the caller's buffer
    // before the default goes in.
    std::vector<char> tmp(bufferSize);
    if (key.QueryValue(valueName, nullptr, tmp.data(), &size) == plat::kSuccess) {
      std::memcpy(buffer, tmp.data(), size);
      // A stored value without its NUL is still terminated here.
      if (size < bufferSize) {
        buffer[size] = '\0';
      } else {
        // A value that fills the buffer gives up its last byte, which is its own NUL if it was
        // stored with one.
        buffer[bufferSize - 1] = '\0';
      }
      return size;
    }
  }
  std::size_t len = std::strlen(def ? def : "");
  if (len >= bufferSize) len = bufferSize - 1;
  std::memcpy(buffer, def ? def : "", len);
  buffer[len] = '\0';
  return len;
}

// Returns 1 if the key cannot be opened or created, else the status of the set call.
std::uint32_t Settings::WriteSettingDword(const char* subkey, const char* subkey2,
                                          const char* valueName, std::uint32_t value) const {
  plat::RegKey key;
  if (registry_.CreateKey(plat::Hive::kLocalMachine, KeyPath(subkey, subkey2), kKeyClass,
                          plat::REG_OPTION_NON_VOLATILE, plat::KEY_ALL_ACCESS,
                          &key) != plat::kSuccess) {
    return 1;
  }
  return key.SetDword(valueName, value);
}

std::uint32_t Settings::WriteSettingString(const char* subkey, const char* subkey2,
                                           const char* valueName, const char* text) const {
  plat::RegKey key;
  if (registry_.CreateKey(plat::Hive::kLocalMachine, KeyPath(subkey, subkey2), kKeyClass,
                          plat::REG_OPTION_NON_VOLATILE, plat::KEY_ALL_ACCESS,
                          &key) != plat::kSuccess) {
    return 1;
  }
  return key.SetString(valueName, text ? text : "");
}

std::string Settings::ReadString(const char* subkey, const char* valueName, const char* def,
                                 std::size_t bufferSize) const {
  // bufferSize must be at least 1: the string is built up to a NUL that ReadSettingString does not
  // write into an empty buffer.
  std::vector<char> buf(bufferSize);
  ReadSettingString(subkey, nullptr, valueName, def, buf.data(), buf.size());
  return std::string(buf.data());
}

}  // namespace alertcommon
