/* Finding the engine-control functions by export ordinal, for programs that
 * load libadmin.so by name instead of linking it (static library
 * admin_ordinals; libadmin.so itself exports only the six functions). */
#ifndef VAULTRIX_ADMIN_ORDINALS_H_
#define VAULTRIX_ADMIN_ORDINALS_H_

#include "admin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The name exported under `ordinal` (1000 to 1005), or NULL. */
const char* VaultrixAdminExportName(int ordinal);

/* What GetProcAddress gives for an ordinal: the function exported under
 * `ordinal` by `library` (a dlopen handle of libadmin.so), or NULL. */
void* VaultrixAdminProcAddress(void* library, int ordinal);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* VAULTRIX_ADMIN_ORDINALS_H_ */
