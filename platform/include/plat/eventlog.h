// The NT event log, written to syslog with the event source as the ident.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class EventType { kError, kWarning, kInformation };

class EventLog {
 public:
  virtual ~EventLog() = default;
  // ReportEvent: one event of `source` with its insertion strings.
  virtual void Report(const std::string& source, EventType type, std::uint16_t category,
                      std::uint32_t event_id, const std::vector<std::string>& strings) = 0;
};

// Writes "<strings joined by a space> (event 0x...)" to syslog under `source`.
class SyslogEventLog final : public EventLog {
 public:
  void Report(const std::string& source, EventType type, std::uint16_t category,
              std::uint32_t event_id, const std::vector<std::string>& strings) override;
};

// OutputDebugString: one diagnostic line of `source`, at syslog's debug level.
void DebugOutput(const std::string& source, const std::string& text);

}  // namespace plat
