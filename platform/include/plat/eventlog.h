// The NT event log: a file of the platform's own under <root>/log/, and
// syslog as well where there is one (/dev/log), with the event source as the
// ident. A machine without syslog still keeps every event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class Clock;

enum class EventType { kError, kWarning, kInformation };

// "Error", "Warning", "Information".
const char* EventTypeName(EventType type);

class EventLog {
 public:
  virtual ~EventLog() = default;
  // ReportEvent: one event of `source` with its insertion strings.
  virtual void Report(const std::string& source, EventType type, std::uint16_t category,
                      std::uint32_t event_id, const std::vector<std::string>& strings) = 0;
};

// The event log file in a log directory, and where a full one moves.
inline constexpr const char* kEventLogFile = "eventlog.txt";
inline constexpr const char* kOldEventLogFile = "eventlog.txt.1";
// The file grows to this size, then moves to kOldEventLogFile and starts anew.
inline constexpr std::uint64_t kEventLogLimit = 1024 * 1024;

// One event as the file keeps it.
struct EventRecord {
  std::int64_t unix_seconds = 0;
  std::string source;
  EventType type = EventType::kInformation;
  std::uint32_t event_id = 0;
  std::string text;  // the insertion strings joined by a space
};

// The machine's event log. Each event is one line of the file
// <log_dir>/eventlog.txt: the UTC time ("2027-01-04T01:50:00Z"), the source,
// the type's name, the event id (decimal) and the text, separated by tabs
// (tabs and line breaks inside a field become spaces). The file is created
// 0600; processes append to it concurrently, a full file is moved aside by
// whichever writer finds it full. Where /dev/log exists the event also goes
// to syslog as "<text> (event 0x..., category N)".
class SystemEventLog final : public EventLog {
 public:
  // The log under the environment's root (<root>/log).
  SystemEventLog();
  explicit SystemEventLog(std::string log_dir);
  // `syslog_socket`: where syslog is looked for (tests name a missing one).
  SystemEventLog(std::string log_dir, Clock& clock, std::string syslog_socket = "/dev/log");

  void Report(const std::string& source, EventType type, std::uint16_t category,
              std::uint32_t event_id, const std::vector<std::string>& strings) override;

  const std::string& log_dir() const { return dir_; }

 private:
  std::string dir_;
  Clock& clock_;
  std::string syslog_socket_;
};

// The former name: every system event log now keeps its file as well.
using SyslogEventLog = SystemEventLog;

// A time as the file keeps it: UTC, "2027-01-04T01:50:00Z".
std::string EventTimeText(std::int64_t unix_seconds);

// The events kept in `log_dir`, oldest first (the moved-aside file, then the
// current one). Lines that do not parse are skipped.
std::vector<EventRecord> ReadEventLog(const std::string& log_dir);

// OutputDebugString: one diagnostic line of `source`, at syslog's debug level.
void DebugOutput(const std::string& source, const std::string& text);

}  // namespace plat
