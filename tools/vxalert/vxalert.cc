// vxalert: queues an alert for the alert service and lists its event table.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "alert_record.h"
#include "common/config_store.h"
#include "common/event_table.h"
#include "common/settings.h"
#include "plat/file.h"
#include "plat/platform.h"
#include "tool_support.h"

namespace {

constexpr const char* kUsage = R"(usage: vxalert send --app NAME --message TEXT [options]
       vxalert events [SLOT]

Queues alerts for the Tamberly alert service and shows what it recorded.
Home and the event directory come from the registry (Path\Home, Path\EVENTLOG).

  vxalert send   Queues one alert: writes <name>.DAT, the attachment directory
                 ev<id>, then <name>.ACF, under a new base name and id.
      --app NAME         alerting application, 1 to 8 characters (selects NAME.CFG)
      --message TEXT     message, at most 302 characters
      --priority N       0 or 1 critical, 2 warning, 3 information (default 3)
      --methods LIST     comma-separated names: broadcast, numpager, alphapager,
                         email, ticket, snmp; or the action bits as a number
                         (0x89, 137); default none
      --trap N           SNMP trap index 0 to 5 (default 0)
      --attach FILE      a file to attach, copied into ev<id>; up to 10
      --id N             the alert id (default: a new one)
      Prints the base name and the id.
  vxalert events         Lists the event table: the counters, then one line per
                 entry in use: slot, local time, priority, application, message.
  vxalert events SLOT    Prints the text file of the entry in SLOT.
)";

int Fail(const std::string& message) {
  std::fprintf(stderr, "vxalert: %s\n", message.c_str());
  return 1;
}

struct Method {
  const char* name;
  std::uint16_t mask;
};
constexpr Method kMethods[] = {
    {"broadcast", alert::kActionBroadcast}, {"numpager", alert::kActionNumericPager},
    {"alphapager", alert::kActionAlphaPager}, {"email", alert::kActionEmail},
    {"ticket", alert::kActionTroubleTicket}, {"snmp", alert::kActionSnmpTrap},
};

// Numbers on the command line may be written as C literals (0x89).
bool ParseNumber(const std::string& text, long long low, long long high, long long* out) {
  return vxtool::ParseNumber(text, low, high, out, 0);
}

bool ParseMethods(const std::string& text, std::uint16_t* bits) {
  long long number = 0;
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    if (!ParseNumber(text, 0, 0xFFFF, &number)) return false;
    *bits = static_cast<std::uint16_t>(number);
    return true;
  }
  *bits = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    std::string name = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    bool known = false;
    for (const Method& m : kMethods) {
      if (strcasecmp(name.c_str(), m.name) == 0) {
        *bits |= m.mask;
        known = true;
      }
    }
    if (!known) return false;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

std::string PathSetting(const plat::Platform& platform, const char* value, const char* def,
                        std::size_t buffer) {
  alertcommon::Settings settings(platform.registry());
  return settings.ReadString(alertcommon::kPathSubkey, value, def, buffer);
}

// A new alert id: positive, from the time and the process, so two producers
// rarely meet; the caller makes sure its names are free.
std::int32_t NewId(int attempt) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t mix = static_cast<std::uint64_t>(ts.tv_sec) * 1000003u ^
                      static_cast<std::uint64_t>(ts.tv_nsec) ^
                      static_cast<std::uint64_t>(getpid()) << 20 ^
                      static_cast<std::uint64_t>(attempt) * 7919u;
  std::int32_t id = static_cast<std::int32_t>(mix % 2000000000u) + 1;
  return id;
}

std::string BaseName(std::int32_t id) {
  char name[16];
  std::snprintf(name, sizeof name, "VX%08X", static_cast<std::uint32_t>(id));
  return name;
}

std::string Leaf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Send(const std::vector<std::string>& args) {
  std::string application, message;
  bool have_message = false;
  long long priority = 3, trap = 0, id = 0;
  bool have_id = false;
  std::uint16_t bits = 0;
  std::vector<std::string> attachments;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    if (i + 1 >= args.size()) return Fail("option " + opt + " needs a value (see --help)");
    const std::string& value = args[++i];
    if (opt == "--app") {
      application = value;
    } else if (opt == "--message") {
      message = value;
      have_message = true;
    } else if (opt == "--priority") {
      if (!ParseNumber(value, 0, 3, &priority)) return Fail("priority must be 0 to 3: " + value);
    } else if (opt == "--methods") {
      if (!ParseMethods(value, &bits)) return Fail("unknown methods: " + value);
    } else if (opt == "--trap") {
      if (!ParseNumber(value, 0, 5, &trap)) return Fail("trap index must be 0 to 5: " + value);
    } else if (opt == "--attach") {
      attachments.push_back(value);
    } else if (opt == "--id") {
      if (!ParseNumber(value, INT32_MIN, INT32_MAX, &id)) return Fail("bad alert id: " + value);
      have_id = true;
    } else {
      return Fail("unknown option " + opt + " (see --help)");
    }
  }
  if (application.empty()) return Fail("--app is required");
  if (!alertcommon::ConfigStore::IsSafeApplicationName(application)) {
    return Fail("application name must be 1 to 8 characters, no path: " + application);
  }
  if (!have_message) return Fail("--message is required");
  if (message.size() >= alert::AlertRecord::kMessageSize || message.find('\0') != std::string::npos) {
    return Fail("message longer than 302 characters");
  }
  if (attachments.size() > 10) return Fail("at most 10 attachments");
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (Leaf(attachments[i]) == Leaf(attachments[j])) return Fail("two attachments named " + Leaf(attachments[i]));
    }
  }
  for (const std::string& a : attachments) {
    if (!plat::PathExists(a) || plat::IsDirectory(a)) return Fail("no such file: " + a);
  }

  plat::Platform& platform = plat::Platform::Default();
  const alertcommon::PathDefaults defaults = alertcommon::DefaultsFor(alertcommon::Program::kService);
  const std::string home = PathSetting(platform, alertcommon::kHomeValue, defaults.home,
                                       alertcommon::kDirBufferSize);
  const std::string native_home = platform.Native(home);
  if (!plat::IsDirectory(native_home)) return Fail("home directory " + home + " does not exist");

  alert::AlertRecord record;
  record.actions = bits;
  record.priority = static_cast<std::uint16_t>(priority);
  record.trap_index = static_cast<std::uint16_t>(trap);
  record.application.Set(application);
  record.message.Set(message);
  record.message_length = static_cast<std::uint16_t>(message.size() + 1);

  // Claim a base name and id nobody uses: the .DAT is created exclusively,
  // the attachment directory must not exist yet.
  std::string base, dat_path, ev_dir;
  plat::File dat;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100) return Fail("cannot find a free queue name in " + home);
    record.id = have_id ? static_cast<std::int32_t>(id) : NewId(attempt);
    base = BaseName(record.id) + (have_id && attempt > 0 ? "_" + std::to_string(attempt) : "");
    dat_path = native_home + "/" + base + ".DAT";
    ev_dir = native_home + "/ev" + std::to_string(record.id);
    if (plat::PathExists(ev_dir)) {
      if (!have_id) continue;
      if (!attachments.empty()) return Fail("attachment directory " + ev_dir + " already exists");
    }
    if (plat::PathExists(native_home + "/" + base + ".ACF")) continue;
    plat::Status s = plat::File::Open(dat_path, plat::kWrite, plat::kShareNone,
                                      plat::Disposition::kCreateNew, &dat, 0644);
    if (s == plat::kErrFileExists) continue;
    if (s != plat::kSuccess) return Fail("cannot create " + dat_path + " (error " + std::to_string(s) + ")");
    break;
  }
  std::uint8_t bytes[alert::AlertRecord::kSize];
  record.Encode(bytes);
  if (dat.Write(bytes, sizeof bytes) != plat::kSuccess || dat.Sync() != plat::kSuccess) {
    dat.Close();
    plat::DeleteFile(dat_path);
    return Fail("cannot write " + dat_path);
  }
  dat.Close();

  auto undo = [&] {
    for (const std::string& a : attachments) plat::DeleteFile(ev_dir + "/" + Leaf(a));
    plat::RemoveDirectory(ev_dir);
    plat::DeleteFile(dat_path);
  };
  if (!attachments.empty()) {
    if (plat::CreateDirectories(ev_dir) != plat::kSuccess) {
      undo();
      return Fail("cannot create " + ev_dir);
    }
    for (const std::string& a : attachments) {
      std::string content;
      if (plat::ReadWholeFile(a, &content) != plat::kSuccess ||
          plat::WriteFileAtomic(ev_dir + "/" + Leaf(a), content) != plat::kSuccess) {
        undo();
        return Fail("cannot copy " + a + " into " + ev_dir);
      }
    }
  }

  // The marker last: it is what the service looks for.
  plat::File acf;
  const std::string acf_path = native_home + "/" + base + ".ACF";
  std::string marker = base;
  marker.resize(24, '\0');
  if (plat::File::Open(acf_path, plat::kWrite, plat::kShareNone, plat::Disposition::kCreateNew,
                       &acf, 0644) != plat::kSuccess ||
      acf.Write(marker.data(), marker.size()) != plat::kSuccess) {
    acf.Close();
    plat::DeleteFile(acf_path);
    undo();
    return Fail("cannot create " + acf_path);
  }
  acf.Close();
  std::printf("%s %d\n", base.c_str(), record.id);
  return 0;
}

std::string LocalTime(std::int32_t seconds) {
  time_t t = seconds;
  tm parts;
  char text[32];
  if (localtime_r(&t, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) {
    return "?";
  }
  return text;
}

int Events(const std::vector<std::string>& args) {
  if (args.size() > 1) return Fail("events takes at most one slot (see --help)");
  plat::Platform& platform = plat::Platform::Default();
  const alertcommon::PathDefaults defaults = alertcommon::DefaultsFor(alertcommon::Program::kService);
  const std::string table_dir = PathSetting(platform, alertcommon::kEventLogValue,
                                            defaults.event_log, alertcommon::kLogDirBufferSize);
  const std::string dir = PathSetting(platform, alertcommon::kEventLogValue, defaults.event_log,
                                      alertcommon::kDirBufferSize);
  const std::string table_path = platform.Native(table_dir + "\\" + alertcommon::kEventTableFile);
  std::string table;
  plat::Status s = plat::ReadWholeFile(table_path, &table);
  if (s == plat::kErrFileNotFound || s == plat::kErrPathNotFound) {
    if (!args.empty()) return Fail("no event table " + table_dir + "\\" + alertcommon::kEventTableFile);
    table.clear();
  } else if (s != plat::kSuccess) {
    return Fail("cannot read " + table_path + " (error " + std::to_string(s) + ")");
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(table.data());

  if (!args.empty()) {
    long long slot = 0;
    if (!ParseNumber(args[0], 1, INT32_MAX, &slot)) return Fail("bad slot: " + args[0]);
    const std::size_t at = static_cast<std::size_t>(slot) * alertcommon::kEventBlockSize;
    alertcommon::EventEntry entry;
    if (at < table.size()) entry.Decode(data + at, table.size() - at);
    if (!entry.in_use()) return Fail("slot " + args[0] + " is not in use");
    // The file is named after the slot, never after what the entry says.
    std::string text;
    const std::string path = platform.Native(dir + "\\" + alertcommon::EventFileName(static_cast<int>(slot)));
    if (plat::ReadWholeFile(path, &text, 1u << 20) != plat::kSuccess) return Fail("cannot read " + path);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
    return 0;
  }

  alertcommon::EventTableHeader header;
  header.Decode(data, table.size());
  std::printf("Critical: %d  Warning: %d  Information: %d\n", header.critical, header.warning,
              header.information);
  std::printf("%-6s %-19s %-11s %-8s %s\n", "SLOT", "TIME", "PRIORITY", "APP", "MESSAGE");
  for (std::size_t at = alertcommon::kEventBlockSize; at < table.size(); at += alertcommon::kEventBlockSize) {
    alertcommon::EventEntry entry;
    entry.Decode(data + at, table.size() - at);
    if (!entry.in_use()) continue;
    std::printf("%-6zu %-19s %-11s %-8s %s\n", at / alertcommon::kEventBlockSize,
                LocalTime(entry.time).c_str(), alertcommon::PriorityName(entry.priority),
                entry.application.Get().c_str(), entry.message.Get().c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Fail("missing command (see --help)");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (command == "send") return Send(args);
  if (command == "events") return Events(args);
  return Fail("unknown command " + command + " (see --help)");
}
