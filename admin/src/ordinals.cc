// The ordinal-to-name table of libadmin.so for programs that load it by name.
#include "admin_ordinals.h"

#include <dlfcn.h>

namespace {

// In ordinal order from VAULTRIX_ORDINAL_QueryVaultrixServerStatus.
constexpr const char* kExportNames[] = {
    "QueryVaultrixServerStatus", "StartVaultrixServer", "ContinueVaultrixServer",
    "PauseVaultrixServer",       "StopVaultrixServer",  "RegisterVaultrixStartTime",
};
constexpr int kFirstOrdinal = VAULTRIX_ORDINAL_QueryVaultrixServerStatus;
// 1005 - 1000 + 1 = 6 names. An ordinal added at the end without its name stops the build; the
// order of the names is not checked.
static_assert(VAULTRIX_ORDINAL_RegisterVaultrixStartTime - kFirstOrdinal + 1 ==
                  sizeof kExportNames / sizeof kExportNames[0],
              "one name per ordinal");

}  // namespace

extern "C" {

const char* VaultrixAdminExportName(int ordinal) {
  // 1003 gives index 3, "PauseVaultrixServer"; 999 gives -1 and 1006 gives 6, both outside the
  // table.
  int index = ordinal - kFirstOrdinal;
  if (index < 0 || index >= static_cast<int>(sizeof kExportNames / sizeof kExportNames[0]))
    return nullptr;
  return kExportNames[index];
}

void* VaultrixAdminProcAddress(void* library, int ordinal) {
  const char* name = VaultrixAdminExportName(ordinal);
  // A null handle is stopped here because dlsym can take it as RTLD_DEFAULT and search the whole
  // process.
  return name && library ? dlsym(library, name) : nullptr;
}

}  // extern "C"
