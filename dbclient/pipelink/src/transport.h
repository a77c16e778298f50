// The transport's process-wide state, visible to its own tests.
#pragma once

#include <cstdint>
#include <string>

#include "plat/error.h"
#include "plat/platform.h"

namespace pipelink {

// The platform whose pipes and clock the transport uses; null restores the
// process's default. For tests, before n_init.
void UsePlatform(const plat::Platform* platform);

// What n_init made of its arguments and settings.
struct ContextView {
  std::string local_name;
  std::string name_server;
  std::string lnname;  // LNNAME as read at initialisation
  std::uint8_t mode = 0;
  std::uint16_t max_sessions = 0;
  std::uint16_t send_size = 0;
  std::uint16_t receive_size = 0;
  std::uint32_t reply_timeout_ms = 0;   // QDS_REPLY_TIMEOUT
  std::uint32_t packet_timeout_ms = 0;  // QDS_PACKET_TIMEOUT
};
// False when no context exists.
bool InspectContext(ContextView* out);

// The system error behind the last failure the transport reported.
plat::Status LastSystemError();

}  // namespace pipelink
