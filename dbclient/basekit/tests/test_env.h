// Every basekit test process runs on a temporary root of its own, set
// through VAULTRIX_ROOT before the library first maps a path.
#pragma once

#include <string>

namespace basekit_test {

// The temporary root of this process.
const std::string& Root();
// Writes `content` to the native path `path`, creating its parents.
void WriteNative(const std::string& path, const std::string& content);
// The contents of a native file, or "<missing>".
std::string ReadNative(const std::string& path);
bool Exists(const std::string& path);

}  // namespace basekit_test
