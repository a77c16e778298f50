/* Engine control (libadmin.so): query, start, pause, continue and stop the
 * three engine services of the backup product, and record when an engine's
 * process started.
 *
 * Every function returns 0 on success or the Win32 error of the step that
 * failed, passed back unchanged; nothing is logged and no state is kept
 * between calls, so any thread may call any function at any time.
 *
 * Machine names: NULL, "" or this machine's computer name (compared without
 * regard to case, with or without a leading "\\") mean this machine. Any
 * other machine cannot be reached: 1722 (the RPC server is unavailable), as
 * opening its service control manager would fail.
 *
 * Callers that load the library by name find a function by its ordinal
 * through admin_ordinals.h. */
#ifndef VAULTRIX_ADMIN_H_
#define VAULTRIX_ADMIN_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VAULTRIX_ADMIN_EXPORT __attribute__((visibility("default")))

/* Selects the engine. */
typedef int32_t EngineIndex;
#define VAULTRIX_JOB_ENGINE 0      /* service "vxjobengine" */
#define VAULTRIX_TAPE_ENGINE 1     /* service "vxtapeengine" */
#define VAULTRIX_DATABASE_ENGINE 2 /* service "vxdbengine" */

/* Service states reported. */
#define VAULTRIX_SERVICE_STOPPED 1
#define VAULTRIX_SERVICE_START_PENDING 2
#define VAULTRIX_SERVICE_STOP_PENDING 3
#define VAULTRIX_SERVICE_RUNNING 4
#define VAULTRIX_SERVICE_CONTINUE_PENDING 5
#define VAULTRIX_SERVICE_PAUSE_PENDING 6
#define VAULTRIX_SERVICE_PAUSED 7

/* Stores the engine service's current state in *state. 87 for an engine
 * index outside 0..2 or a null `state`, 1060 when the service is not
 * installed. */
VAULTRIX_ADMIN_EXPORT uint32_t QueryVaultrixServerStatus(const char* machine, EngineIndex engine,
                                                         uint32_t* state);

/* Starts the engine: a paused engine is continued, a running or start-pending
 * one left alone (0), any other one started without arguments. */
VAULTRIX_ADMIN_EXPORT uint32_t StartVaultrixServer(const char* machine, EngineIndex engine);

/* Sends the continue control (1062 when the engine is not running). */
VAULTRIX_ADMIN_EXPORT uint32_t ContinueVaultrixServer(const char* machine, EngineIndex engine);

/* Sends the pause control (1062 when the engine is not running). */
VAULTRIX_ADMIN_EXPORT uint32_t PauseVaultrixServer(const char* machine, EngineIndex engine);

/* Stops the engine: a stopped or stop-pending engine gets no control and the
 * result is 0; any other one is sent the stop control. Does not wait for the
 * engine to have stopped. */
VAULTRIX_ADMIN_EXPORT uint32_t StopVaultrixServer(const char* machine, EngineIndex engine);

/* Writes the calling process's creation time, as a 64-bit file time (100 ns
 * units since 1601-01-01 UTC), to "StartTimeH" (high half) and "StartTimeL"
 * (low half), both REG_DWORD, under
 * HKLM\SOFTWARE\Tamberly\Vaultrix\CurrentVersion\Admin\JobEngine, TapeEngine
 * or DatabaseEngine. 87, with nothing written, for an index outside 0..2. */
VAULTRIX_ADMIN_EXPORT uint32_t RegisterVaultrixStartTime(EngineIndex engine);

/* The export ordinals. */
#define VAULTRIX_ORDINAL_QueryVaultrixServerStatus 1000
#define VAULTRIX_ORDINAL_StartVaultrixServer 1001
#define VAULTRIX_ORDINAL_ContinueVaultrixServer 1002
#define VAULTRIX_ORDINAL_PauseVaultrixServer 1003
#define VAULTRIX_ORDINAL_StopVaultrixServer 1004
#define VAULTRIX_ORDINAL_RegisterVaultrixStartTime 1005

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* VAULTRIX_ADMIN_H_ */
