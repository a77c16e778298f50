/* VXCORE: the backup product's core library, as the catalog client calls
 * it: the job queue.
 *
 * Callers load it by its Windows name "VXCORE.DLL" and find its functions by
 * ordinal: VxCoreProcName(ordinal) names the export under an ordinal.
 *
 * The queue of this computer is kept under <root>/jobqueue and is shared by
 * every process of the installation. The queue of another computer is not
 * reachable from here: opening it fails with 53 (bad network path).
 *
 * Results are 0 on success, else a Win32 error number. */
#ifndef VAULTRIX_VXCORE_H_
#define VAULTRIX_VXCORE_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VXCORE_API __attribute__((visibility("default")))

#define VXCORE_LIBRARY "VXCORE.DLL"
#define VXCORE_ORDINAL_REMOVE_JOB 143
#define VXCORE_ORDINAL_LIST_JOBS 157
#define VXCORE_ORDINAL_JOB_STATE 158
#define VXCORE_ORDINAL_NEXT_JOB 159
#define VXCORE_ORDINAL_OPEN_QUEUE 305
#define VXCORE_ORDINAL_SUBMIT_JOB 500

/* The job entry a listing gives (44 bytes, 32-bit little-endian values). */
#define VXCORE_ENTRY_SIZE 44
#define VXCORE_ENTRY_ID 0        /* job identifier */
#define VXCORE_ENTRY_TYPE 4      /* job type */
#define VXCORE_ENTRY_FLAGS 8     /* the record's 16-bit value at 8 */
#define VXCORE_ENTRY_NEXT_RUN 12 /* next run time (calendar time) */
#define VXCORE_ENTRY_SUBMITTED 16 /* the record's time at 56 */
#define VXCORE_ENTRY_STATE 20    /* VXCORE_JOB_* */
#define VXCORE_ENTRY_RUNNER 24   /* process id of the runner, 0 when none */

/* Job states, as VxCoreJobState tells them. */
#define VXCORE_JOB_WAITING 0
#define VXCORE_JOB_HELD 1    /* submitted with the record's value at 8 set */
#define VXCORE_JOB_RUNNING 2 /* leave it alone */

/* The job record a submission gives (292 bytes, little-endian). */
#define VXCORE_RECORD_SIZE 292
#define VXCORE_RECORD_TYPE 4       /* 16-bit job type */
#define VXCORE_RECORD_FLAGS 8      /* 16-bit: 1 holds the job */
#define VXCORE_RECORD_SUBMITTED 56 /* 32-bit calendar time of the submission */
#define VXCORE_RECORD_NEXT_RUN 60  /* 32-bit calendar time of the next run */

/* The job type of the catalog pruning. */
#define VXCORE_JOB_TYPE_PRUNING 18

/* The buffer size of a listing (1034 entries). */
#define VXCORE_LIST_BUFFER_SIZE 45496
/* The size of the listing's request block. */
#define VXCORE_LIST_REQUEST_SIZE 404

/* Ordinal 305: opens the queue of `computer` (NULL or this computer's name);
 * `flags` is 0. `*queue` is a handle for the other calls. */
typedef uint32_t (*VxCoreOpenJobQueueFn)(const char* computer, uint32_t flags, uint32_t* queue);
VXCORE_API uint32_t VxCoreOpenJobQueue(const char* computer, uint32_t flags, uint32_t* queue);

/* Ordinal 159: the job after `*cursor` (0 starts at the first) in the order
 * of submission into `entry` (VXCORE_ENTRY_SIZE bytes), and `*cursor`
 * moved past it; 18 (no more files) after the last. */
typedef uint32_t (*VxCoreNextJobFn)(const char* computer, uint32_t queue, uint32_t* cursor,
                                    uint8_t* entry);
VXCORE_API uint32_t VxCoreNextJob(const char* computer, uint32_t queue, uint32_t* cursor,
                                  uint8_t* entry);

/* Ordinal 157: the entries of every job into `buffer` (`size` bytes) and
 * their number into `*count`; `request` is VXCORE_LIST_REQUEST_SIZE bytes of
 * zeros (or NULL). When not all fit, those that fit are given and the result
 * is 234 (more data). */
typedef uint32_t (*VxCoreListJobsFn)(const char* computer, uint32_t queue, uint8_t* buffer,
                                     uint32_t size, uint32_t* count, const uint8_t* request);
VXCORE_API uint32_t VxCoreListJobs(const char* computer, uint32_t queue, uint8_t* buffer,
                                   uint32_t size, uint32_t* count, const uint8_t* request);

/* Ordinal 158: the state of a job from its entry's values at 24 (runner)
 * and 20 (state): VXCORE_JOB_RUNNING only while the runner process lives. */
typedef uint32_t (*VxCoreJobStateFn)(uint32_t runner, uint32_t state);
VXCORE_API uint32_t VxCoreJobState(uint32_t runner, uint32_t state);

/* Ordinal 143: removes the job `job`; 1168 (not found) when there is none. */
typedef uint32_t (*VxCoreRemoveJobFn)(const char* computer, uint32_t queue, uint32_t job);
VXCORE_API uint32_t VxCoreRemoveJob(const char* computer, uint32_t queue, uint32_t job);

/* Ordinal 500: queues the job `record` (`size` is VXCORE_RECORD_SIZE),
 * kept as given; `*job` (may be NULL) is its identifier. `queue` and `flags`
 * are 0. */
typedef uint32_t (*VxCoreSubmitJobFn)(const char* computer, uint32_t queue, uint32_t flags,
                                      const uint8_t* record, uint32_t size, uint32_t* job);
VXCORE_API uint32_t VxCoreSubmitJob(const char* computer, uint32_t queue, uint32_t flags,
                                    const uint8_t* record, uint32_t size, uint32_t* job);

/* The name of the function exported under `ordinal`, or NULL. */
VXCORE_API const char* VxCoreProcName(int ordinal);

#ifdef __cplusplus
}
#endif

#endif /* VAULTRIX_VXCORE_H_ */
