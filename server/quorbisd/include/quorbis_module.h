/* The interface of an extension module of the database server.
 *
 * A module is a shared object lib<library>.so in the server's module
 * directory (setting "ModuleDirectory"), registered under its name with
 * s_emAdd. It exports QUORBIS_MODULE_ENTRY, a function that returns its
 * function table. Clients load it (s_emLoad), attach it and call it with its
 * handle as the module index; each client session gets a module session of
 * its own, which ends when the client detaches, logs out or goes away.
 * Every function of one module session is called from one thread at a
 * time. The server runs modules in a helper process of their own, so a
 * module that fails cannot take the server down with it. */
#ifndef VAULTRIX_QUORBIS_MODULE_H_
#define VAULTRIX_QUORBIS_MODULE_H_

#include <stdint.h>

#include "callhub.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QUORBIS_MODULE_VERSION 2
#define QUORBIS_MODULE_ENTRY "quorbis_module_entry"

/* What the server offers a module session about its client session. The
 * table and its texts stay valid from attach to detach. */
typedef struct QuorbisModuleHost {
  void* context; /* passed back to the functions below */
  /* The name of the database that the client session has open under the
   * server-form handle `db` (what the client sent, made with rpc_remoteDb);
   * NULL when the session has no such database open. Call it only from
   * within call(). */
  const char* (*database_name)(void* context, uint32_t db);
  /* 0 when the client session's user may open the database `name`, else
   * the negative status that opening it would return. */
  int16_t (*check_open)(void* context, const char* name);
  /* Where the server keeps the database files ("<name>.db") and the schema
   * files that describe them ("<name>.schema"). */
  const char* db_dir;
  const char* schema_dir;
  /* Empty: the databases are those files. Else they live in a PostgreSQL
   * database, and this is its libpq connection string (never with a
   * password in it): one schema per database. */
  const char* storage;
} QuorbisModuleHost;

typedef struct QuorbisModuleEntry {
  uint32_t version; /* QUORBIS_MODULE_VERSION */
  /* A new module session for the client session `remote_session` of `user`
   * whose representation is `sys_type` (0: the server's own); NULL refuses. */
  void* (*attach)(int16_t remote_session, const char* user, uint16_t sys_type,
                  const QuorbisModuleHost* host);
  /* Answers `function`: the arguments from `request` (its cursor on the
   * first), the results appended to `reply` with rpc_putParm. Returns the
   * function status; a malformed request gets a negative one. */
  int16_t (*call)(void* session, uint16_t function, RpcParmList* request, RpcParmList* reply);
  /* Ends a module session. */
  void (*detach)(void* session);
} QuorbisModuleEntry;

typedef const QuorbisModuleEntry* (*QuorbisModuleEntryFunction)(void);

#ifdef __cplusplus
}
#endif

#endif /* VAULTRIX_QUORBIS_MODULE_H_ */
