/*
 * Sends event reports and debug output to syslog under the name of their source. A report's
 * strings are joined with blanks and followed by the event id and category.
 */
#include "plat/eventlog.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

namespace plat {

namespace {
std::mutex syslog_mu;  // openlog's ident is process-wide

void Log(const std::string& source, int priority, const std::string& text) {
  std::lock_guard<std::mutex> lock(syslog_mu);
  // openlog keeps the pointer and not a copy, so source must live until closelog.
  openlog(source.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
  // Passed as an argument, so a percent sign in the text is not read as a format.
  syslog(priority, "%s", text.c_str());
  closelog();
}
}  // namespace

void SyslogEventLog::Report(const std::string& source, EventType type, std::uint16_t category,
                            std::uint32_t event_id, const std::vector<std::string>& strings) {
  std::string text;
  for (const std::string& s : strings) {
    if (!text.empty()) text += ' ';
    text += s;
  }
  // The longest result, with a five-digit category, is 35 characters and the terminating zero.
  char id[48];
  std::snprintf(id, sizeof id, " (event 0x%08X, category %u)", event_id, category);
  text += id;
  int priority = type == EventType::kError ? LOG_ERR
                 : type == EventType::kWarning ? LOG_WARNING
                                               : LOG_INFO;
  Log(source, priority, text);
}

void DebugOutput(const std::string& source, const std::string& text) { Log(source, LOG_DEBUG, text); }

}  // namespace plat
