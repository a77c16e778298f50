// The module's functions by number. A function takes its request values
// from `call` in order (checking call.End() last), appends its results to
// it and returns the function status.
#pragma once

#include <cstdint>

#include "module_call.h"

namespace qdsdll {

class VxemSession;

using ModuleFunction = std::int16_t (*)(VxemSession& session, ModuleCall& call);

inline constexpr std::uint16_t kFirstFunction = 1;
inline constexpr std::uint16_t kLastFunction = 17;

// The function of `number`, or null when there is none.
ModuleFunction FindFunction(std::uint16_t number);

}  // namespace qdsdll
