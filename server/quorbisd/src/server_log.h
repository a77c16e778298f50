// The server's messages: to the platform's event log (syslog, and the
// event log file where the platform keeps one), in the foreground also to
// standard error, and to the server's own log file under <root>/log/ with
// the session and user each concerns. Passwords never reach it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "plat/clock.h"
#include "plat/eventlog.h"

namespace quorbis {

inline constexpr const char* kEventSource = "quorbisd";
// The server's own log in the root's log directory, and where a full one
// moves; the file grows to kServerLogLimit bytes, then moves aside and
// starts anew.
inline constexpr const char* kServerLogFile = "quorbisd.log";
inline constexpr const char* kOldServerLogFile = "quorbisd.log.1";
inline constexpr std::uint64_t kServerLogLimit = 4 * 1024 * 1024;

// Whom a message concerns: a session (0: none) and its user ("" none).
struct LogWho {
  std::int16_t session = 0;
  std::string user;
};

class ServerLog {
 public:
  ServerLog(plat::EventLog& events, bool to_stderr) : events_(events), to_stderr_(to_stderr) {}

  // From now on also writes the lines of the server's own log file in
  // `log_dir` (made 0700 when missing; the file 0600): "<UTC time>\t<type>\t
  // <session or ->\t<user or ->\t<text>", tabs and line breaks in a field
  // shown as spaces. False when the directory cannot be made.
  bool OpenFile(const std::string& log_dir, plat::Clock& clock, std::uint64_t limit = kServerLogLimit);

  void Info(const std::string& text, const LogWho& who = {}) { Write(plat::EventType::kInformation, text, who); }
  void Warning(const std::string& text, const LogWho& who = {}) { Write(plat::EventType::kWarning, text, who); }
  void Error(const std::string& text, const LogWho& who = {}) { Write(plat::EventType::kError, text, who); }
  // Routine events (a login, a session's end): the server's own file only,
  // so that they do not crowd the machine's event log.
  void Note(const std::string& text, const LogWho& who = {}) { WriteFile(plat::EventType::kInformation, text, who); }

 private:
  void Write(plat::EventType type, const std::string& text, const LogWho& who);
  void WriteFile(plat::EventType type, const std::string& text, const LogWho& who);

  plat::EventLog& events_;
  bool to_stderr_;
  std::mutex mu_;  // the file: one line at a time, and the move of a full one
  std::string path_;  // "" until OpenFile
  plat::Clock* clock_ = nullptr;
  std::uint64_t limit_ = kServerLogLimit;
};

}  // namespace quorbis
