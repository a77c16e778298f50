// The process-wide Simple MAPI binding of the service.
#pragma once

namespace alert {

// Loads the Simple MAPI library by name and looks up its entry points:
// 0 on success, 2 when the library cannot be loaded, 4 when an entry point
// is missing.
int BindSimpleMapi();

// Forgets the entry points and frees the library.
void UnbindSimpleMapi();

}  // namespace alert
