/*
 * Reports each message to the platform's event log, then echoes it to stderr if asked.
 */
#include "server_log.h"

#include <cstdio>

namespace quorbis {

void ServerLog::Write(plat::EventType type, const std::string& text) {
  events_.Report(kEventSource, type, 0, 0, {text});
  if (to_stderr_) std::fprintf(stderr, "quorbisd: %s\n", text.c_str());
}

}  // namespace quorbis
