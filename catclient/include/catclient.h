/* catclient: the backup catalog API of the backup product's programs.
 *
 * The functions reach the database server through the client runtime
 * (callhub, recstub). Those that update tapes and drives log in themselves,
 * take the cross-process locks and log out again; the dictionary functions
 * work on a database handle the caller has opened (d_open). Results are
 * 16-bit client statuses unless a function says otherwise.
 *
 * Processes coordinate through named objects opened when the library is
 * loaded: the semaphore "BackupDB" (a count on it suspends catalog updates)
 * and the mutexes "TapeEngineMutex", "TapeIDMutex" and "QueueMutex".
 *
 * Login settings: REG_SZ values ServerName (default "VAULTRIX") and UserName
 * (default "admin") of HKLM\SOFTWARE\Tamberly\Vaultrix\CurrentVersion\Database;
 * the password (default "mantle") is the file <root>/catclient/password,
 * which must be a regular file of the user, readable by nobody else. */
#ifndef VAULTRIX_CATCLIENT_H_
#define VAULTRIX_CATCLIENT_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CATCLIENT_API __attribute__((visibility("default")))

/* ---- Connection, login and locks. */

/* 1 when the database server answers a ping, else 0. */
CATCLIENT_API int VXDBIsRunning(void);
/* No work: 1 and 0. */
CATCLIENT_API int VXDBConnectToDBServer(void);
CATCLIENT_API int VXDBDisconnectFromDBServer(void);
/* Up to three login attempts a second apart; the last attempt's status. */
CATCLIENT_API int16_t VXDBLogin(int16_t* session);
/* One login to "server@computer" (the server alone for a NULL computer). */
CATCLIENT_API int16_t VXDBLoginToComputer(const char* computer, int16_t* session);
CATCLIENT_API int16_t VXDBShutDownServer(void);
/* The "BackupDB" semaphore, for callers that raise or lower the suspension
 * of catalog updates (a plat::NamedSemaphore* for C++ callers); NULL when
 * the library did not load. C callers pass it to the two functions below;
 * a handle taken before a fork stays good for them in the child (C++
 * callers ask for the handle again there: an object's handles do not
 * survive fork).
 *
 * Example: a catalog backup keeps the tape and drive updates of every
 * process of the product out while it copies the databases.
 *
 *   void* backup_db = VXDBGetDBSemaphoreHandle();
 *   if (backup_db && VXDBRaiseDBSemaphore(backup_db, 1, NULL) == 0) {
 *     copy_the_catalog();
 *     VXDBLowerDBSemaphore(backup_db, 0);  // takes our count back
 *   }
 */
CATCLIENT_API void* VXDBGetDBSemaphoreHandle(void);
/* Raises the suspension by `count` (at least 1) counts; `*previous` (may
 * be NULL) gets the count before. 0 on success, else a platform error: 6
 * not this library's semaphore handle, 87 a count below 1, 298 the count
 * would pass the maximum of 100 (nothing changes). */
CATCLIENT_API uint32_t VXDBRaiseDBSemaphore(void* semaphore, int32_t count, int32_t* previous);
/* Lowers the suspension by one count, waiting up to `timeout_ms`
 * (0xFFFFFFFF: for ever) while there is none: 0 when a count was taken,
 * 258 when none came in time, 6 not this library's semaphore handle, or
 * another platform error. */
CATCLIENT_API uint32_t VXDBLowerDBSemaphore(void* semaphore, uint32_t timeout_ms);
/* The text of the calling thread's last platform error, or its number in
 * decimal when there is no text. Returns `buffer`. */
CATCLIENT_API char* VXDBGetLastErrorText(char* buffer, uint32_t size);
/* The session's last database error text. Returns `buffer`. */
CATCLIENT_API char* VXDBGetLastDBErrorText(char* buffer, int16_t size, int16_t session);
/* The character after the one at `text` in the current locale. */
CATCLIENT_API const char* VXDBMBNextChar(const char* text);

/* ---- Name and string dictionaries (identifiers are database addresses;
 * 0 is none). Names live in vxtpsdat, strings in vxobject. */

CATCLIENT_API uint32_t CalcHashValue(const void* bytes, uint16_t length);
/* The name's identifier, inserting the name when it is missing. */
CATCLIENT_API uint32_t VXDBGetNameID(uint32_t db, const char* name);
/* The same without record and set locks, for callers that hold them. */
CATCLIENT_API uint32_t VXDBGetNameIDNoLock(uint32_t db, const char* name);
/* The identifier, or 0 when the name is not in the dictionary. */
CATCLIENT_API uint32_t VXDBGetNameIDOnly(uint32_t db, const char* name);
/* The name into `buffer` (`size` bytes, NUL included; never more). */
CATCLIENT_API char* VXDBGetName(uint32_t db, uint32_t id, char* buffer, uint16_t size);
CATCLIENT_API uint32_t VXDBGetStringID(uint32_t db, const char* text);
CATCLIENT_API uint32_t VXDBGetStringIDOnly(uint32_t db, const char* text);
CATCLIENT_API char* VXDBGetString(uint32_t db, uint32_t id, char* buffer, uint16_t size);

/* ---- Tapes and tape drives. Times are seconds since 1970; stored dates
 * and timestamps are MS-DOS (FAT) ones in local time. */

/* A tape as the tape engine reports it registered, formatted or erased. */
typedef struct __attribute__((packed)) VXDBTapeRegistration {
  char previous_name[24];
  uint16_t previous_id_a;
  uint16_t previous_id_b;
  char name[24];
  uint16_t id_a;
  uint16_t id_b;
  uint32_t time1;
  uint32_t time2;
  uint8_t flags[3];
  uint8_t spare;
  uint32_t time3;
} VXDBTapeRegistration;

/* Use of a tape in a drive: counts U1 to U8. */
typedef struct __attribute__((packed)) VXDBTapeUsage {
  char name[24];
  uint16_t id_a;
  uint16_t id_b;
  uint32_t counts[8];
  uint8_t drive_address[4];
} VXDBTapeUsage;

typedef struct __attribute__((packed)) VXDBDriveDescription {
  uint8_t address[4];
  int16_t type; /* -1: no drive */
  char text1[10];
  char text2[18];
  char text3[8];
  uint32_t drive_number;
  uint8_t flag;
} VXDBDriveDescription;

typedef struct __attribute__((packed)) VXDBDriveErrorReport {
  uint8_t address[4];
  uint16_t value1;
  char tape_name[24];
  uint16_t id_a;
  uint16_t id_b;
  uint32_t value2;
  char text[16];
  uint32_t counts[6]; /* R1 to R6 */
} VXDBDriveErrorReport;

/* The tape record of vxtape. */
typedef struct __attribute__((packed)) VXDBTapeRecord {
  uint16_t tape_number;
  uint16_t first_drive;
  char name[24];
  uint16_t id_a;
  uint16_t id_b;
  uint8_t unused32;
  uint8_t flags[3];
  uint32_t registered[3];
  uint32_t format_count;
  uint32_t c0;
  uint32_t since_format[7]; /* S1 to S7 */
  uint32_t life[7];         /* L1 to L7 */
  char text[20];
  uint16_t erase_date;      /* 0 while the tape is current */
  uint8_t unused134[6];
} VXDBTapeRecord;

/* The drive configuration record of vxtpdrv. */
typedef struct __attribute__((packed)) VXDBDriveRecord {
  uint8_t address[4];
  int16_t type;
  char text2[18];
  char text3[16];
  char text1[10];
  uint8_t flag;
  uint8_t unused51;
  uint32_t cleaning_count;
  int32_t cleaning_date;
  uint32_t usage_time;
  uint32_t drive_number;
  uint32_t counters[3]; /* D1 to D3 */
  uint16_t retire_date; /* 0: the active configuration */
  uint8_t unused82[6];
} VXDBDriveRecord;

/* A drive's error report, a member of the drive record's set. */
typedef struct __attribute__((packed)) VXDBDriveErrorRecord {
  uint16_t tape_number; /* 0: the tape is unknown */
  uint16_t value1;
  uint32_t value2;
  uint32_t timestamp;
  char text[16];
  uint32_t counts[6]; /* E1 to E6 */
  uint32_t format_count;
  uint32_t c0;
  uint32_t zero;
  uint32_t life[6]; /* L2 to L7 of the tape before the report */
} VXDBDriveErrorRecord;

/* Each returns 0 also when the work was skipped because updates are
 * suspended (format and erase requests then wait in the process's queue
 * for its next format); -1 when the work was not done: the library did not
 * load, a lock was not had in 10 s, a request found no room in the queue,
 * or the login failed; else the last database status. A process that
 * forks may call them in its children. */
CATCLIENT_API int16_t VXDBRegisterTape(const VXDBTapeRegistration* tape);
/* An empty name erases only. */
CATCLIENT_API int16_t VXDBFormatTape(const VXDBTapeRegistration* tape);
CATCLIENT_API int16_t VXDBEraseTape(const VXDBTapeRegistration* tape);
CATCLIENT_API int16_t VXDBUpdateTape(const VXDBTapeUsage* usage);
CATCLIENT_API int16_t VXDBGetTapeRecord(int16_t session, const char* name, uint16_t id_a,
                                        uint16_t id_b, VXDBTapeRecord* record);
CATCLIENT_API int16_t VXDBGetTapeInfo(void* reserved, const char* name, uint16_t id_a,
                                      uint16_t id_b, VXDBTapeRecord* record);
CATCLIENT_API int16_t VXDBRegisterTapeDrv(void* reserved, const VXDBDriveDescription* drive);
CATCLIENT_API int16_t VXDBHeadCleanTapeDrv(void* reserved, uint8_t a0, uint8_t a1, uint8_t a2,
                                           uint8_t a3);
CATCLIENT_API int16_t VXDBGetHeadCleanTapeDrv(void* reserved, uint8_t a0, uint8_t a1, uint8_t a2,
                                              uint8_t a3, uint32_t* date, uint32_t* count);
CATCLIENT_API int16_t VXDBUsageTimeTapeDrv(void* reserved, uint8_t a0, uint8_t a1, uint8_t a2,
                                           uint8_t a3, uint32_t time);
CATCLIENT_API int16_t VXDBRegisterTapeDrvErr(void* reserved, const VXDBDriveErrorReport* report);

/* ---- Server status and settings. Each function that talks to the server
 * logs in to `computer`'s server itself and logs out again. */

/* The server's running state: from the local shared block, or from the
 * extension module of another computer's server; zeros when unknown. */
typedef struct __attribute__((packed)) VXDBServerStatus {
  uint32_t sessions; /* sessions logged in */
  uint32_t state;    /* the server's service state */
  uint32_t calls;    /* requests answered */
  uint32_t zero;
} VXDBServerStatus;

/* Settings of section "Database" (defaults 2048, 1, 30, 0, 0). */
typedef struct __attribute__((packed)) VXDBServerConfig {
  uint32_t buffer_size;          /* BackupDaemonBufferSize */
  uint32_t enable_pruning;       /* EnableDatabasePruning */
  uint32_t pruning_days;         /* PruningDays */
  uint32_t pruning_time;         /* PruningTime: seconds after local midnight */
  uint32_t enable_delay_pruning; /* EnableDelayPruning */
  uint32_t reserved;             /* always 5242880 */
} VXDBServerConfig;

/* NULL or the local computer name reads the local server. */
CATCLIENT_API void VXDBGetDBServerStatus(const char* computer, VXDBServerStatus* status);
/* Reads the settings (the process's last read gives the defaults) and takes
 * the pruning time from the scheduled pruning job when pruning is on. */
CATCLIENT_API void VXDBGetDBServerConfig(const char* computer, VXDBServerConfig* config);
/* Writes the settings (the process's last read for NULL) and schedules the
 * pruning job anew. */
CATCLIENT_API void VXDBSetDBServerConfig(const char* computer, const VXDBServerConfig* config);
CATCLIENT_API int16_t VXDBInitializeDatabase(const char* computer, const char* database);
CATCLIENT_API int16_t VXDBGetDatabaseAccessMode(const char* computer, int32_t* mode);
CATCLIENT_API int16_t VXDBSetDatabaseAccessMode(const char* computer, int16_t mode);
/* The server's minimum free disk space, 10485760 when it has none set. */
CATCLIENT_API uint32_t VXDBGetMinDiskFreeSpace(const char* computer);
CATCLIENT_API int16_t VXDBSetMinDiskFreeSpace(const char* computer, uint32_t value);
/* Loads and attaches "vxem" on `session`, registering it first when the
 * server does not know it. A NULL `handle` does nothing: RPC_S_NULLARG. */
CATCLIENT_API int16_t VXDBLoadEM(int16_t* handle, int16_t session);
/* 0 for a zero handle. */
CATCLIENT_API int16_t VXDBUnloadEM(int16_t handle, int16_t session);

/* ---- Path identifiers and stored objects. */

/* The string identifier of the full path of a list entry (32 bytes): the
 * path text of its field at 4, the separator of its session type (byte 1:
 * 23 ":", 24 "/", else "\\") and the name of its field at 8 (at 12 when
 * that is 0); 0 when a text is missing or the path is not in the string
 * dictionary. Works on databases the caller has open. */
CATCLIENT_API uint32_t VXDBGetCombinedPathID(uint32_t string_db, uint32_t name_db, const void* entry);
/* The string identifier of host + separator + path ("\\" after a host that
 * begins with two backslashes, else "/"), or 0. */
CATCLIENT_API uint32_t VXDBCombineHostIDPathID(uint32_t string_db, uint32_t host_id, uint32_t path_id);
/* Stores the value of object (type, name) in vxobject on `session`; 0 also
 * when nothing had to be stored. The object text "%TTTTname%value" is cut
 * at 511 characters. Waits while catalog updates are suspended. */
CATCLIENT_API int16_t VXDBPutObject(int16_t session, uint16_t type, const char* name, const char* value);
/* The value into `value` (`size` bytes with its NUL), empty on a failure;
 * only the first 255 characters of the object text are read back. */
CATCLIENT_API int16_t VXDBGetObject(int16_t session, uint16_t type, const char* name, char* value,
                                    uint16_t size);

/* ---- Catalog listings. Each returns a block from the process heap
 * (malloc) with *count entries, or NULL with *count 0; the caller releases
 * it (free, or VXDBFreeList for callers with another allocator). A damaged
 * or half-pruned catalog lists what it holds: a computer whose host text
 * is missing is listed, and a volume whose path text is missing is a bare
 * volume of its own. A "string database" is a handle on vxobject, a "data
 * database" one on vxtpsdat. */

/* The session record of vxtape (record 10001). */
typedef struct __attribute__((packed)) VXDBSessionRecord {
  uint16_t session_number;
  uint16_t unused2;
  uint16_t tape_number;
  uint8_t unused6;
  uint8_t session_type;
  uint16_t s8;
  uint16_t s10;
  uint32_t s12;
  uint32_t s16;
  uint32_t s20; /* ordering value: the larger is the newer */
  uint32_t unused24;
  uint32_t s28;
  uint32_t s32;
  uint32_t unused36;
  uint32_t host_id; /* string identifiers */
  uint32_t path_id;
  uint8_t unused48[8];
} VXDBSessionRecord;

/* The data record of vxtpsdat (record 10000): one directory or file. */
typedef struct __attribute__((packed)) VXDBDataRecord {
  uint16_t session_number;
  uint16_t path_low; /* low 16 bits of path_id */
  uint32_t path_id;  /* the holding directory (string identifier) */
  uint32_t d8;
  uint32_t d12;
  uint32_t d16;
  uint32_t second_name_id; /* name identifiers */
  uint32_t first_name_id;
  uint32_t unused28;
  uint16_t second_name_low;
  uint16_t first_name_low;
  uint8_t kind; /* 6 a directory, 7 a file */
  uint8_t unused37[3];
} VXDBDataRecord;

/* The common entry of the lists, and the parent of the next level. */
typedef struct __attribute__((packed)) VXDBListEntry {
  uint8_t kind; /* 0,1,2,20 computer; 5 volume; 6,7 directory, file; 9 session */
  uint8_t session_type;
  uint16_t session_number; /* 0: dropped by merging */
  uint32_t field4;  /* host, or the holding directory's path */
  uint32_t field8;  /* path (volume), or the first name */
  uint32_t field12; /* path, or the second name */
  uint32_t field16; /* S20, or D8 */
  uint32_t field20;
  uint32_t field24;
  uint32_t address; /* of the record the entry came from */
} VXDBListEntry;

typedef struct __attribute__((packed)) VXDBTapeEntry {
  uint8_t kind; /* 8 */
  uint8_t zero;
  char name[24];
  uint16_t id_a;
  uint8_t unused28[4];
} VXDBTapeEntry;

typedef struct __attribute__((packed)) VXDBComputerEntry {
  uint32_t host_id;
  uint8_t unused4[52];
} VXDBComputerEntry;

/* One version of a volume, directory or file, with its session and tape. */
typedef struct __attribute__((packed)) VXDBVersionRecord {
  char tape_name[24];
  uint16_t id_a;
  uint16_t id_b;
  char tape_text[20]; /* not NUL-terminated when full */
  uint32_t s20;
  uint16_t s8;
  uint16_t s10;
  uint32_t s12;
  uint32_t host_id;
  uint32_t path_id;
  uint32_t s16;
  uint32_t s28;
  uint32_t s32;
  VXDBListEntry entry;
  uint8_t unused112[12];
} VXDBVersionRecord;

/* Flag 0: sessions of types 10, 11, 12, 25, 26, 45; else 20, 21, 22, 27,
 * 29, 40 to 44. One entry per computer, from its first session. */
CATCLIENT_API VXDBListEntry* VXDBGetServerList(int16_t session, uint32_t flag, uint32_t* count);
CATCLIENT_API VXDBComputerEntry* VXDBGetComputerList(int16_t session, uint32_t* count);
/* Volumes of a computer (its entry's field 8 is the host), newest session
 * of each, on current tapes. */
CATCLIENT_API VXDBListEntry* VXDBGetVolumeList(int16_t session, uint32_t string_db,
                                               const VXDBListEntry* computer, uint32_t* count);
/* The items of the directory `parent` names (a volume or a directory). */
CATCLIENT_API VXDBListEntry* VXDBGetDataList(void* reserved, uint32_t string_db, uint32_t data_db,
                                             const VXDBListEntry* parent, uint32_t* count);
/* Current tapes, once per name (any case) and identifier A. */
CATCLIENT_API VXDBTapeEntry* VXDBGetTapeList(int16_t session, uint32_t* count);
CATCLIENT_API VXDBListEntry* VXDBGetSessionList(int16_t session, const VXDBTapeEntry* tape,
                                                uint32_t* count);
/* Versions of a volume (kind 5), directory (6) or file (7), newest first.
 * A volume's versions are its computer's sessions whose path begins with
 * the volume's text (field 8; for a merged volume whose text is not in the
 * dictionary by itself, the volume of its path, field 12). */
CATCLIENT_API VXDBVersionRecord* VXDBGetVersionHistory(int16_t session, uint32_t string_db,
                                                       const VXDBListEntry* entry, uint32_t* count);
/* One version record for the entry's session, whatever its tape. */
CATCLIENT_API VXDBVersionRecord* VXDBGetTapeSessionInfo(int16_t session, const VXDBListEntry* entry);
/* Releases a block of the functions above. */
CATCLIENT_API void VXDBFreeList(void* block);

/* ---- Catalog queries answered by the extension module "vxem" (handle
 * from VXDBLoadEM). Blocks come from the process heap as above. A zero
 * module handle, session or database handle gives NULL (or 0) at once;
 * count and status out-arguments are set to 0 first. A status result is
 * the call's result when the call failed, else the module's status. */

/* Records the module produces and this library passes on unread. */
#define VXDB_DETAIL_RECORD_SIZE 306
#define VXDB_JOB_RECORD_SIZE 80
#define VXDB_FILE_BY_TAPE_RECORD_SIZE 38

/* Pruning: `value` receives the module's first result. A zero module
 * handle returns 0 at once, having asked nothing. */
CATCLIENT_API int16_t VXDBemPurgeCatUp(int16_t handle, int16_t session, uint32_t db_a, uint32_t db_b,
                                       uint32_t* value);
CATCLIENT_API int16_t VXDBemPurgeCatSession(int16_t handle, int16_t session, uint32_t db_a, uint32_t db_b,
                                            int32_t long_value, int16_t short_value, uint32_t* value);
/* The lists of the client-side walks above, gathered page by page. */
CATCLIENT_API VXDBListEntry* VXDBemGetDataList(int16_t handle, int16_t session, uint32_t string_db,
                                               uint32_t data_db, const VXDBListEntry* parent, uint32_t* count);
CATCLIENT_API VXDBListEntry* VXDBemGetServerList(int16_t handle, int16_t session, uint32_t flag,
                                                 uint32_t* count);
/* Merged locally as VXDBGetVolumeList merges. */
CATCLIENT_API VXDBListEntry* VXDBemGetVolumeList(int16_t handle, int16_t session, uint32_t string_db,
                                                 const VXDBListEntry* computer, uint32_t* count);
CATCLIENT_API VXDBTapeEntry* VXDBemGetTapeList(int16_t handle, int16_t session, uint32_t* count);
CATCLIENT_API VXDBListEntry* VXDBemGetSessionList(int16_t handle, int16_t session, const VXDBTapeEntry* tape,
                                                  uint32_t* count);
/* Newest session first. Kind 5 is the volume history; kinds other than 5,
 * 6 and 7 give NULL; versions the module marks with session number 0 are
 * not counted. */
CATCLIENT_API VXDBVersionRecord* VXDBemGetVersionHistory(int16_t handle, int16_t session, uint32_t string_db,
                                                         const VXDBListEntry* entry, uint32_t* count);
CATCLIENT_API VXDBVersionRecord* VXDBemGetVolumeVersionHistory(int16_t handle, int16_t session,
                                                               uint32_t string_db, const VXDBListEntry* volume,
                                                               uint32_t* count);
/* One request each, into a block of fixed size: up to 100 detail records,
 * 50 job records, 30 tape records, 512 session records. */
CATCLIENT_API void* VXDBemGetDetailList(int16_t handle, int16_t session, uint32_t db, int16_t a, uint32_t* count,
                                        int16_t b, int16_t* status);
CATCLIENT_API void* VXDBemGetJobRecList(int16_t handle, int16_t session, uint32_t db, uint32_t* count,
                                        int16_t value, int16_t* status);
CATCLIENT_API VXDBTapeRecord* VXDBemGetTapeRecList(int16_t handle, int16_t session, uint32_t db, uint32_t* count,
                                                   int16_t value, int16_t* status);
CATCLIENT_API VXDBSessionRecord* VXDBemGetSessRecList(int16_t handle, int16_t session, uint32_t db, int16_t a,
                                                      int16_t b, uint32_t* count, int16_t c, int16_t* status);
/* A block of exactly *count file-by-tape records, or NULL (also for b < 1,
 * which sends nothing). */
CATCLIENT_API void* VXDBemGetFileByTapeView(int16_t handle, int16_t session, uint32_t db, int16_t a, int16_t b,
                                            uint32_t* count, int16_t* status);
/* The server's disk space: the text (the directory of the catalog's files)
 * into `text`, which must hold VXDB_DISK_SPACE_TEXT_SIZE bytes (a longer
 * text is cut and always ends with its NUL inside them), and four values
 * in bytes: the size of the directory's file system, the space free to the
 * server, all the free space, and what the catalog's files take. A zero
 * module handle or session returns 0 at once, asking nothing, with the
 * text empty and the values 0. */
#define VXDB_DISK_SPACE_TEXT_SIZE 260
CATCLIENT_API int16_t VXDBemGetDiskSpace(int16_t handle, int16_t session, char* text, double* value1,
                                         double* value2, double* value3, double* value4);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define CATCLIENT_SIZE_CHECK(type, size) static_assert(sizeof(type) == size, #type)
#else
#define CATCLIENT_SIZE_CHECK(type, size) _Static_assert(sizeof(type) == size, #type)
#endif
CATCLIENT_SIZE_CHECK(VXDBTapeRegistration, 72);
CATCLIENT_SIZE_CHECK(VXDBTapeUsage, 64);
CATCLIENT_SIZE_CHECK(VXDBDriveDescription, 47);
CATCLIENT_SIZE_CHECK(VXDBDriveErrorReport, 78);
CATCLIENT_SIZE_CHECK(VXDBTapeRecord, 140);
CATCLIENT_SIZE_CHECK(VXDBDriveRecord, 88);
CATCLIENT_SIZE_CHECK(VXDBDriveErrorRecord, 88);
CATCLIENT_SIZE_CHECK(VXDBSessionRecord, 56);
CATCLIENT_SIZE_CHECK(VXDBDataRecord, 40);
CATCLIENT_SIZE_CHECK(VXDBListEntry, 32);
CATCLIENT_SIZE_CHECK(VXDBTapeEntry, 32);
CATCLIENT_SIZE_CHECK(VXDBComputerEntry, 56);
CATCLIENT_SIZE_CHECK(VXDBVersionRecord, 124);
CATCLIENT_SIZE_CHECK(VXDBServerStatus, 16);
CATCLIENT_SIZE_CHECK(VXDBServerConfig, 24);
#undef CATCLIENT_SIZE_CHECK

#endif /* VAULTRIX_CATCLIENT_H_ */
