// The engine-control operations on an injected platform; libadmin.so's
// exports call them on the process's platform, tests on a temporary root.
#pragma once

#include <cstdint>
#include <string_view>

#include "plat/error.h"
#include "plat/platform.h"

namespace admin {

inline constexpr int kEngineCount = 3;

// The engine's service name and start-time key; null outside 0..2.
const char* EngineServiceName(std::int32_t engine);
const char* EngineStartTimeKey(std::int32_t engine);

// Each as the export of the same name (see admin.h).
plat::Status QueryServerStatus(const plat::Platform& platform, const char* machine,
                               std::int32_t engine, std::uint32_t* state);
plat::Status StartServer(const plat::Platform& platform, const char* machine, std::int32_t engine);
plat::Status ContinueServer(const plat::Platform& platform, const char* machine,
                            std::int32_t engine);
plat::Status PauseServer(const plat::Platform& platform, const char* machine, std::int32_t engine);
plat::Status StopServer(const plat::Platform& platform, const char* machine, std::int32_t engine);
plat::Status RegisterStartTime(const plat::Platform& platform, std::int32_t engine);

}  // namespace admin
