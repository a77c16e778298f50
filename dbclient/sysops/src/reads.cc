// The stubs that read from the server, and the two that answer locally.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "admin_call.h"
#include "basekit.h"
#include "pipelink.h"
#include "server_names.h"
#include "sysops.h"

using namespace sysops;

namespace {

// Function numbers within module 0 for the reading calls; they share one number space with the
// changing stubs and must not repeat a number used there.
enum : uint16_t {
  kFnErrinfo = 26, kFnBackupGet = 32, kFnConfigGet = 33, kFnDbGet = 34, kFnDevGet = 35,
  kFnEmGet = 36, kFnFamilyGet = 37, kFnUserGet = 38, kFnRecvfile = 41, kFnSendfile = 42,
  kFnShowBackups = 43, kFnShowDbs = 44, kFnShowDbFiles = 45, kFnShowDbUsers = 46,
  kFnShowDevs = 47, kFnShowEms = 48, kFnShowFamilys = 49, kFnShowFamilyMems = 50,
  kFnShowBackupIgnores = 51, kFnShowUserDbs = 53, kFnShowUsers = 54, kFnStatistics = 56,
  kFnDbUserGet = 61, kFnGetDbdFilenames = 62, kFnVersion = 64, kFnGetDiskFreeSpace = 66,
  kFnIniGet = 69, kFnIniGetPrivate = 71,
};

// Three login statuses whose texts s_errinfo holds itself, so it can explain them without a call
// to the server.
constexpr int16_t kLoginDenied = -1003;
constexpr int16_t kInvalidPassword = -1002;
constexpr int16_t kUnknownUser = -1001;
// Statuses at or below this value are explained by n_ncperrinfo on the client; -2000 itself
// belongs to that range and -1999 does not.
constexpr int16_t kTransportStatuses = -2000;

// At most length - 1 characters and a NUL; a null source counts as empty.
void BoundedCopy(char* dest, const char* source, uint16_t length) {
  // A length of 0 leaves no room even for the NUL, and length - 1u below would wrap to a huge
  // limit.
  if (!dest || length == 0) return;
  // The scan stops at length - 1, so a source without a NUL in that range is not read further.
  // With length 4, "Invalid" gives n = 3 and the buffer holds "Inv" and the NUL.
  std::size_t n = source ? strnlen(source, length - 1u) : 0;
  std::memcpy(dest, source, n);
  dest[n] = '\0';
}

// A listing's reply: the block into the buffer, the count.
int16_t TakeListing(RpcParmList* reply, void* buffer, uint16_t size, int16_t* count) {
  // Consumes the reply on each path by way of Finish, so callers must not touch it afterwards.
  CountedBlock block;
  if (int16_t rc = TakeCountedBlock(reply, &block); rc != RPC_S_OKAY) return Finish(reply, rc);
  // Copies what both the block and the buffer can hold. A null buffer copies nothing, which still
  // lets a caller learn the count.
  std::size_t n = buffer ? std::min<std::size_t>(block.bytes, size) : 0;
  if (n) std::memcpy(buffer, block.data, n);
  // This is the count the server stated, not the number of entries copied: it stays the same when
  // the block was cut to a smaller buffer, so a caller must compare it with the buffer's capacity.
  if (count) *count = static_cast<int16_t>(block.count);
  return Finish(reply, 0);
}

int16_t NamedListing(const char* caller, uint16_t function, const char* name, int16_t first,
                     int16_t flags, void* buffer, uint16_t size, int16_t* count, int16_t session) {
  if (!name) return RPC_S_NULLARG;
  RpcParmList* reply = nullptr;
  // The size goes to the server as well, and TakeListing applies it again to what comes back.
  int16_t rc = Ask(caller, function, session, &reply, "%s %hd %hd %hd %hu", name,
                   static_cast<int>(first), static_cast<int>(flags), static_cast<int>(size));
  // A failed Ask leaves no reply to release, so its status is returned directly; buffer and count
  // keep their old contents.
  return rc != RPC_S_OKAY ? rc : TakeListing(reply, buffer, size, count);
}

// The same exchange as NamedListing without the leading name, so there is no argument to refuse.
int16_t Listing(const char* caller, uint16_t function, int16_t first, int16_t flags, void* buffer,
                uint16_t size, int16_t* count, int16_t session) {
  RpcParmList* reply = nullptr;
  int16_t rc = Ask(caller, function, session, &reply, "%hd %hd %hd %hu", static_cast<int>(first),
                   static_cast<int>(flags), static_cast<int>(size));
  return rc != RPC_S_OKAY ? rc : TakeListing(reply, buffer, size, count);
}

// An INI value's reply: the text's bytes into the buffer, kept terminated.
int16_t TakeIniValue(RpcParmList* reply, char* buffer, int16_t length) {
  std::size_t copied = 0;
  // A length of zero or less becomes a limit of 0, so nothing is copied and the terminating step
  // below is skipped.
  int16_t rc = TakeBytes(reply, 1, buffer, length > 0 ? static_cast<std::size_t>(length) : 0, &copied);
  // Adds a NUL unless the copied bytes already end in one. With length 8, 3 unterminated bytes get
  // it at index 3, and an empty value gets it at index 0. If 8 unterminated bytes arrived, index 7
  // is overwritten and the last character is lost, which keeps the text inside the buffer.
  if (rc == RPC_S_OKAY && length > 0 && (copied == 0 || buffer[copied - 1] != '\0'))
    buffer[copied < static_cast<std::size_t>(length) ? copied : length - 1] = '\0';
  return Finish(reply, rc);
}

}  // namespace

extern "C" {

int16_t s_errinfo(int16_t status, char* buffer, uint16_t length, int16_t session) {
  if (status <= kTransportStatuses) {
    if (buffer && length) {
      // n_ncperrinfo takes the size by pointer, so it gets a local copy of length.
      uint16_t size = length;
      n_ncperrinfo(buffer, &size, status);
    }
    return 0;
  }
  // These answers need neither a session nor a request, so they also work when the login itself
  // has failed.
  switch (status) {
    case kLoginDenied: BoundedCopy(buffer, "Login has been denied", length); return 0;
    case kInvalidPassword: BoundedCopy(buffer, "Invalid password", length); return 0;
    case kUnknownUser: BoundedCopy(buffer, "Unable to locate user name", length); return 0;
    default: break;
  }
  int16_t rc = 0;
  // Calls RemProcCall directly rather than through Ask, because CallAdmin gives no reply when the
  // function status is non-zero, and here the text is wanted in that case too. The parameters are
  // the status, the buffer length and the session id.
  RpcParmList* list = NewRequest(3, &rc);
  if (!list) return rc;
  if (rpc_PutParms(list, "s_errinfo", "%hd %hd %hd", static_cast<int>(status), static_cast<int>(length),
                   static_cast<int>(rpc_remoteSess(session))) != RPC_S_OKAY)
    return ParmListErr(list, "s_errinfo");
  RpcParmList* reply = nullptr;
  int16_t function_status = 0;
  if (RemProcCall(0, kFnErrinfo, session, kClassNormal, list, &reply, &function_status) != RPC_S_OKAY) {
    // When the call fails, the caller still gets a readable text and a result of 0. Status is
    // above -2000 here, so the number takes at most five characters and the message 41, well
    // within the 64 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "Can't get info from server on error %d", status);
    BoundedCopy(buffer, text, length);
    return 0;
  }
  const char* text = nullptr;
  // A text that cannot be taken is an error in itself only if the function succeeded. Otherwise
  // text is still null, BoundedCopy writes an empty string, and the function status below tells
  // the caller what happened.
  if (int16_t taken = TakeText(reply, 1, &text); taken != RPC_S_OKAY && function_status == 0)
    return Finish(reply, taken);
  BoundedCopy(buffer, text, length);
  return Finish(reply, function_status);
}

int16_t s_backupGet(const char* name, uint32_t value, void* out20, int16_t session) {
  if (!name) return RPC_S_NULLARG;
  RpcParmList* reply = nullptr;
  int16_t rc = Ask("s_backupGet", kFnBackupGet, session, &reply, "%s %lu %hu", name, value);
  if (rc != RPC_S_OKAY) return rc;
  // A null out20 is allowed: the call is made and its status returned, but the result is not
  // taken. Otherwise out20 must have room for 20 bytes.
  return Finish(reply, out20 ? TakeBytes(reply, 1, out20, 20) : 0);
}

int16_t s_configGet(SysConfig* config, int16_t session) {
  if (!config) return RPC_S_NULLARG;
  RpcParmList* reply = nullptr;
  int16_t rc = Ask("s_configGet", kFnConfigGet, session, &reply, "%hu");
  if (rc != RPC_S_OKAY) return rc;
  // There is no name to send, so this does by hand what GetRecord does for the named records
  // below.
  return Finish(reply, TakeBytes(reply, 1, config, sizeof *config));
}

int16_t s_dbGet(const char* name, SysDatabase* db, int16_t session) {
  // GetRecord refuses a null name or record. The size comes from the pointer's type and is the
  // copy limit, so the structure passed here decides how much may be written; the same holds for
  // the four stubs that follow.
  return GetRecord("s_dbGet", kFnDbGet, name, db, sizeof *db, session);
}
int16_t s_devGet(const char* name, SysDevice* device, int16_t session) {
  return GetRecord("s_devGet", kFnDevGet, name, device, sizeof *device, session);
}
int16_t s_emGet(const char* name, SysExtModule* module, int16_t session) {
  return GetRecord("s_emGet", kFnEmGet, name, module, sizeof *module, session);
}
int16_t s_familyGet(const char* name, SysFamily* family, int16_t session) {
  return GetRecord("s_familyGet", kFnFamilyGet, name, family, sizeof *family, session);
}
int16_t s_userGet(const char* name, SysUser* user, int16_t session) {
  return GetRecord("s_userGet", kFnUserGet, name, user, sizeof *user, session);
}

int16_t s_recvfile(const char* dir, const char* name, int16_t block, void* buffer, int16_t size,
                   int16_t* length, int16_t session) {
  if (!dir || !name) return RPC_S_NULLARG;
  RpcParmList* reply = nullptr;
  int16_t rc = Ask("s_recvfile", kFnRecvfile, session, &reply, "%s %s %hd %hd %hu", dir, name,
                   static_cast<int>(block), static_cast<int>(size));
  if (rc != RPC_S_OKAY) return rc;
  // The data comes first, its stated length second: take both, then copy no
  // more than the stated length, the block and the buffer all hold.
  CountedBlock got;
  if ((rc = TakeCountedBlock(reply, &got)) != RPC_S_OKAY) return Finish(reply, rc);
  // A negative count would otherwise survive the minimum below and become an enormous size in
  // memcpy.
  int64_t n = std::max<int64_t>(got.count, 0);
  // Only a byte block counts as file data; a result of another type is treated as empty, not as an
  // error.
  if (got.code != RPC_T_BYTES) n = 0;
  // With a stated length of 600, a block of 512 bytes and a buffer of 256, n becomes 256. Since
  // size is 16-bit, the result also fits the cast to int16_t below.
  n = std::min<int64_t>({n, static_cast<int64_t>(got.bytes), std::max<int64_t>(size, 0)});
  if (n && buffer) std::memcpy(buffer, got.data, static_cast<std::size_t>(n));
  // Reports what was really copied, so a null buffer gives 0 even when data arrived.
  if (length) *length = static_cast<int16_t>(buffer ? n : 0);
  return Finish(reply, 0);
}

int16_t s_sendfile(const char* dir, const char* name, int16_t block, const void* data, int16_t length,
                   int16_t session) {
  // A null data pointer is accepted for an empty block alone. Negative lengths are refused because
  // the cast to uint16_t below would turn -1 into 65535.
  if (!dir || !name || (!data && length > 0) || length < 0) return RPC_S_NULLARG;
  int16_t rc = 0;
  // Six parameters: directory, name, block, data, length and session id. The data is no text, so
  // it is added by rpc_putParm between two formatted groups.
  RpcParmList* list = NewRequest(6, &rc);
  if (!list) return rc;
  rpc_PutParms(list, "s_sendfile", "%s %s %hd", dir, name, static_cast<int>(block));
  rpc_putParm(list, RPC_T_CHAR | RPC_F_ARRAY, data, static_cast<uint16_t>(length));
  // The length follows the data as a value of its own, as in the reply that s_recvfile reads. This
  // is also the only addition whose result is checked, so it must come last.
  if (rpc_PutParms(list, "s_sendfile", "%hd %hu", static_cast<int>(length), rpc_remoteSess(session)) !=
      RPC_S_OKAY)
    return ParmListErr(list, "s_sendfile");
  return CallAdmin(kFnSendfile, kClassNormal, session, list);
}

int16_t s_showBackups(const char* name, int16_t first, int16_t flags, void* buffer, uint16_t size,
                      int16_t* count, int16_t session) {
  // The name is required by NamedListing; buffer and count may each be null. This applies to the
  // named listings that follow as well.
  return NamedListing("s_showBackups", kFnShowBackups, name, first, flags, buffer, size, count, session);
}
int16_t s_showDbFiles(const char* name, int16_t first, int16_t flags, void* buffer, uint16_t size,
                      int16_t* count, int16_t session) {
  return NamedListing("s_showDbFiles", kFnShowDbFiles, name, first, flags, buffer, size, count, session);
}
int16_t s_showDbUsers(const char* name, int16_t first, int16_t flags, void* buffer, uint16_t size,
                      int16_t* count, int16_t session) {
  return NamedListing("s_showDbUsers", kFnShowDbUsers, name, first, flags, buffer, size, count, session);
}
int16_t s_showFamilyMems(const char* name, int16_t first, int16_t flags, void* buffer, uint16_t size,
                         int16_t* count, int16_t session) {
  return NamedListing("s_showFamilyMems", kFnShowFamilyMems, name, first, flags, buffer, size, count,
                      session);
}
int16_t s_showBackupIgnores(const char* name, int16_t first, int16_t flags, void* buffer, uint16_t size,
                            int16_t* count, int16_t session) {
  return NamedListing("s_showBackupIgnores", kFnShowBackupIgnores, name, first, flags, buffer, size,
                      count, session);
}
int16_t s_showUserDbs(const char* name, int16_t first, int16_t flags, void* buffer, uint16_t size,
                      int16_t* count, int16_t session) {
  return NamedListing("s_showUserDbs", kFnShowUserDbs, name, first, flags, buffer, size, count, session);
}
int16_t s_showDbs(int16_t first, int16_t flags, void* buffer, uint16_t size, int16_t* count,
                  int16_t session) {
  // Listings without a name go through Listing, with the same paging arguments and the same rules
  // for a null buffer or count.
  return Listing("s_showDbs", kFnShowDbs, first, flags, buffer, size, count, session);
}
int16_t s_showDevs(int16_t first, int16_t flags, void* buffer, uint16_t size, int16_t* count,
                   int16_t session) {
  return Listing("s_showDevs", kFnShowDevs, first, flags, buffer, size, count, session);
}
int16_t s_showEms(int16_t first, int16_t flags, void* buffer, uint16_t size, int16_t* count,
                  int16_t session) {
  return Listing("s_showEms", kFnShowEms, first, flags, buffer, size, count, session);
}
int16_t s_showFamilys(int16_t first, int16_t flags, void* buffer, uint16_t size, int16_t* count,
                      int16_t session) {
  return Listing("s_showFamilys", kFnShowFamilys, first, flags, buffer, size, count, session);
}
int16_t s_showUsers(int16_t first, int16_t flags, void* buffer, uint16_t size, int16_t* count,
                    int16_t session) {
  return Listing("s_showUsers", kFnShowUsers, first, flags, buffer, size, count, session);
}

int16_t s_showServers(uint32_t, uint16_t maximum, char* buffer, uint16_t, uint16_t* count, int16_t) {
  // Passes n_getServerList to ShowServers as the source of names instead of sending a request. The
  // unnamed parameters, the session among them, are not used.
  return ShowServers(n_getServerList, maximum, buffer, count);
}

int16_t s_statistics(void* buffer, int16_t size, int16_t session) {
  RpcParmList* reply = nullptr;
  int16_t rc = Ask("s_statistics", kFnStatistics, session, &reply, "%hd %hu", static_cast<int>(size));
  if (rc != RPC_S_OKAY) return rc;
  // The request is sent even with a null buffer or a size of zero or less; the result is then left
  // untaken and the call's success is returned. The size check also keeps a negative value from
  // becoming a huge limit in the cast.
  return Finish(reply, buffer && size > 0 ? TakeBytes(reply, 1, buffer, static_cast<std::size_t>(size)) : 0);
}

int16_t s_dbUserGet(const char* db, const char* user, void* out4, int16_t session) {
  if (!db || !user) return RPC_S_NULLARG;
  RpcParmList* reply = nullptr;
  int16_t rc = Ask("s_dbUserGet", kFnDbUserGet, session, &reply, "%s %s %hu", db, user);
  if (rc != RPC_S_OKAY) return rc;
  // out4 may be null to learn only the status; otherwise it receives at most 4 bytes.
  return Finish(reply, out4 ? TakeBytes(reply, 1, out4, 4) : 0);
}

int16_t s_getDbdFilenames(const char* db, const char* dir, const char* file, char** names,
                          int16_t* count, int16_t session) {
  // The file is required along with at least one non-empty db or dir. A null db with an empty dir
  // is refused, while an empty db with a dir of "data" is accepted.
  if (!file || ((!db || !*db) && (!dir || !*dir))) return RPC_S_NULLARG;
  RpcParmList* reply = nullptr;
  int16_t rc = Ask("s_getDbdFilenames", kFnGetDbdFilenames, session, &reply, "%s %s %s %hu", db, dir, file);
  if (rc != RPC_S_OKAY) return rc;
  CountedBlock block;
  if ((rc = TakeCountedBlock(reply, &block)) != RPC_S_OKAY) return Finish(reply, rc);
  // The count is 16-bit: a wider one is cut there, so the array's size
  // cannot wrap.
  const int64_t n = std::clamp<int64_t>(block.count, 0, INT16_MAX);
  // SYS_DBD_ENTRY is the fixed size of one entry, so entry i starts at i * SYS_DBD_ENTRY in the
  // array.
  const std::size_t bytes = static_cast<std::size_t>(n) * SYS_DBD_ENTRY;
  // An empty result still allocates one byte, so a null pointer here means lack of memory and the
  // caller gets an array even for a count of 0.
  auto* array = static_cast<char*>(rm_getMemory(static_cast<uint32_t>(bytes ? bytes : 1), 0));
  if (!array) return Finish(reply, RPC_S_NOMEMORY);
  // Zeroed first because the block may be shorter than the count promises: with a count of 3 and
  // data for two entries, the third reads as zeros.
  std::memset(array, 0, bytes);
  if (std::size_t copied = std::min(bytes, block.bytes)) std::memcpy(array, block.data, copied);
  // Ownership of the array passes to the caller through names; without names it is released here,
  // and only the count is of use.
  if (names) *names = array; else rm_freeMemory(array, 0);
  if (count) *count = static_cast<int16_t>(n);
  return Finish(reply, 0);
}

int16_t s_version(char** text, int16_t session) {
  if (!text) return RPC_S_NULLARG;
  *text = nullptr;
  RpcParmList* reply = nullptr;
  int16_t rc = Ask("s_version", kFnVersion, session, &reply, "%hu");
  if (rc != RPC_S_OKAY) return rc;
  const char* got = nullptr;
  // The text belongs to the reply, so it has to be duplicated before Finish. A missing text
  // becomes an empty string, and the caller owns the copy. On each failure after the null check,
  // the caller's pointer is left null.
  if ((rc = TakeText(reply, 1, &got)) != RPC_S_OKAY) return Finish(reply, rc);
  *text = rm_Strdup(got ? got : "", 0);
  return Finish(reply, *text ? 0 : RPC_S_NOMEMORY);
}

int16_t s_getDiskFreeSpace(double* bytes, void* out10, int16_t session) {
  int16_t rc = 0;
  // Ask sends its calls as kClassNormal; this one goes out as kClassPriority, so the list is built
  // here.
  RpcParmList* list = NewRequest(1, &rc);
  if (!list) return rc;
  if (rpc_PutParms(list, "s_getDiskFreeSpace", "%hu", rpc_remoteSess(session)) != RPC_S_OKAY)
    return ParmListErr(list, "s_getDiskFreeSpace");
  RpcParmList* reply = nullptr;
  if ((rc = CallAdmin(kFnGetDiskFreeSpace, kClassPriority, session, list, &reply)) != RPC_S_OKAY) return rc;
  // Both results go into locals first, so the caller's outputs are written only once both have
  // been taken. A failure on the second leaves the first output untouched too.
  double free_bytes = 0;
  unsigned char device[10] = {};
  // The results must be taken in the order they arrive, the free space before the ten bytes.
  if ((rc = TakeBytes(reply, 1, &free_bytes, sizeof free_bytes)) != RPC_S_OKAY) return Finish(reply, rc);
  if ((rc = TakeBytes(reply, 2, device, sizeof device)) != RPC_S_OKAY) return Finish(reply, rc);
  if (bytes) *bytes = free_bytes;
  if (out10) std::memcpy(out10, device, sizeof device);
  return Finish(reply, 0);
}

int16_t s_iniGet(const char* section, const char* key, char* buffer, int16_t length, int16_t flag,
                 int16_t session) {
  RpcParmList* reply = nullptr;
  int16_t rc = Ask("s_iniGet", kFnIniGet, session, &reply, "%s %s %hd %hd %hu", section, key,
                   static_cast<int>(length), static_cast<int>(flag));
  // The server is sent length as given, but a null buffer lowers the local limit to 0, so
  // TakeIniValue writes nothing.
  return rc != RPC_S_OKAY ? rc : TakeIniValue(reply, buffer, buffer ? length : 0);
}

int16_t s_iniGetPrivate(const char* section, const char* key, char* buffer, int16_t length, int16_t flag,
                        const char* file, const char* reserved, int16_t session) {
  RpcParmList* reply = nullptr;
  // The file and the reserved text follow the flag in the request, although the file is often
  // thought of first; the argument order must match the format exactly.
  int16_t rc = Ask("s_iniGetPrivate", kFnIniGetPrivate, session, &reply, "%s %s %hd %hd %s %s %hu", section,
                   key, static_cast<int>(length), static_cast<int>(flag), file, reserved);
  return rc != RPC_S_OKAY ? rc : TakeIniValue(reply, buffer, buffer ? length : 0);
}

}  // extern "C"
