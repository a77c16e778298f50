// The server's messages: to syslog through the platform's event log, and in
// the foreground also to standard error. Passwords never reach it.
#pragma once

#include <string>

#include "plat/eventlog.h"

namespace quorbis {

inline constexpr const char* kEventSource = "quorbisd";

class ServerLog {
 public:
  ServerLog(plat::EventLog& events, bool to_stderr) : events_(events), to_stderr_(to_stderr) {}

  void Info(const std::string& text) { Write(plat::EventType::kInformation, text); }
  void Warning(const std::string& text) { Write(plat::EventType::kWarning, text); }
  void Error(const std::string& text) { Write(plat::EventType::kError, text); }

 private:
  void Write(plat::EventType type, const std::string& text);

  plat::EventLog& events_;
  bool to_stderr_;
};

}  // namespace quorbis
