// Facts about this machine and process.
#pragma once

#include <string>

#include "plat/error.h"
#include "plat/file.h"

namespace plat {

// The host name upper-cased and cut to 15 characters, as a NetBIOS computer
// name is.
std::string ComputerName();

// The creation time of process `pid` (0 for this one) as a FILETIME, from
// /proc/<pid>/stat and the boot time.
Status ProcessCreationTime(int pid, FileTime* out);

}  // namespace plat
