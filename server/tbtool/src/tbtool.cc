// The tool library: settings in the platform's registry, error texts from
// the platform.
#include "tbtool.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "plat/error_text.h"
#include "plat/platform.h"
#include "plat/sysinfo.h"

namespace {

// Only this computer's settings are reachable: no computer name, or ours
// (compared without case, as computer names are).
bool IsThisComputer(const char* computer) {
  if (!computer || !*computer) return true;
  return strcasecmp(computer, plat::ComputerName().c_str()) == 0;
}

// A null or empty section gives the base key itself. A section such as "Client" gives
// SOFTWARE\Tamberly\Vaultrix\CurrentVersion\Client.
std::string SectionKey(const char* section) {
  std::string key = TBTOOL_SETTINGS_KEY;
  if (section && *section) key += std::string("\\") + section;
  return key;
}

}  // namespace

extern "C" {

// Each failure ends in default_value: a null key, another computer, a section that does not open,
// a value that cannot be read. The caller therefore cannot tell a missing setting from one stored
// with the same number as the default.
uint32_t TbToolReadDword(const char* computer, const char* section, const char*, const char* key,
                         uint32_t default_value) {
  if (!key || !IsThisComputer(computer)) return default_value;
  plat::RegKey settings;
  if (plat::Platform::Default().registry().OpenKey(plat::Hive::kLocalMachine, SectionKey(section),
                                                   plat::KEY_READ, &settings) != plat::kSuccess) {
    return default_value;
  }
  uint32_t value = 0;
  return settings.QueryDword(key, &value) == plat::kSuccess ? value : default_value;
}

uint32_t TbToolWriteDword(const char* computer, const char* section, const char*, const char* key,
                          uint32_t value) {
  if (!key) return plat::kErrInvalidParameter;
  if (!IsThisComputer(computer)) return plat::kErrBadNetPath;
  plat::RegKey settings;
  // The key is created rather than opened, so the first write to a section does not depend on an
  // earlier one having made it.
  plat::Status st = plat::Platform::Default().registry().CreateKey(
      plat::Hive::kLocalMachine, SectionKey(section), "", 0, plat::KEY_ALL_ACCESS, &settings, nullptr);
  if (st != plat::kSuccess) return st;
  return settings.SetDword(key, value);
}

void TbToolErrorText(uint32_t error, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  std::string text = plat::ErrorText(error);
  // size is at least 1 here, so size - 1 cannot wrap around. With size 8 and a text of 20 bytes, n
  // is 7 and the NUL goes to buffer[7]. The cut counts bytes, not characters.
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// The strings have to match the extern "C" names above letter for letter, because a caller looks
// the symbol up by the returned name.
const char* TbToolProcName(int ordinal) {
  switch (ordinal) {
    case TBTOOL_ORDINAL_READ_DWORD: return "TbToolReadDword";
    case TBTOOL_ORDINAL_WRITE_DWORD: return "TbToolWriteDword";
    case TBTOOL_ORDINAL_ERROR_TEXT: return "TbToolErrorText";
    default: return nullptr;
  }
}

}  // extern "C"
