// The health of an installation in one look: `vxsc status`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/platform.h"

namespace vxsc {

// An alert older than this in the queue means the service is not taking it
// (the worker looks every 20 seconds).
inline constexpr std::int64_t kOldAlertSeconds = 300;
// Delivery failures are counted over this much of the past.
inline constexpr std::int64_t kFailureWindowSeconds = 3600;
// The database engine's service name.
inline constexpr const char* kDatabaseService = "vxdbengine";

struct ServiceHealth {
  std::string name;
  std::uint32_t state = 0;
  std::uint32_t win32_exit_code = 0;
  std::uint32_t service_exit_code = 0;
};

struct Health {
  std::vector<ServiceHealth> services;

  bool alert_installed = false;  // the alert service's Home exists
  std::string home;               // native path
  int queued = 0;
  std::int64_t oldest_age_s = -1;  // -1: the queue is empty

  int failures_last_hour = 0;
  std::string last_failure;  // the newest failure line, "" when none
  std::string activity_log;  // native path

  bool database_checked = false;  // the engine is registered and running
  std::string database_server;
  std::string database_error;  // why it could not be asked, "" when it answered
  long long sessions = -1;
  double free_bytes = -1;
  unsigned long long min_free_bytes = 0;  // 0: none set

  // What needs attention, one sentence each; empty when all is well.
  std::vector<std::string> problems;
};

// Looks at everything on `platform`'s root at the clock's present time.
Health CheckHealth(const plat::Platform& platform);

// The report: text for a person, or one JSON object.
std::string HealthText(const Health& health);
std::string HealthJson(const Health& health);

}  // namespace vxsc
