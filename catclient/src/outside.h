// The backup product's libraries this one calls: the logging library
// ("VXLOG.DLL"), the tool library ("TBTOOL.DLL") and the core library with
// the job queue ("VXCORE.DLL"), loaded by name on first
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
// VXCORE's job queue (ordinals 305, 159, 157, 158, 143, 500). Without the
// library every call fails with 127 (procedure not found) and does nothing.
std::uint32_t OpenJobQueue(const char* computer, std::uint32_t* queue);
std::uint32_t NextJob(const char* computer, std::uint32_t queue, std::uint32_t* cursor,
                      std::uint8_t* entry);
std::uint32_t ListJobs(const char* computer, std::uint32_t queue, std::uint8_t* buffer,
                       std::uint32_t size, std::uint32_t* count, const std::uint8_t* request);
std::uint32_t JobState(std::uint32_t runner, std::uint32_t state);
std::uint32_t RemoveJob(const char* computer, std::uint32_t queue, std::uint32_t job);
std::uint32_t SubmitJob(const char* computer, const std::uint8_t* record, std::uint32_t size);

// TBTool ordinal 601, then the decimal number when the buffer stayed empty.
char* VXDBGetLastErrorTextFor(std::uint32_t error, char* buffer, std::uint32_t size);

}  // namespace catclient
