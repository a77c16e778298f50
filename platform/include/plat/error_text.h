// The system's message for a Win32 error number (FormatMessage's text).
#pragma once

#include <string>

#include "plat/error.h"

namespace plat {

// The English text of `status`, ending with a full stop; empty for a number
// the platform has no text for (as FormatMessage fails for it).
std::string ErrorText(Status status);

}  // namespace plat
