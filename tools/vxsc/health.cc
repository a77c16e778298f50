#include "health.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "activity_log.h"
#include "common/settings.h"
#include "plat/error_text.h"
#include "plat/file.h"
#include "plat/svc.h"
#include "sysops.h"
#include "tool_support.h"

namespace vxsc {

namespace {

using namespace plat::svc;

constexpr const char* kDefaultCatalogServer = "VAULTRIX";
constexpr const char* kDefaultCatalogUser = "admin";
constexpr const char* kDefaultCatalogPassword = "mantle";

std::string Age(std::int64_t seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 7200) return std::to_string(seconds / 60) + " min";
  return std::to_string(seconds / 3600) + " h";
}

void CheckServices(const plat::Platform& platform, Health* h) {
  ServiceManager manager(platform);
  for (const std::string& name : manager.List()) {
    ServiceHealth s;
    s.name = name;
    ServiceStatus status;
    if (manager.Query(name, &status) != plat::kSuccess) continue;
    s.state = status.current_state;
    s.win32_exit_code = status.win32_exit_code;
    s.service_exit_code = status.service_specific_exit_code;
    h->services.push_back(s);
    if (s.state == SERVICE_RUNNING) continue;
    std::string problem = "service \"" + name + "\" is " + StateName(s.state);
    if (s.state == SERVICE_STOPPED && s.win32_exit_code != 0) {
      problem += " (exit code " + std::to_string(s.win32_exit_code) + ": " +
                 plat::ErrorText(s.win32_exit_code) + ")";
    }
    if (s.state == SERVICE_STOPPED) problem += "; start it with: vxsc start \"" + name + "\"";
    if (s.state == SERVICE_PAUSED) problem += "; continue it with: vxsc continue \"" + name + "\"";
    h->problems.push_back(problem);
  }
}

void CheckQueue(const plat::Platform& platform, Health* h) {
  alertcommon::Settings settings(platform.registry());
  const alertcommon::PathDefaults defaults = alertcommon::DefaultsFor(alertcommon::Program::kService);
  h->home = platform.Native(settings.ReadString(alertcommon::kPathSubkey, alertcommon::kHomeValue,
                                                defaults.home, alertcommon::kDirBufferSize));
  h->alert_installed = plat::IsDirectory(h->home);
  if (!h->alert_installed) return;
  const plat::FileTime now = platform.clock().Now();
  plat::DirSearch search;
  plat::FindData f;
  plat::FileTime oldest = 0;
  for (plat::Status s = search.First(h->home, "*.ACF", &f); s == plat::kSuccess; s = search.Next(&f)) {
    if (!f.is_regular) continue;
    ++h->queued;
    if (oldest == 0 || f.last_write < oldest) oldest = f.last_write;
  }
  if (h->queued == 0) return;
  h->oldest_age_s = oldest < now ? static_cast<std::int64_t>((now - oldest) / 10000000ULL) : 0;
  if (h->oldest_age_s > kOldAlertSeconds) {
    h->problems.push_back("the oldest of " + std::to_string(h->queued) + " queued alert(s) has waited " +
                          Age(h->oldest_age_s) + " in " + h->home +
                          "; is the alert service running and not paused?");
  }
}

// The activity log has no time stamps. The failures of the last hour are
// those written since the newest look at the log that is at least an hour
// old; each look leaves (time, size, failures so far) in the runtime
// directory. A log untouched for an hour has none; without an old enough
// look every failure in the log counts.
struct Mark {
  std::int64_t time = 0;
  std::uint64_t size = 0;
  int failures = 0;
};

void CheckFailures(const plat::Platform& platform, Health* h) {
  alertcommon::Settings settings(platform.registry());
  const alertcommon::PathDefaults defaults = alertcommon::DefaultsFor(alertcommon::Program::kService);
  const std::string log_dir = settings.ReadString(alertcommon::kPathSubkey, alertcommon::kLogValue,
                                                  defaults.log, alertcommon::kLogDirBufferSize);
  h->activity_log = platform.Native(log_dir + alert::kLogFileName);
  std::string text;
  plat::FindData info;
  if (plat::GetFileInfo(h->activity_log, &info) != plat::kSuccess ||
      plat::ReadWholeFile(h->activity_log, &text) != plat::kSuccess) {
    return;
  }
  const std::int64_t now = platform.clock().UnixSeconds();
  int total = 0;
  std::string last;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (alert::IsFailureMessage(line)) {
      ++total;
      last = line;
      const std::string code = alert::ExplainFailureCode(line);
      if (!code.empty()) last += "   [" + code + "]";
    }
  }
  const std::string marks_dir = platform.root().runtime + "/status";
  const std::string marks_path = marks_dir + "/activity-log.marks";
  std::vector<Mark> marks;
  std::string stored;
  if (plat::ReadWholeFile(marks_path, &stored, 1 << 20) == plat::kSuccess) {
    std::istringstream in(stored);
    Mark m;
    while (in >> m.time >> m.size >> m.failures) {
      if (m.size > text.size() || m.failures > total) {  // the log was cleared since
        marks.clear();
        break;
      }
      marks.push_back(m);
    }
  }
  int since = 0;
  std::vector<Mark> kept;
  for (const Mark& m : marks) {
    if (m.time <= now - kFailureWindowSeconds) {
      since = m.failures;
      kept.assign(1, m);  // the newest old look is all that is needed
    } else {
      kept.push_back(m);
    }
  }
  const std::int64_t written = plat::UnixSecondsFromFileTime(info.last_write);
  h->failures_last_hour = written <= now - kFailureWindowSeconds ? 0 : total - since;
  if (h->failures_last_hour > 0) h->last_failure = last;
  // One look a minute is plenty to go by.
  if (kept.empty() || kept.back().time + 60 <= now) kept.push_back({now, text.size(), total});
  std::string out;
  for (const Mark& m : kept) {
    out += std::to_string(m.time) + " " + std::to_string(m.size) + " " + std::to_string(m.failures) + "\n";
  }
  plat::CreateDirectories(marks_dir, 0700);
  plat::WriteFileAtomic(marks_path, out, 0600);  // a reader without rights still gets its answer
  if (h->failures_last_hour > 0) {
    h->problems.push_back(std::to_string(h->failures_last_hour) +
                          " delivery failure(s) in the last hour in " + h->activity_log +
                          ", the latest: \"" + h->last_failure + "\"");
  }
}


std::string StatusText(std::int16_t status, std::int16_t session) {
  char text[128] = {};
  s_errinfo(status, text, sizeof text, session);
  return std::string(text) + " (" + std::to_string(status) + ")";
}

void CheckDatabase(const plat::Platform& platform, Health* h) {
  auto engine = std::find_if(h->services.begin(), h->services.end(), [](const ServiceHealth& s) {
    return strcasecmp(s.name.c_str(), kDatabaseService) == 0;
  });
  if (engine == h->services.end() || engine->state != SERVICE_RUNNING) return;
  h->database_checked = true;
  h->database_server = vxtool::CatalogLoginSetting(platform, "ServerName", kDefaultCatalogServer);
  const std::string user = vxtool::CatalogLoginSetting(platform, "UserName", kDefaultCatalogUser);
  std::string password = kDefaultCatalogPassword;
  const std::string password_path = platform.root().dir + "/catclient/password";
  struct stat st;
  if (stat(password_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 &&
      st.st_uid == geteuid() && plat::ReadWholeFile(password_path, &password, 255) == plat::kSuccess) {
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  }
  std::int16_t session = 0;
  std::int16_t rc = s_login(h->database_server.c_str(), user.c_str(), password.c_str(), &session);
  if (rc != 0) {
    h->database_error = "cannot log in to " + h->database_server + " as " + user + ": " +
                        StatusText(rc, session);
    h->problems.push_back("the database server " + h->database_error);
    return;
  }
  char stats[1024] = {};
  if (s_statistics(stats, sizeof stats - 1, session) == 0) {
    const char* at = std::strstr(stats, "Sessions: ");
    if (at) h->sessions = std::atoll(at + 10);
  }
  double bytes = 0;
  if (s_getDiskFreeSpace(&bytes, nullptr, session) == 0) h->free_bytes = bytes;
  char minimum[32] = {};
  if (s_iniGet("SERVER", "MinFreeDiskSpace", minimum, sizeof minimum, 0, session) == 0) {
    minimum[sizeof minimum - 1] = '\0';
    h->min_free_bytes = std::strtoull(minimum, nullptr, 10);
  }
  s_logout(session);
  if (h->free_bytes >= 0 && h->min_free_bytes > 0 &&
      h->free_bytes < static_cast<double>(h->min_free_bytes)) {
    char text[160];
    std::snprintf(text, sizeof text, "the database server has %.0f bytes free, below its minimum of %llu",
                  h->free_bytes, h->min_free_bytes);
    h->problems.push_back(text);
  }
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

Health CheckHealth(const plat::Platform& platform) {
  Health h;
  CheckServices(platform, &h);
  CheckQueue(platform, &h);
  CheckFailures(platform, &h);
  CheckDatabase(platform, &h);
  return h;
}

std::string HealthText(const Health& h) {
  std::string out;
  char line[512];
  out += "Services:\n";
  if (h.services.empty()) out += "  none registered\n";
  for (const ServiceHealth& s : h.services) {
    std::snprintf(line, sizeof line, "  %-36s %-16s exit code %u", s.name.c_str(), StateName(s.state),
                  s.win32_exit_code);
    out += line;
    if (s.win32_exit_code == plat::kErrServiceSpecificError) {
      out += " (service-specific " + std::to_string(s.service_exit_code) + ")";
    } else if (s.win32_exit_code != 0) {
      out += " (" + plat::ErrorText(s.win32_exit_code) + ")";
    }
    out += "\n";
  }
  out += "Alert queue:\n";
  if (!h.alert_installed) {
    out += "  no alert service installed (no " + h.home + ")\n";
  } else if (h.queued == 0) {
    out += "  empty\n";
  } else {
    out += "  " + std::to_string(h.queued) + " alert(s), the oldest waiting " + Age(h.oldest_age_s) + "\n";
  }
  out += "Delivery failures in the last hour: " + std::to_string(h.failures_last_hour) + "\n";
  if (!h.last_failure.empty()) out += "  the latest: " + h.last_failure + "\n";
  out += "Database server:\n";
  if (!h.database_checked) {
    out += "  not running here\n";
  } else if (!h.database_error.empty()) {
    out += "  " + h.database_server + ": " + h.database_error + "\n";
  } else {
    std::snprintf(line, sizeof line, "  %s: %lld session(s), %.0f bytes free, minimum %s\n",
                  h.database_server.c_str(), h.sessions, h.free_bytes,
                  h.min_free_bytes ? std::to_string(h.min_free_bytes).c_str() : "none");
    out += line;
  }
  if (h.problems.empty()) {
    out += "Healthy.\n";
  } else {
    out += "Needs attention:\n";
    for (const std::string& p : h.problems) out += "  - " + p + "\n";
  }
  return out;
}

std::string HealthJson(const Health& h) {
  std::string out = "{\"healthy\":";
  out += h.problems.empty() ? "true" : "false";
  out += ",\"services\":[";
  for (std::size_t i = 0; i < h.services.size(); ++i) {
    const ServiceHealth& s = h.services[i];
    if (i) out += ",";
    out += "{\"name\":" + Json(s.name) + ",\"state\":" + Json(StateName(s.state)) +
           ",\"win32_exit_code\":" + std::to_string(s.win32_exit_code) +
           ",\"service_exit_code\":" + std::to_string(s.service_exit_code) + "}";
  }
  out += "],\"alert_queue\":{\"installed\":";
  out += h.alert_installed ? "true" : "false";
  out += ",\"count\":" + std::to_string(h.queued) + ",\"oldest_age_seconds\":" +
         (h.oldest_age_s < 0 ? std::string("null") : std::to_string(h.oldest_age_s)) + "}";
  out += ",\"delivery_failures_last_hour\":" + std::to_string(h.failures_last_hour);
  out += ",\"database\":";
  if (!h.database_checked) {
    out += "null";
  } else {
    char free_text[64];
    std::snprintf(free_text, sizeof free_text, "%.0f", h.free_bytes);
    out += "{\"server\":" + Json(h.database_server) +
           ",\"error\":" + (h.database_error.empty() ? std::string("null") : Json(h.database_error)) +
           ",\"sessions\":" + (h.sessions < 0 ? std::string("null") : std::to_string(h.sessions)) +
           ",\"free_bytes\":" + (h.free_bytes < 0 ? std::string("null") : free_text) +
           ",\"min_free_bytes\":" + std::to_string(h.min_free_bytes) + "}";
  }
  out += ",\"problems\":[";
  for (std::size_t i = 0; i < h.problems.size(); ++i) out += (i ? "," : "") + Json(h.problems[i]);
  out += "]}\n";
  return out;
}

}  // namespace vxsc
