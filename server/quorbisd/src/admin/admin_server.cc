// The server itself: its configuration record, state, error texts,
// statistics, system log, version, free space and INI values.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <ctime>

#include "admin_functions.h"
#include "basekit.h"
#include "file_area.h"
#include "plat/text.h"
#include "module_table.h"
#include "server_log.h"
#include "system_log.h"
#include "status.h"

namespace quorbis::admin {
namespace {

// ConfigModify stores all 152 bytes as they come; only the name in the first 12 is ever filled in
// here, by ConfigGet.
constexpr std::size_t kConfigRecord = 152, kConfigNameSize = 12;
constexpr std::size_t kDeviceNameSize = 10;
constexpr const char* kVersionText = "Quorbis database server 1.0 (Vaultrix)";
constexpr const char* kShutdownRequested = "ShutdownRequested";
constexpr std::size_t kIniValueMax = 4096;

struct Text {
  std::int16_t status;
  const char* text;
};
// ErrInfo searches this table by status, so the order of its rows does not matter as long as each
// status appears once.
constexpr Text kTexts[] = {
    {-1001, "Unable to locate user name"},
    {-1002, "Invalid password"},
    {-1003, "Login has been denied"},
    {-1004, "No such extension module"},
    {-1016, "The extension module is registered already"},
    {-1020, "The server does not offer this function"},
    {-1021, "The request's arguments are not valid"},
    {-1022, "The server serves as many sessions as it can"},
    {kNoRights, "No rights on the database"},
    {kNotAdministrator, "The function needs an administrator"},
    {-1025, "The extension module cannot be loaded"},
    {kPathRefused, "The file name leaves the server's file area"},
    {kBelowMinFreeSpace, "The write would leave less than the minimum free disk space"},
    {kNoSuchEntry, "No entry or file of that name"},
    {kAlreadyExists, "The name exists already"},
    {kStoreFailed, "The server's catalogue cannot keep the change"},
    {kLogShareUsed, "The system log takes no more from this user for now"},
    {kBackupFailed, "The backup could not be made"},
    {kDatabaseInUse, "A session has the database open"},
    {kInstalledDatabase, "The database belongs to the installation's schemas and is not removed"},
    {kModuleFailed, "The extension module failed in the call"},
    {kOwnAccount, "An account cannot delete itself"},
    {kOtherServer, "The request names another server"},
    {kNoSuchDirectory, "No such directory in the file area"},
};

// The engine's statuses (module 1) run from -1 to -29.
constexpr std::int16_t kEngineStatusFirst = -29;

// The time is UTC. Without a clock it is second 0, shown as 1970-01-01 00:00:00.
std::string WhenNow(ServerContext& server) {
  std::time_t now = server.clock ? static_cast<std::time_t>(server.clock->UnixSeconds()) : 0;
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// One line of the system log; control characters are shown escaped so no
// text can forge a line of its own.
std::int16_t LogWrite(AdminRequest& r, bool to_syslog) {
  std::string text;
  // A null text is accepted and logged as an empty one; only an argument of another type is
  // refused.
  if (!r.MaybeText(&text)) return kBadArguments;
  if (!r.server.system_log) return kStoreFailed;
  const std::string line = WhenNow(r.server) + " " + plat::EscapeControl(r.caller.user) + ": " + plat::EscapeControl(text);
  // The system log decides first: a line it refuses returns its status here and never reaches the
  // server log either.
  if (std::int16_t st = r.server.system_log->Append(r.caller.user, r.caller.administrator, line); st != 0) return st;
  if (to_syslog) r.server.log->Info(Shown(r.caller.user) + ": " + plat::EscapeControl(text));
  return 0;
}

std::int16_t PutIni(AdminRequest& r, const std::string& path, const std::string& section, const std::string& key,
                    std::int16_t length, std::int16_t flag) {
  // A negative length counts as 0 and a large one is capped, so 5000 asks for 4096. The client's
  // number never sets the allocation directly.
  std::size_t size = length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length), kIniValueMax) : 0;
  // The extra byte keeps the buffer non-empty when `size` is 0. Bytes the call does not write stay
  // zero and go out as padding.
  Bytes value(size + 1, 0);
  // An empty key is passed as null, so a client's null key and its empty key mean the same here.
  std::int16_t rc = rm_iniGetPrivate(section.c_str(), key.empty() ? nullptr : key.c_str(),
                                     reinterpret_cast<char*>(value.data()), static_cast<std::uint16_t>(size),
                                     static_cast<std::uint16_t>(flag), path.c_str());
  if (rc != 0) return rc;
  value.resize(size);  // keep the terminators of a listing as they came
  r.PutBytes(std::move(value));
  return 0;
}

std::int16_t SetIni(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value, bool has_value) {
  EnsureFile(path);
  // Without a value the call gets null, which keeps a missing value apart from an empty one.
  return rm_iniSetPrivate(section.c_str(), key.c_str(), has_value ? value.c_str() : nullptr, path.c_str());
}

}  // namespace

// A value that cannot be read gives 0, which LeavesMinFreeSpace takes as no minimum at all.
std::uint64_t MinFreeSpace(const ServerSettings& settings) {
  char text[32] = {};
  if (rm_iniGetPrivate("SERVER", "MinFreeDiskSpace", text, sizeof text, 0, settings.ini_path.c_str()) != 0)
    return 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  // `end` equals `text` only when no digits were found. Leading digits are enough: "12abc" gives
  // 12.
  return end != text ? v : 0;
}

double FreeSpace(const std::string& dir) {
  struct statvfs st;
  // A failed query counts as no free space, so with a minimum set LeavesMinFreeSpace refuses any
  // write there.
  if (::statvfs(dir.c_str(), &st) != 0) return 0;
  // `f_bavail` counts the blocks open to ordinary processes, in units of `f_frsize`. Both become
  // doubles before the product, so it cannot overflow an integer.
  return static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
}

bool LeavesMinFreeSpace(std::uint64_t minimum, const std::string& dir, std::uint64_t bytes) {
  // The difference is taken in doubles, so a write larger than the free space goes negative
  // instead of wrapping. With a minimum of 1000 and 1500 free, 500 bytes pass and 501 do not.
  return minimum == 0 || FreeSpace(dir) - static_cast<double>(bytes) >= static_cast<double>(minimum);
}

std::int16_t ConfigModify(AdminRequest& r) {
  Bytes record;
  if (!r.Record(kConfigRecord, &record) || !r.End()) return kBadArguments;
  // The record has an empty name and replaces the one before, so the server keeps a single
  // configuration.
  return r.server.store->Put(kConfigKind, "", record, true) ? 0 : kStoreFailed;
}

std::int16_t ConfigGet(AdminRequest& r) {
  if (!r.End()) return kBadArguments;
  Bytes record;
  // Until ConfigModify has stored a record, the reply is a zeroed one that holds only the server's
  // name from the settings.
  if (!r.server.store->Get(kConfigKind, "", &record)) {
    record.assign(kConfigRecord, 0);
    SetFieldText(&record, 0, kConfigNameSize, r.server.settings.server_name);
  }
  r.PutBytes(std::move(record));
  return 0;
}

std::int16_t ClrShutdown(AdminRequest& r) {
  if (!r.End()) return kBadArguments;
  // Clearing stores an empty value rather than deleting the key; Statistics shows an empty value
  // as "none".
  return r.server.store->SetState(kShutdownRequested, "") ? 0 : kStoreFailed;
}

std::int16_t ErrInfo(AdminRequest& r) {
  std::int16_t status = 0, length = 0;
  if (!r.Short(&status) || !r.Short(&length) || !r.End()) return kBadArguments;
  std::string text = "Unknown status " + std::to_string(status);
  // Only -29 to -1 are asked of the engine. Its "Unknown error" is dropped in favour of the text
  // above, which names the number.
  if (status >= kEngineStatusFirst && status < 0 && std::strcmp(eqdm::StatusText(status), "Unknown error") != 0)
    text = eqdm::StatusText(status);
  // The table comes last, so its text replaces either of the earlier ones.
  for (const Text& t : kTexts)
    if (t.status == status) text = t.text;
  r.PutText(text);
  return 0;
}

std::int16_t Statistics(AdminRequest& r) {
  std::int16_t size = 0;
  if (!r.Short(&size) || !r.End()) return kBadArguments;
  ServerContext& s = r.server;
  // Without a clock the uptime is 0. The value is in milliseconds and shown in whole seconds, so
  // 90500 becomes 90.
  const std::uint64_t up_ms = s.clock ? s.clock->MonotonicMs() - s.started_ms : 0;
  std::string text = "Sessions: " + std::to_string(s.sessions.load()) + "\n" +
                     "Logins: " + std::to_string(s.logins.load()) + "\n" +
                     "Requests: " + std::to_string(s.requests.load()) + "\n" +
                     "Uptime: " + std::to_string(up_ms / 1000) + " s\n" +
                     "Last shutdown request: " + (s.store->State(kShutdownRequested).empty() ? "none" : s.store->State(kShutdownRequested)) + "\n";
  Bytes block(text.begin(), text.end());
  block.push_back(0);
  // The closing zero counts towards the size, so a shortened block ends without one. A negative
  // size leaves the block whole.
  if (size >= 0 && block.size() > static_cast<std::size_t>(size)) block.resize(static_cast<std::size_t>(size));
  r.PutBytes(std::move(block));
  return 0;
}

std::int16_t SystemLogWrite(AdminRequest& r) { return LogWrite(r, true); }
// The optional log goes to the log file only.
std::int16_t SystemLogOptWrite(AdminRequest& r) { return LogWrite(r, false); }

std::int16_t Version(AdminRequest& r) {
  if (!r.End()) return kBadArguments;
  r.PutText(kVersionText);
  return 0;
}

std::int16_t DiskFreeSpace(AdminRequest& r) {
  if (!r.End()) return kBadArguments;
  // The reply's order is part of the protocol: the free space first, then the 10-byte device name.
  r.PutDouble(FreeSpace(r.server.settings.db_dir));
  Bytes device(kDeviceNameSize, 0);
  SetFieldText(&device, 0, kDeviceNameSize, "db");
  r.PutBytes(std::move(device));
  return 0;
}

std::int16_t SetMinFreeSpace(AdminRequest& r) {
  double bytes = 0;
  // `!(bytes >= 0)` also refuses NaN, which `bytes < 0` would let through. The upper bound keeps
  // the value within what the cast to 64 bits can hold.
  if (!r.Double(&bytes) || !r.End() || !(bytes >= 0) || bytes > 1e18) return kBadArguments;
  char text[32];
  // Plain decimal digits are what MinFreeSpace reads back. A fraction is dropped, so 1.9 is stored
  // as 1.
  std::snprintf(text, sizeof text, "%" PRIu64, static_cast<std::uint64_t>(bytes));
  return SetIni(r.server.settings.ini_path, "SERVER", "MinFreeDiskSpace", text, true);
}

std::int16_t IniSet(AdminRequest& r) {
  std::string section, key, value;
  bool has_value = false;
  // The order of these calls is the order of the arguments in the request, and the first that
  // fails ends the reading.
  if (!r.Text(&section) || !r.Text(&key) || !r.MaybeText(&value, &has_value) || !r.End()) return kBadArguments;
  return SetIni(r.server.settings.ini_path, section, key, value, has_value);
}

std::int16_t IniGet(AdminRequest& r) {
  std::string section, key;
  std::int16_t length = 0, flag = 0;
  if (!r.Text(&section) || !r.MaybeText(&key) || !r.Short(&length) || !r.Short(&flag) || !r.End())
    return kBadArguments;
  return PutIni(r, r.server.settings.ini_path, section, key, length, flag);
}

// The private INI files are files of the file area, named without a
// directory.
std::int16_t IniSetPrivate(AdminRequest& r) {
  std::string file, section, key, value, reserved;
  bool has_value = false;
  // `reserved` is not used, but it must be taken so that End finds the session id next.
  if (!r.Text(&file) || !r.Text(&section) || !r.Text(&key) || !r.MaybeText(&value, &has_value) ||
      !r.MaybeText(&reserved) || !r.End())
    return kBadArguments;
  std::string path;
  // The client's name becomes a path only through this check, which comes before SetIni so a
  // refused name touches no file.
  if (!PlainAreaFile(r.server.settings.files_dir, file, &path)) return kPathRefused;
  return SetIni(path, section, key, value, has_value);
}

std::int16_t IniGetPrivate(AdminRequest& r) {
  std::string section, key, file, reserved;
  std::int16_t length = 0, flag = 0;
  // Here the file name follows the length and the flag, while IniSetPrivate takes it first.
  if (!r.Text(&section) || !r.MaybeText(&key) || !r.Short(&length) || !r.Short(&flag) || !r.Text(&file) ||
      !r.MaybeText(&reserved) || !r.End())
    return kBadArguments;
  std::string path;
  if (!PlainAreaFile(r.server.settings.files_dir, file, &path)) return kPathRefused;
  return PutIni(r, path, section, key, length, flag);
}

}  // namespace quorbis::admin
