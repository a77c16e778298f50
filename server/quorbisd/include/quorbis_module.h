/* The interface of an extension module of the database server.
 *
 * A module is a shared object lib<library>.so in the server's module
 * directory (setting "ModuleDirectory"), registered under its name with
 * s_emAdd. It exports QUORBIS_MODULE_ENTRY, a function that returns its
 * function table. Clients load it (s_emLoad), attach it and call it with its
 * handle as the module index; each client session gets a module session of
 * its own, which ends when the client detaches, logs out or goes away.
 * Every function of one module session is called from that session's
 * thread only; attach may be called from any session's thread at the same
 * time. */
#ifndef VAULTRIX_QUORBIS_MODULE_H_
#define VAULTRIX_QUORBIS_MODULE_H_

#include <stdint.h>

#include "callhub.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QUORBIS_MODULE_VERSION 1
#define QUORBIS_MODULE_ENTRY "quorbis_module_entry"

typedef struct QuorbisModuleEntry {
  uint32_t version; /* QUORBIS_MODULE_VERSION */
  /* A new module session for the client session `remote_session` of `user`
   * whose representation is `sys_type` (0: the server's own); NULL refuses. */
  void* (*attach)(int16_t remote_session, const char* user, uint16_t sys_type);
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
