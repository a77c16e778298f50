// The database server's settings, kept in the registry under
// HKLM\SOFTWARE\Vaultrix\Quorbis.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/platform.h"

namespace quorbis {

inline constexpr std::string_view kSettingsKey = "SOFTWARE\\Vaultrix\\Quorbis";
inline constexpr const char* kDefaultServerName = "VAULTRIX";

struct ServerSettings {
  // "ServerName" (REG_SZ): the pipe the server answers on.
  std::string server_name = kDefaultServerName;
  // "HostNames" (REG_SZ): further names of this machine, separated by
  // commas, that requests may carry after the server name ("NAME@host"),
  // besides the names the platform knows for it.
  std::vector<std::string> host_names;
  // "SystemType" (REG_DWORD): the data representation sessions use; 0 is the
  // client's own (native), any other value the portable form.
  std::uint16_t system_type = 0;
  // "MaxSessions" (REG_DWORD): client sessions served at once.
  std::uint32_t max_sessions = 256;
  // "MaxPendingConnections" (REG_DWORD): connections not logged in (yet)
  // served at once, and "MaxPendingPerClient" of one local user (of one
  // process for the superuser and the server's own user).
  std::uint32_t max_pending = 64;
  std::uint32_t max_pending_per_client = 16;
  // "LoginTimeout" (REG_DWORD, seconds): a connection that has not logged
  // in within it is closed. "PacketTimeout" (REG_DWORD, seconds): the most
  // a message's next packet may take.
  std::uint32_t login_timeout_ms = 30000;
  std::uint32_t packet_timeout_ms = 30000;
  // "SchemaDirectory" (REG_SZ): one schema file per database; default
  // <root>/quorbis/schemas, where the installation puts them.
  std::string schema_dir;
  // "ModuleDirectory" (REG_SZ): the extension modules, lib<library>.so;
  // default <root>/quorbis/modules.
  std::string module_dir;
  // "Storage" (REG_SZ): where the databases live, "sqlite" (the default:
  // one file per database under db_dir) or "postgresql" (one schema per
  // database in the PostgreSQL database that "StorageConnection", a libpq
  // conninfo, names; a password comes from the file of mode 0600 its
  // passfile names, or from ~/.pgpass). Anything else is kept in
  // storage_error, and the server refuses to start.
  std::string storage_kind = "sqlite";
  std::string storage_connection;  // empty unless storage_kind is "postgresql"
  std::string storage_error;
  // The databases and the server's own catalogue: <root>/db.
  std::string db_dir;
  // The server's own INI file, <root>/quorbis/quorbis.ini.
  std::string ini_path;
  // The file area that file transfers are confined to: <root>/quorbis/files.
  std::string files_dir;
  // The system log file: <root>/quorbis/system.log.
  std::string log_path;
};

// The settings of this installation, defaults where a value is missing.
ServerSettings LoadSettings(const plat::Platform& platform);

// Whether the server name of a request ("NAME" or "NAME@host", as the
// client was given it) names this server: the name is its pipe's (without
// case) and the host, if any, is this machine. A request meant for another
// server must not be served here, whatever road it took.
bool NamesThisServer(const plat::Platform& platform, const ServerSettings& settings, const std::string& given);

}  // namespace quorbis
