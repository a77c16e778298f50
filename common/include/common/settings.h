// Machine-wide settings of the alert programs, kept in the registry under
// SOFTWARE\Tamberly\ALERT\CurrentVersion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plat/registry.h"

namespace alertcommon {

inline constexpr std::string_view kSettingsRoot = "SOFTWARE\\Tamberly\\ALERT\\CurrentVersion";
inline constexpr std::string_view kKeyClass = "TBIData";

inline constexpr const char* kPathSubkey = "Path";
inline constexpr const char* kUserSubkey = "User";

inline constexpr const char* kHomeValue = "Home";
inline constexpr const char* kLogValue = "LOG";
inline constexpr const char* kEventLogValue = "EVENTLOG";
inline constexpr const char* kControlValue = "CONTROL";
inline constexpr const char* kTotalTimeOutValue = "TotalTimeOut";
inline constexpr const char* kTimeOutMultiValue = "TimeOutMulti";
inline constexpr const char* kCompanyValue = "Company";
inline constexpr const char* kLocationValue = "Location";

inline constexpr std::uint32_t kDefaultTotalTimeOut = 6000;
inline constexpr std::uint32_t kDefaultTimeOutMulti = 30;

// Buffer sizes the programs read their values into; a longer value cannot be
// read and the default is used instead.
inline constexpr std::size_t kDirBufferSize = 256;      // Home, EVENTLOG
inline constexpr std::size_t kLogDirBufferSize = 128;   // LOG, EVENTLOG with a file name appended
inline constexpr std::size_t kUserBufferSize = 128;     // Company, Location

// The two programs differ in their defaults for Home and LOG.
enum class Program { kService, kManager };

struct PathDefaults {
  const char* home;
  const char* log;
  const char* event_log;
  const char* control;
};

PathDefaults DefaultsFor(Program program);

// The four settings operations. The key path is kSettingsRoot + "\" + subkey,
// plus "\" + subkey2 when that is given and not empty.
class Settings {
 public:
  explicit Settings(const plat::Registry& registry) : registry_(registry) {}

  // The value, or `def` when the key or value cannot be read.
  std::uint32_t ReadSettingDword(const char* subkey, const char* subkey2, const char* valueName,
                                 std::uint32_t def) const;

  // Fills `buffer` (capacity `bufferSize`) and returns the bytes stored with
  // the terminating NUL; on any failure, a value longer than the buffer
  // included, copies `def` (cut to fit) and returns its length in characters.
  std::size_t ReadSettingString(const char* subkey, const char* subkey2, const char* valueName,
                                const char* def, char* buffer, std::size_t bufferSize) const;

  // Creates the key when missing (class "TBIData", non-volatile). 0 on
  // success; 1 when the key cannot be created or opened; else the error of
  // setting the value.
  std::uint32_t WriteSettingDword(const char* subkey, const char* subkey2, const char* valueName,
                                  std::uint32_t value) const;
  std::uint32_t WriteSettingString(const char* subkey, const char* subkey2, const char* valueName,
                                   const char* text) const;

  // ReadSettingString into a buffer of `bufferSize`, as a std::string.
  std::string ReadString(const char* subkey, const char* valueName, const char* def,
                         std::size_t bufferSize) const;

 private:
  std::string KeyPath(const char* subkey, const char* subkey2) const;
  const plat::Registry& registry_;
};

}  // namespace alertcommon
