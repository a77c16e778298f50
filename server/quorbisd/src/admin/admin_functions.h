// Module 0's administrative functions (7 to 71), by number: who may call
// each, and the handler that answers it.
#pragma once

#include <cstdint>

#include "admin_request.h"
#include "admin_store.h"

namespace quorbis {

// Functions of this server beyond the administrative API, for vxqdb; every
// one needs an administrator. Requests end with the remote session id
// (`%hu`) as the others do; text results are lines of tab-separated fields.
//
// 80 backup: `%s` an absolute directory on the server's machine, new or
// empty. Copies one committed state of every database (<name>.db), the
// catalogue (_catalog.db) and the schemas (schemas/<name>.schema) into it
// while the sessions go on, records the backup as a backup record (name
// "VXQnnnn", stamp the Unix time, value the number of databases) and writes
// the manifest "BACKUP" last. Results: `%s` one line per file (database,
// file, bytes, records), `%s` the backup's name. kBackupFailed when a copy
// could not be made (the first result says why; the record is removed).
inline constexpr std::uint16_t kFnBackup = 80;
// 81 check: `%s` a database name, or an empty or null string for all.
// Results: `%hd` the number of problems found, `%s` one line per problem
// (database, problem), or "<database>\tok" for a database without any.
inline constexpr std::uint16_t kFnCheck = 81;
// 82 sessions: no arguments. Result: `%s` one line per logged-in session:
// id, user, client pid, client program, client host, login time (Unix
// seconds), open databases, transaction ("open" or "none"), locks held,
// locks waited for (lists separated by ", ").
inline constexpr std::uint16_t kFnSessions = 82;
// 83 database sizes: no arguments. Result: `%s` one line per database:
// name, bytes, records ("-" when it cannot be read).
inline constexpr std::uint16_t kFnDatabaseSizes = 83;

// The manifest of a backup directory and its first line.
inline constexpr const char* kBackupManifest = "BACKUP";
inline constexpr const char* kBackupManifestHeader = "quorbis backup 1";

using AdminHandler = std::int16_t (*)(AdminRequest& r);

enum class Who : std::uint8_t { kAnyone, kAdministrator };

struct AdminFunction {
  std::uint16_t number;
  Who who;
  AdminHandler handler;
};

// The function of that number, or null.
const AdminFunction* FindAdminFunction(std::uint16_t number);

// What the log says of a call of `function`: its name and the name its
// first argument gives (`s_userAdd "clerk"`); never a password. The
// request's cursor is left where it was.
std::string DescribeAdminCall(std::uint16_t function, RpcParmList* request);

// The handlers, one file per family.
namespace admin {
// Users and logins (admin_users.cc).
std::int16_t UserAdd(AdminRequest& r);
std::int16_t UserModify(AdminRequest& r);
std::int16_t UserDel(AdminRequest& r);
std::int16_t UserGet(AdminRequest& r);
std::int16_t ShowUsers(AdminRequest& r);
std::int16_t LoginDisable(AdminRequest& r);
std::int16_t LoginEnable(AdminRequest& r);
// While set, only administrators may log in.
bool LoginsDisabled(AdminStore& store);
// Databases, their files and users (admin_databases.cc).
std::int16_t DbAdd(AdminRequest& r);
std::int16_t DbModify(AdminRequest& r);
std::int16_t DbDel(AdminRequest& r);
std::int16_t DbGet(AdminRequest& r);
std::int16_t ShowDbs(AdminRequest& r);
std::int16_t ShowDbFiles(AdminRequest& r);
std::int16_t DbInit(AdminRequest& r);
std::int16_t DbInitfile(AdminRequest& r);
std::int16_t DbClone(AdminRequest& r);
std::int16_t GetDbdFilenames(AdminRequest& r);
std::int16_t DbUserAdd(AdminRequest& r);
std::int16_t DbUserDel(AdminRequest& r);
std::int16_t DbUserGet(AdminRequest& r);
std::int16_t ShowDbUsers(AdminRequest& r);
std::int16_t ShowUserDbs(AdminRequest& r);
// Devices, extension modules, families (admin_catalogue.cc).
std::int16_t DevAdd(AdminRequest& r);
std::int16_t DevModify(AdminRequest& r);
std::int16_t DevDel(AdminRequest& r);
std::int16_t DevGet(AdminRequest& r);
std::int16_t ShowDevs(AdminRequest& r);
std::int16_t EmModify(AdminRequest& r);
std::int16_t EmDel(AdminRequest& r);
std::int16_t EmGet(AdminRequest& r);
std::int16_t ShowEms(AdminRequest& r);
std::int16_t FamilyAdd(AdminRequest& r);
std::int16_t FamilyModify(AdminRequest& r);
std::int16_t FamilyDel(AdminRequest& r);
std::int16_t FamilyGet(AdminRequest& r);
std::int16_t ShowFamilys(AdminRequest& r);
std::int16_t FamilyMemAdd(AdminRequest& r);
std::int16_t FamilyMemDel(AdminRequest& r);
std::int16_t ShowFamilyMems(AdminRequest& r);
// Backups (admin_backups.cc).
std::int16_t BackupAdd(AdminRequest& r);
std::int16_t BackupIgnoreAdd(AdminRequest& r);
std::int16_t BackupGet(AdminRequest& r);
std::int16_t ShowBackups(AdminRequest& r);
std::int16_t ShowBackupIgnores(AdminRequest& r);
std::int16_t BackupStampVerify(AdminRequest& r);
// The server itself: configuration, state, log, version, space, INI
// values (admin_server.cc).
std::int16_t ConfigModify(AdminRequest& r);
std::int16_t ConfigGet(AdminRequest& r);
std::int16_t ClrShutdown(AdminRequest& r);
std::int16_t ErrInfo(AdminRequest& r);
std::int16_t Statistics(AdminRequest& r);
std::int16_t SystemLogWrite(AdminRequest& r);
std::int16_t SystemLogOptWrite(AdminRequest& r);
std::int16_t Version(AdminRequest& r);
std::int16_t DiskFreeSpace(AdminRequest& r);
std::int16_t SetMinFreeSpace(AdminRequest& r);
std::int16_t IniSet(AdminRequest& r);
std::int16_t IniGet(AdminRequest& r);
std::int16_t IniSetPrivate(AdminRequest& r);
std::int16_t IniGetPrivate(AdminRequest& r);
// Maintenance of the running server (admin_maintenance.cc).
std::int16_t Backup(AdminRequest& r);
std::int16_t Check(AdminRequest& r);
std::int16_t Sessions(AdminRequest& r);
std::int16_t DatabaseSizes(AdminRequest& r);
// File transfer in the file area (admin_files.cc).
std::int16_t RecvFile(AdminRequest& r);
std::int16_t SendFile(AdminRequest& r);

// The minimum free space of the INI value SERVER/MinFreeDiskSpace (0: none),
// and the free bytes of a directory's file system.
std::uint64_t MinFreeSpace(const ServerSettings& settings);
double FreeSpace(const std::string& dir);
// Whether writing `bytes` more under `dir` keeps at least `minimum` free
// (0: no minimum).
bool LeavesMinFreeSpace(std::uint64_t minimum, const std::string& dir, std::uint64_t bytes);
}  // namespace admin

}  // namespace quorbis
