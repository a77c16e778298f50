/* recstub: the navigational database API of the client runtime.
 *
 * Almost every d_ function packs its arguments into a parameter list, calls
 * one function of the database engine (module 1) on the server through
 * callhub and unpacks the results; only the address encoding works locally.
 *
 * Every function returns a 16-bit client status: the call result when the
 * call itself failed, otherwise the function status the server returned
 * (0 success, positive informational values such as 1 end of set and 2 not
 * found, negative errors). Client-side failures in -999..-1 also reach the
 * session's error callback (d_set_dberr).
 *
 * `db` is a database handle (session handle in the high 16 bits, database
 * number in the low 16); `session` a session handle from s_login. Database
 * addresses are 32-bit: file number in the high 8 bits, slot in the low 24.
 * Results are only stored when the status is 0. One thread of a process uses
 * the runtime at a time. */
#ifndef VAULTRIX_RECSTUB_H_
#define VAULTRIX_RECSTUB_H_

#include <stdint.h>

#include "callhub.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RECSTUB_API __attribute__((visibility("default")))

/* Statuses produced by the stubs besides those of callhub. */
#define D_S_NOTRANSID (-23)  /* a null transaction id */
#define D_S_NOFIELD (-5)     /* the field is not in the database's dictionary */

/* Dictionary description kinds of d_getDD. */
#define D_DD_RECORD 2 /* keyed by a record selector */
#define D_DD_FIELD 3  /* keyed by a field selector */

/* One request of d_grplock, 15 bytes packed. What `item`, `kind`, `flags`
 * and `lock_type` mean is the server's; `db` is the caller's database
 * handle (the stub sends its server form). */
typedef struct __attribute__((packed)) DbGroupLock {
  int16_t item;      /* record type or set selector */
  int16_t kind;      /* what `item` names */
  uint32_t address;  /* database address, for a lock on one record */
  uint32_t db;       /* database handle */
  int16_t flags;
  char lock_type;    /* e.g. 'r' or 'w' */
} DbGroupLock;

/* ---- Opening and closing. */

/* Opens database `name` with `mode` on `session`; *db becomes
 * session * 65536 + the server's database number (0 when either is 0). */
RECSTUB_API int16_t d_open(const char* name, const char* mode, int16_t session, uint32_t* db);
RECSTUB_API int16_t d_iopen(const char* name, const char* mode, int16_t session, uint32_t* db);
/* Closes the session's databases and forgets their dictionary descriptions. */
RECSTUB_API int16_t d_close(int16_t session);
/* Closes one database and forgets its dictionary descriptions. */
RECSTUB_API int16_t d_iclose(uint32_t db);
RECSTUB_API int16_t d_initialize(uint32_t db);
RECSTUB_API int16_t d_dbflush(uint32_t db);
RECSTUB_API int16_t d_checkpoint(int16_t session);

/* ---- Transactions, time-outs and lock modes (session-wide). */

RECSTUB_API int16_t d_trbegin(const char* id, int16_t session);
RECSTUB_API int16_t d_trmark(const char* id, int16_t session);
RECSTUB_API int16_t d_trrollback(const char* id, int16_t session);
RECSTUB_API int16_t d_trend(int16_t session);
RECSTUB_API int16_t d_trabort(int16_t session);
/* *flag: whether a transaction is open. */
RECSTUB_API int16_t d_tractive(int16_t* flag, int16_t session);
RECSTUB_API int16_t d_timeout(int16_t seconds, int16_t session);
RECSTUB_API int16_t d_release(int16_t value, int16_t session);
RECSTUB_API int16_t d_rdlockmodes(int16_t value1, int16_t value2, int16_t session);
/* 12 bytes of change information into `buffer`. */
RECSTUB_API int16_t d_getchgInfo(void* buffer, int16_t session);

/* ---- Locks. */

RECSTUB_API int16_t d_cmlock(int16_t set, const char* lock_type, uint32_t db);
RECSTUB_API int16_t d_colock(int16_t set, const char* lock_type, uint32_t db);
RECSTUB_API int16_t d_crslock(int16_t set, const char* lock_type, uint32_t db);
RECSTUB_API int16_t d_cslock(int16_t set, const char* lock_type, uint32_t db);
RECSTUB_API int16_t d_rtlock(int16_t record, const char* lock_type, uint32_t db);
RECSTUB_API int16_t d_stlock(int16_t set, const char* lock_type, uint32_t db);
RECSTUB_API int16_t d_crlock(const char* lock_type, uint32_t db);
RECSTUB_API int16_t d_dbalock(uint32_t address, const char* lock_type, uint32_t db);
/* Locks `count` requests at once. */
RECSTUB_API int16_t d_grplock(const DbGroupLock* requests, uint16_t count, int16_t session);
RECSTUB_API int16_t d_cmfree(int16_t set, uint32_t db);
RECSTUB_API int16_t d_cofree(int16_t set, uint32_t db);
RECSTUB_API int16_t d_crfree(uint32_t db);
RECSTUB_API int16_t d_csfree(int16_t set, uint32_t db);
RECSTUB_API int16_t d_rtfree(int16_t record, uint32_t db);
RECSTUB_API int16_t d_stfree(int16_t set, uint32_t db);
RECSTUB_API int16_t d_dbafree(uint32_t address, uint32_t db);

/* ---- Keys. `field` is a field selector; a key value is as long as the field. */

RECSTUB_API int16_t d_keyfind(int32_t field, const void* value, uint32_t db);
/* Partial key: the first `component` - 1 components match whole and `length`
 * bytes of the component-th. */
RECSTUB_API int16_t d_pkeyfind(int32_t field, int16_t component, uint16_t length,
                               const void* value, uint32_t db);
RECSTUB_API int16_t d_pkeynext(int32_t field, int16_t component, uint16_t length,
                               const void* value, uint32_t db);
RECSTUB_API int16_t d_pkeyprev(int32_t field, int16_t component, uint16_t length,
                               const void* value, uint32_t db);
RECSTUB_API int16_t d_keynext(int32_t field, uint32_t db);
RECSTUB_API int16_t d_keyprev(int32_t field, uint32_t db);
RECSTUB_API int16_t d_keyfrst(int32_t field, uint32_t db);
RECSTUB_API int16_t d_keylast(int32_t field, uint32_t db);
RECSTUB_API int16_t d_keyexist(int32_t field, uint32_t db);
RECSTUB_API int16_t d_keystore(int32_t field, uint32_t db);
RECSTUB_API int16_t d_keydel(int32_t field, uint32_t db);
RECSTUB_API int16_t d_keydir(int32_t field, int16_t direction, uint32_t db);
/* The key value of the current record. */
RECSTUB_API int16_t d_keyread(int32_t field, void* buffer, uint32_t db);
RECSTUB_API int16_t d_curkey(uint32_t db);
RECSTUB_API int16_t d_setkey(int32_t field, const void* value, uint32_t db);
RECSTUB_API int16_t d_InsertKey(int32_t field, const void* key, int16_t length, uint32_t address,
                                uint32_t db);
/* Key positions: the size of one, then reading and restoring it. */
RECSTUB_API int16_t d_keyszstate(int32_t field, int32_t* size, uint32_t db);
RECSTUB_API int16_t d_keyrdstate(int32_t field, void* buffer, uint32_t db);
RECSTUB_API int16_t d_keywrstate(int32_t field, const void* buffer, uint32_t db);

/* ---- Records. */

RECSTUB_API int16_t d_recread(int16_t record, void* buffer, uint32_t db);
RECSTUB_API int16_t d_recwrite(int16_t record, const void* buffer, uint32_t db);
/* Creates a record from `buffer`; it becomes current. */
RECSTUB_API int16_t d_fillnew(int16_t record, const void* buffer, uint32_t db);
RECSTUB_API int16_t d_fillnewat(int16_t record, const void* buffer, const uint32_t* address,
                                uint32_t db);
RECSTUB_API int16_t d_makenew(int16_t record, uint32_t db);
RECSTUB_API int16_t d_delete(uint32_t db);
/* Disconnects the current record from every set and deletes it. */
RECSTUB_API int16_t d_disdel(uint32_t db);
RECSTUB_API int16_t d_recfrst(int16_t record, uint32_t db);
RECSTUB_API int16_t d_reclast(int16_t record, uint32_t db);
RECSTUB_API int16_t d_recnext(uint32_t db);
RECSTUB_API int16_t d_recprev(uint32_t db);
RECSTUB_API int16_t d_recset(int16_t record, uint32_t db);
RECSTUB_API int16_t d_recsetat(int16_t record, int32_t value, uint32_t db);
RECSTUB_API int16_t d_PageZeroRead(uint16_t value, void* buffer, int16_t length, uint32_t db);

/* ---- Current record. */

RECSTUB_API int16_t d_crget(uint32_t* address, uint32_t db);
RECSTUB_API int16_t d_crset(const uint32_t* address, uint32_t db);
RECSTUB_API int16_t d_crtype(int16_t* record, uint32_t db);
RECSTUB_API int16_t d_crread(int32_t field, void* buffer, uint32_t db);
RECSTUB_API int16_t d_crwrite(int32_t field, const void* value, uint32_t db);
/* The session's current-record table: `length` bytes at most; *received
 * is what the server had. */
RECSTUB_API int16_t d_rdcurr(void* buffer, int16_t length, int16_t* received, uint32_t db);
RECSTUB_API int16_t d_wrcurr(const void* buffer, uint16_t length, uint32_t db);

/* ---- Sets: owners, members and their currency. */

RECSTUB_API int16_t d_connect(int16_t set, uint32_t db);
RECSTUB_API int16_t d_connectn(int16_t set, uint32_t db);
RECSTUB_API int16_t d_discon(int16_t set, uint32_t db);
RECSTUB_API int16_t d_findco(int16_t set, uint32_t db);
RECSTUB_API int16_t d_findfm(int16_t set, uint32_t db);
RECSTUB_API int16_t d_findlm(int16_t set, uint32_t db);
RECSTUB_API int16_t d_findnm(int16_t set, uint32_t db);
RECSTUB_API int16_t d_findpm(int16_t set, uint32_t db);
RECSTUB_API int16_t d_ismember(int16_t set, uint32_t db);
RECSTUB_API int16_t d_isowner(int16_t set, uint32_t db);
RECSTUB_API int16_t d_members(int16_t set, int32_t* count, uint32_t db);
RECSTUB_API int16_t d_cmtype(int16_t set, int16_t* record, uint32_t db);
RECSTUB_API int16_t d_cotype(int16_t set, int16_t* record, uint32_t db);
RECSTUB_API int16_t d_csmget(int16_t set, uint32_t* address, uint32_t db);
RECSTUB_API int16_t d_csoget(int16_t set, uint32_t* address, uint32_t db);
RECSTUB_API int16_t d_csmset(int16_t set, const uint32_t* address, uint32_t db);
RECSTUB_API int16_t d_csoset(int16_t set, const uint32_t* address, uint32_t db);
RECSTUB_API int16_t d_csmread(int16_t set, int32_t field, void* buffer, uint32_t db);
RECSTUB_API int16_t d_csoread(int16_t set, int32_t field, void* buffer, uint32_t db);
RECSTUB_API int16_t d_csmwrite(int16_t set, int32_t field, const void* value, uint32_t db);
RECSTUB_API int16_t d_csowrite(int16_t set, int32_t field, const void* value, uint32_t db);
RECSTUB_API int16_t d_setmm(int16_t set1, int16_t set2, uint32_t db);
RECSTUB_API int16_t d_setmo(int16_t set1, int16_t set2, uint32_t db);
RECSTUB_API int16_t d_setom(int16_t set1, int16_t set2, uint32_t db);
RECSTUB_API int16_t d_setoo(int16_t set1, int16_t set2, uint32_t db);
RECSTUB_API int16_t d_setmr(int16_t set, uint32_t db);
RECSTUB_API int16_t d_setor(int16_t set, uint32_t db);
RECSTUB_API int16_t d_setrm(int16_t set, uint32_t db);
RECSTUB_API int16_t d_setro(int16_t set, uint32_t db);

/* ---- Dictionary and error texts. */

/* The description of a record (D_DD_RECORD) or field (D_DD_FIELD): its
 * descriptor entries and the size of the data they describe, from the
 * dictionary cache or else from the server (then cached until the database
 * or the session is closed). `*desc` points into the cache. Every out may be
 * NULL. */
RECSTUB_API int16_t d_getDD(int16_t kind, int32_t key, uint16_t* count, uint16_t* size,
                            RpcParm** desc, uint32_t db);
/* The text of the session's last error into `buffer` (`length` bytes, NUL
 * included): a transport failure's own text, else the server's. */
RECSTUB_API int16_t d_errinfo(char* buffer, int16_t length, int16_t session);

/* ---- Database addresses (local). */

RECSTUB_API int16_t d_encode_dba(int16_t file, int32_t slot, uint32_t* address);
/* Either out may be NULL. */
RECSTUB_API int16_t d_decode_dba(uint32_t address, int16_t* file, int32_t* slot);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(DbGroupLock) == 15, "a group lock request is 15 bytes");
#else
_Static_assert(sizeof(DbGroupLock) == 15, "a group lock request is 15 bytes");
#endif

#endif /* VAULTRIX_RECSTUB_H_ */
