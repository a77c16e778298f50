/*
 * Turns the server's registry values into a ServerSettings and decides from it whether a request's
 * server name means this server. Paths are derived from the platform's root first, so a key that
 * cannot be opened still leaves a full set of defaults; after that each value that is present and
 * passes its check replaces its default. A number out of range is passed over silently, while a
 * bad storage choice is recorded in storage_error. NamesThisServer reads server_name and
 * host_names from the result.
 */
#include "server_settings.h"

#include <cctype>

#include "plat/pipe.h"
#include "plat/registry.h"
#include "plat/text.h"

namespace quorbis {

ServerSettings LoadSettings(const plat::Platform& platform) {
  ServerSettings s;
  s.schema_dir = platform.root().dir + "/quorbis/schemas";
  s.module_dir = platform.root().dir + "/quorbis/modules";
  s.db_dir = platform.root().dir + "/db";
  s.ini_path = platform.root().dir + "/quorbis/quorbis.ini";
  s.files_dir = platform.root().dir + "/quorbis/files";
  s.log_path = platform.root().dir + "/quorbis/system.log";
  plat::RegKey key;
  if (platform.registry().OpenKey(plat::Hive::kLocalMachine, kSettingsKey, plat::KEY_READ, &key) !=
      plat::kSuccess)
    return s;
  std::string text;
  if (key.QueryString("ServerName", &text) == plat::kSuccess && !text.empty()) s.server_name = text;
  if (key.QueryString("SchemaDirectory", &text) == plat::kSuccess && !text.empty())
    s.schema_dir = platform.Native(text);
  if (key.QueryString("ModuleDirectory", &text) == plat::kSuccess && !text.empty())
    s.module_dir = platform.Native(text);
  if (key.QueryString("Storage", &text) == plat::kSuccess && !text.empty()) {
    std::string kind;
    // The cast to unsigned char keeps tolower defined for bytes above 127, which may be negative
    // as plain char.
    for (char c : text) kind += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (kind == "sqlite" || kind == "postgresql") {
      s.storage_kind = kind;
    } else {
      // storage_kind stays "sqlite" here, so only storage_error tells that the value was bad.
      s.storage_error = "the setting Storage is \"" + text + "\"; it must be \"sqlite\" or \"postgresql\"";
    }
  }
  if (s.storage_kind == "postgresql") {
    if (key.QueryString("StorageConnection", &text) == plat::kSuccess && !text.empty())
      s.storage_connection = text;
    else
      s.storage_error = "the setting Storage is \"postgresql\" but StorageConnection (a libpq conninfo) is not set";
  }
  if (key.QueryString("HostNames", &text) == plat::kSuccess) {
    std::string name;
    // The added comma ends the last name: "north, SOUTH" gives "north" and "SOUTH". Blanks are
    // dropped wherever they stand, and empty entries are skipped.
    for (char c : text + ",") {
      if (c != ',') {
        if (c != ' ' && c != '\t') name += c;
        continue;
      }
      if (!name.empty()) s.host_names.push_back(name);
      name.clear();
    }
  }
  std::uint32_t n = 0;
  // Checked before the cast, which would turn 65536 into 0, the native form.
  if (key.QueryDword("SystemType", &n) == plat::kSuccess && n <= 0xFFFF)
    s.system_type = static_cast<std::uint16_t>(n);
  if (key.QueryDword("MaxSessions", &n) == plat::kSuccess && n > 0) s.max_sessions = n;
  if (key.QueryDword("MaxPendingConnections", &n) == plat::kSuccess && n > 0) s.max_pending = n;
  if (key.QueryDword("MaxPendingPerClient", &n) == plat::kSuccess && n > 0) s.max_pending_per_client = n;
  // A day is 86400000 ms, which fits 32 bits; the cap keeps n * 1000 below from wrapping.
  constexpr std::uint32_t kMaxTimeoutSeconds = 24 * 3600;
  if (key.QueryDword("LoginTimeout", &n) == plat::kSuccess && n > 0 && n <= kMaxTimeoutSeconds)
    s.login_timeout_ms = n * 1000;
  if (key.QueryDword("PacketTimeout", &n) == plat::kSuccess && n > 0 && n <= kMaxTimeoutSeconds)
    s.packet_timeout_ms = n * 1000;
  return s;
}

bool NamesThisServer(const plat::Platform& platform, const ServerSettings& settings, const std::string& given) {
  const std::size_t at = given.find('@');  // split as the client runtime splits it
  // Without an '@', `at` is npos and substr yields the whole string.
  if (!plat::EqualsIgnoreCase(given.substr(0, at), settings.server_name)) return false;
  if (at == std::string::npos) return true;
  const std::string host = given.substr(at + 1);
  for (const std::string& name : settings.host_names)
    if (plat::EqualsIgnoreCase(name, host)) return true;
  return plat::PipeHostIsThisMachine(platform, host);
}

}  // namespace quorbis
