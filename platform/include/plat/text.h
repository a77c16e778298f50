// Comparing names the way Windows does: without regard to case.
#pragma once

#include <string_view>

namespace plat {

// True when `a` and `b` are the same text but for the case of ASCII letters.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace plat
