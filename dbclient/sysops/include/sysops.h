/* sysops: the administrative API of the database server on the client side.
 *
 * Every function but two packs its arguments into a parameter list, calls
 * one function of module 0 on the server through callhub and unpacks the
 * results. s_showServers works on the transport's server list, and
 * s_errinfo answers some statuses itself.
 *
 * Every function returns a 16-bit client status: the call result when the
 * call itself failed, otherwise the function status of the server. -52 when
 * a required name is null; -2011 when memory runs out. Out-arguments are only
 * written when the status is 0 (s_version's is null after a failure), and a
 * received block is copied only as far as both the caller's buffer and the
 * block reach. `session` is a session handle from s_login. */
#ifndef VAULTRIX_SYSOPS_H_
#define VAULTRIX_SYSOPS_H_

#include <stdint.h>

#include "callhub.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SYSOPS_API __attribute__((visibility("default")))

/* The administrative records: packed, texts NUL-terminated in their arrays.
 * What the members beyond the names mean is the server's. */
#pragma pack(push, 1)

/* A database file: its name and the device that holds it. 26 bytes. */
typedef struct SysDbFile {
  char name[16];
  char device[10];
} SysDbFile;

/* A database. 42 bytes. */
typedef struct SysDatabase {
  char name[10];
  struct {
    char path[13];
    uint16_t mode;
    int32_t size;
    char family[8];
    uint32_t flags;
    char kind;
  } info;
} SysDatabase;

/* A user; `password` travels to the server only, s_userGet leaves it empty.
 * 34 bytes. */
typedef struct SysUser {
  struct {
    char name[15];
    char password[8];
    char privilege; /* 'A' administrator, else an ordinary user */
  } login;
  char group[10];
} SysUser;

/* An extension module and the library that holds it. 22 bytes. */
typedef struct SysExtModule {
  struct {
    char name[12];
  } module;
  char library[10];
} SysExtModule;

/* The server's configuration. 152 bytes. */
typedef struct SysConfig {
  char server[12];
  uint16_t limits[9];
  int16_t priority;
  uint16_t timeouts[3];
  uint32_t cache_pages;
  uint32_t log_size;
  int32_t checkpoint;
  uint16_t options;
  char version[8];
  char database_dir[10];
  char log_dir[10];
  uint16_t sessions;
  char description[40];
  char owner[30];
} SysConfig;

/* A device: its name and the directory it stands for. 58 bytes. */
typedef struct SysDevice {
  char name[10];
  char path[48];
} SysDevice;

/* A database family and its 16-bit value (the access mode of its members).
 * 10 bytes. */
typedef struct SysFamily {
  char name[8];
  int16_t value;
} SysFamily;

/* A backup exclusion. 24 bytes. */
typedef struct SysBackupIgnore {
  char database[8];
  uint32_t first;
  char file[8];
  uint32_t last;
} SysBackupIgnore;

#pragma pack(pop)

/* A server name of s_showServers: 12 characters and a NUL. */
#define SYS_SERVER_ENTRY 13
/* An entry of s_getDbdFilenames' array. */
#define SYS_DBD_ENTRY 16

/* ---- Changes. */

SYSOPS_API int16_t s_dbAdd(const SysDatabase* db, const SysDbFile* files, int16_t length,
                           int16_t session);
SYSOPS_API int16_t s_devAdd(const SysDevice* device, int16_t session);
SYSOPS_API int16_t s_emAdd(const SysExtModule* module, int16_t session);
SYSOPS_API int16_t s_userAdd(const SysUser* user, int16_t session);
SYSOPS_API int16_t s_configModify(const SysConfig* config, int16_t session);
SYSOPS_API int16_t s_dbModify(const SysDatabase* db, const SysDbFile* files, uint16_t length,
                              int16_t session);
SYSOPS_API int16_t s_devModify(const SysDevice* device, int16_t session);
SYSOPS_API int16_t s_emModify(const SysExtModule* module, int16_t session);
SYSOPS_API int16_t s_userModify(const SysUser* user, int16_t session);
SYSOPS_API int16_t s_clrshutdown(int16_t session);
SYSOPS_API int16_t s_backupAdd(const char* name, int16_t session);
SYSOPS_API int16_t s_backupIgnoreAdd(const char* name, const SysBackupIgnore* ignore,
                                     int16_t session);
SYSOPS_API int16_t s_dbDel(const char* name, int16_t session);
SYSOPS_API int16_t s_devDel(const char* name, int16_t session);
SYSOPS_API int16_t s_emDel(const char* name, int16_t session);
SYSOPS_API int16_t s_userDel(const char* name, int16_t session);
SYSOPS_API int16_t s_loginDisable(int16_t session);
SYSOPS_API int16_t s_loginEnable(int16_t session);
SYSOPS_API int16_t s_familyAdd(const SysFamily* family, int16_t session);
SYSOPS_API int16_t s_familyModify(const SysFamily* family, int16_t session);
SYSOPS_API int16_t s_familyDel(const SysFamily* family, int16_t session);
SYSOPS_API int16_t s_familyMemAdd(const char* family, const char* member, int16_t session);
SYSOPS_API int16_t s_familyMemDel(const char* family, const char* member, int16_t session);
SYSOPS_API int16_t s_dbInit(const char* name, int16_t session);
SYSOPS_API int16_t s_dbInitfile(int16_t file, int16_t session);
SYSOPS_API int16_t s_backupStampVerify(const char* name, uint32_t stamp, int16_t value,
                                       int16_t session);
SYSOPS_API int16_t s_systemLogWrite(const char* text, int16_t session);
SYSOPS_API int16_t s_systemLogOptWrite(const char* text, int16_t session);
SYSOPS_API int16_t s_dbUserAdd(const char* db, const char* user, int16_t rights, int16_t value,
                               int16_t session);
SYSOPS_API int16_t s_dbUserDel(const char* db, const char* user, int16_t session);
SYSOPS_API int16_t s_dbClone(const char* source, const char* target, const char* device,
                             int16_t value, int16_t session);
SYSOPS_API int16_t s_setMinFreeSpace(double bytes, int16_t session);
SYSOPS_API int16_t s_iniSet(const char* section, const char* key, const char* value,
                            int16_t session);
SYSOPS_API int16_t s_iniSetPrivate(const char* file, const char* section, const char* key,
                                   const char* value, const char* reserved, int16_t session);

/* ---- Reads. */

/* The text of `status` into `buffer` (at most length - 1 characters and a
 * NUL). Transport statuses and the three refused-login statuses are
 * answered here; others are asked of the server. */
SYSOPS_API int16_t s_errinfo(int16_t status, char* buffer, uint16_t length, int16_t session);
SYSOPS_API int16_t s_backupGet(const char* name, uint32_t value, void* out20, int16_t session);
SYSOPS_API int16_t s_configGet(SysConfig* config, int16_t session);
SYSOPS_API int16_t s_dbGet(const char* name, SysDatabase* db, int16_t session);
SYSOPS_API int16_t s_devGet(const char* name, SysDevice* device, int16_t session);
SYSOPS_API int16_t s_emGet(const char* name, SysExtModule* module, int16_t session);
SYSOPS_API int16_t s_familyGet(const char* name, SysFamily* family, int16_t session);
SYSOPS_API int16_t s_userGet(const char* name, SysUser* user, int16_t session);
/* One block of the file `name` in the server's file directory `dir` ("" for
 * the top): block number `block` of `size` bytes into `buffer`; *length
 * receives the bytes that came (0 at the end). */
SYSOPS_API int16_t s_recvfile(const char* dir, const char* name, int16_t block, void* buffer,
                              int16_t size, int16_t* length, int16_t session);
/* One block of a file to the server: block 0 starts the file afresh, every
 * further block is appended. */
SYSOPS_API int16_t s_sendfile(const char* dir, const char* name, int16_t block, const void* data,
                              int16_t length, int16_t session);

/* Listings: fixed-size entries into `buffer` (at most `size` bytes) and
 * their number into *count. The two 16-bit values are the server's (first
 * entry, and flags). */
SYSOPS_API int16_t s_showBackups(const char* name, int16_t first, int16_t flags, void* buffer,
                                 uint16_t size, int16_t* count, int16_t session);
SYSOPS_API int16_t s_showDbs(int16_t first, int16_t flags, void* buffer, uint16_t size,
                             int16_t* count, int16_t session);
SYSOPS_API int16_t s_showDbFiles(const char* name, int16_t first, int16_t flags, void* buffer,
                                 uint16_t size, int16_t* count, int16_t session);
SYSOPS_API int16_t s_showDbUsers(const char* name, int16_t first, int16_t flags, void* buffer,
                                 uint16_t size, int16_t* count, int16_t session);
SYSOPS_API int16_t s_showDevs(int16_t first, int16_t flags, void* buffer, uint16_t size,
                              int16_t* count, int16_t session);
SYSOPS_API int16_t s_showEms(int16_t first, int16_t flags, void* buffer, uint16_t size,
                             int16_t* count, int16_t session);
SYSOPS_API int16_t s_showFamilys(int16_t first, int16_t flags, void* buffer, uint16_t size,
                                 int16_t* count, int16_t session);
SYSOPS_API int16_t s_showFamilyMems(const char* name, int16_t first, int16_t flags, void* buffer,
                                    uint16_t size, int16_t* count, int16_t session);
SYSOPS_API int16_t s_showBackupIgnores(const char* name, int16_t first, int16_t flags,
                                       void* buffer, uint16_t size, int16_t* count,
                                       int16_t session);
SYSOPS_API int16_t s_showUserDbs(const char* name, int16_t first, int16_t flags, void* buffer,
                                 uint16_t size, int16_t* count, int16_t session);
SYSOPS_API int16_t s_showUsers(int16_t first, int16_t flags, void* buffer, uint16_t size,
                               int16_t* count, int16_t session);
/* The transport's server names, SYS_SERVER_ENTRY bytes each: at most
 * `maximum` copied, *count the number the transport knows. */
SYSOPS_API int16_t s_showServers(uint32_t reserved, uint16_t maximum, char* buffer,
                                 uint16_t reserved2, uint16_t* count, int16_t reserved3);
SYSOPS_API int16_t s_statistics(void* buffer, int16_t size, int16_t session);
SYSOPS_API int16_t s_dbUserGet(const char* db, const char* user, void* out4, int16_t session);
/* A new array of *count entries of SYS_DBD_ENTRY bytes (free it with
 * rm_freeMemory). `file` is required, and `db` or `dir` must be a text. */
SYSOPS_API int16_t s_getDbdFilenames(const char* db, const char* dir, const char* file,
                                     char** names, int16_t* count, int16_t session);
/* The server's version text, new (free it with rm_freeMemory). */
SYSOPS_API int16_t s_version(char** text, int16_t session);
/* The free bytes of the server's database directory, and its 10-byte
 * device name. Either out-argument may be null. */
SYSOPS_API int16_t s_getDiskFreeSpace(double* bytes, void* out10, int16_t session);
SYSOPS_API int16_t s_iniGet(const char* section, const char* key, char* buffer, int16_t length,
                            int16_t flag, int16_t session);
SYSOPS_API int16_t s_iniGetPrivate(const char* section, const char* key, char* buffer,
                                   int16_t length, int16_t flag, const char* file,
                                   const char* reserved, int16_t session);

#ifdef __cplusplus
}

static_assert(sizeof(SysDbFile) == 26, "database file entry");
static_assert(sizeof(SysDatabase) == 42, "database record");
static_assert(sizeof(SysUser) == 34, "user record");
static_assert(sizeof(SysExtModule) == 22, "extension module record");
static_assert(sizeof(SysConfig) == 152, "configuration record");
static_assert(sizeof(SysDevice) == 58, "device record");
static_assert(sizeof(SysFamily) == 10, "family record");
static_assert(sizeof(SysBackupIgnore) == 24, "backup exclusion record");
#endif

#endif /* VAULTRIX_SYSOPS_H_ */
