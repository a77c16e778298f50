// Windows paths of the client runtime onto this machine's file system.
#pragma once

#include <string>

namespace basekit {

// `path` as a native path, through the process's drive map.
std::string NativePath(const char* path);

}  // namespace basekit
