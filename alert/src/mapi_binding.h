// The process-wide Simple MAPI binding of the service.
//
// The library is found by its Windows name "MAPI32.DLL": a REG_SZ value of
// that name under HKLM\SOFTWARE\Vaultrix\Platform\Libraries gives the file
// to load (a library name for the loader's search, or a path); without one
// the service loads our own libvxmapi.so.
#pragma once

#include "plat/registry.h"
#include "vxmapi/mapi.h"

namespace alert {

inline constexpr const char* kMapiLibraryName = VXMAPI_WINDOWS_NAME;

// The entry points the service calls.
struct SimpleMapi {
  LPMAPILOGON logon = nullptr;
  LPMAPILOGOFF logoff = nullptr;
  LPMAPISENDMAIL send_mail = nullptr;
  LPMAPIRESOLVENAME resolve_name = nullptr;
  LPMAPIFREEBUFFER free_buffer = nullptr;
};

// Loads the Simple MAPI library by name and looks up its entry points:
// 0 on success, 2 when the library cannot be loaded, 4 when an entry point
// is missing (those after it stay unset). The library map is read from the
// installation's registry.
int BindSimpleMapi();
// The same with the library map read from `registry`.
int BindSimpleMapi(const plat::Registry& registry);

// Forgets the entry points and frees the library.
void UnbindSimpleMapi();

// The bound entry points; null unless every one the service calls is
// bound.
const SimpleMapi* BoundSimpleMapi();
// A copy of them, taken under the binding's lock so a teardown on another
// thread cannot change them under a caller; false when not bound.
bool CopySimpleMapi(SimpleMapi* out);

// Replaces the binding with `api` (null: none) until the next Bind or
// Unbind, for tests of the e-mail method.
void SetSimpleMapiForTesting(const SimpleMapi* api);

// The file BindSimpleMapi loads for "MAPI32.DLL".
std::string MapiLibraryFile(const plat::Registry& registry);

}  // namespace alert
