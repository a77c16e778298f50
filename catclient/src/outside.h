// The backup product's libraries this one calls: the logging library
// ("VXLOG.DLL") and the tool library ("TBTOOL.DLL"), loaded by name on first
// use and called by ordinal. A library that cannot be loaded makes its calls
// do nothing (settings read as their defaults).
#pragma once

#include <cstdint>
#include <string>

namespace catclient {

// VXLOG ordinal 212 with the local computer name, 0, 0, `code`, `module`
// and `text`.
void LogEvent(unsigned code, const std::string& module, const std::string& text);
// TBTool ordinals 401 and 403.
std::uint32_t ReadSettingDword(const char* computer, const char* section, const char* key,
                               std::uint32_t default_value);
void WriteSettingDword(const char* computer, const char* section, const char* key,
                       std::uint32_t value);
// TBTool ordinal 601, then the decimal number when the buffer stayed empty.
char* VXDBGetLastErrorTextFor(std::uint32_t error, char* buffer, std::uint32_t size);

}  // namespace catclient
