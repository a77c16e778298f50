/* VXLOG: the backup product's event logging, as the catalog client calls it.
 *
 * Callers load the library by its Windows name "VXLOG.DLL" and find its
 * functions by ordinal: VxlogProcName(ordinal) names the export that stands
 * under an ordinal. */
#ifndef VAULTRIX_VXLOG_H_
#define VAULTRIX_VXLOG_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VXLOG_API __attribute__((visibility("default")))

#define VXLOG_LIBRARY "VXLOG.DLL"
#define VXLOG_ORDINAL_EVENT 212

/* Ordinal 212: one numbered event of `module` with its message text, written
 * to the system's event log (syslog, the module as the event source).
 * `reserved1` and `reserved2` are passed as 0. */
typedef void (*VxlogEventFn)(const char* computer, uint32_t reserved1, uint32_t reserved2,
                             uint32_t code, const char* module, const char* text);
VXLOG_API void VxlogEvent(const char* computer, uint32_t reserved1, uint32_t reserved2,
                          uint32_t code, const char* module, const char* text);

/* The name of the function exported under `ordinal`, or NULL. */
VXLOG_API const char* VxlogProcName(int ordinal);

#ifdef __cplusplus
}
#endif

#endif /* VAULTRIX_VXLOG_H_ */
