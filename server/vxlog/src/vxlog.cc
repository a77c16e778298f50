// The event function of the logging library: syslog through the platform's
// event log, under the calling module's name.
#include "vxlog.h"

#include <string>

#include "plat/eventlog.h"

extern "C" {

void VxlogEvent(const char* computer, uint32_t, uint32_t, uint32_t code, const char* module,
                const char* text) {
  plat::SyslogEventLog log;
  std::string source = module && *module ? module : "VXLOG";
  std::string where = computer && *computer ? std::string(computer) + ": " : std::string();
  log.Report(source, plat::EventType::kError, 0, code,
             {where + "event " + std::to_string(code) + ": " + (text ? text : "")});
}

const char* VxlogProcName(int ordinal) { return ordinal == VXLOG_ORDINAL_EVENT ? "VxlogEvent" : nullptr; }

}  // extern "C"
