#include "mapi_binding.h"

namespace alert {

// Until the mail library is built, the binding reports it cannot be loaded.
int BindSimpleMapi() { return 2; }
void UnbindSimpleMapi() {}

}  // namespace alert
