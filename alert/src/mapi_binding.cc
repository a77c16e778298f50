#include "mapi_binding.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "plat/library.h"
#include "plat/root.h"

namespace alert {

namespace {

// Looked up in this order; the first missing one ends the binding.
constexpr const char* kEntryPoints[] = {
    "MAPILogon",    "MAPILogoff",     "MAPISendMail", "MAPISendDocuments",
    "MAPIFindNext", "MAPIReadMail",   "MAPISaveMail", "MAPIDeleteMail",
    "MAPIFreeBuffer", "MAPIAddress",  "MAPIDetails",  "MAPIResolveName",
};

struct Binding {
  std::mutex mu;
  void* library = nullptr;
  void* entries[std::size(kEntryPoints)] = {};
  bool complete = false;
  SimpleMapi api;
  bool testing = false;
  SimpleMapi test_api;
};

Binding& State() {
  static Binding* binding = new Binding;  // outlives every caller
  return *binding;
}

void ForgetLocked(Binding& b) {
  for (void*& e : b.entries) e = nullptr;
  b.api = SimpleMapi{};
  b.complete = false;
  b.testing = false;
  if (b.library != nullptr) {
    dlclose(b.library);
    b.library = nullptr;
  }
}

template <typename T>
T Entry(const Binding& b, const char* name) {
  for (std::size_t i = 0; i < std::size(kEntryPoints); ++i) {
    if (std::string_view(kEntryPoints[i]) == name) return reinterpret_cast<T>(b.entries[i]);
  }
  return nullptr;
}

}  // namespace

std::string MapiLibraryFile(const plat::Registry& registry) {
  return plat::LibraryFile(registry, kMapiLibraryName, VXMAPI_LIBRARY_NAME);
}

int BindSimpleMapi() {
  plat::Registry registry(plat::Root::FromEnvironment().RegistryDir());
  return BindSimpleMapi(registry);
}

int BindSimpleMapi(const plat::Registry& registry) {
  Binding& b = State();
  std::lock_guard<std::mutex> lock(b.mu);
  ForgetLocked(b);
  std::string file = MapiLibraryFile(registry);
  // Never unmapped: the worker thread is not stopped before teardown and
  // may still be inside the library when the binding is released.
  b.library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (b.library == nullptr) return 2;
  for (std::size_t i = 0; i < std::size(kEntryPoints); ++i) {
    b.entries[i] = dlsym(b.library, kEntryPoints[i]);
    if (b.entries[i] == nullptr) return 4;
  }
  b.api.logon = Entry<LPMAPILOGON>(b, "MAPILogon");
  b.api.logoff = Entry<LPMAPILOGOFF>(b, "MAPILogoff");
  b.api.send_mail = Entry<LPMAPISENDMAIL>(b, "MAPISendMail");
  b.api.resolve_name = Entry<LPMAPIRESOLVENAME>(b, "MAPIResolveName");
  b.api.free_buffer = Entry<LPMAPIFREEBUFFER>(b, "MAPIFreeBuffer");
  b.complete = true;
  return 0;
}

void UnbindSimpleMapi() {
  Binding& b = State();
  std::lock_guard<std::mutex> lock(b.mu);
  ForgetLocked(b);
}

const SimpleMapi* BoundSimpleMapi() {
  Binding& b = State();
  std::lock_guard<std::mutex> lock(b.mu);
  if (b.testing) return &b.test_api;
  // Bound once at start-up and read by the worker only afterwards.
  return b.complete ? &b.api : nullptr;
}

bool CopySimpleMapi(SimpleMapi* out) {
  Binding& b = State();
  std::lock_guard<std::mutex> lock(b.mu);
  if (b.testing) {
    *out = b.test_api;
    return true;
  }
  if (!b.complete) return false;
  *out = b.api;
  return true;
}

void SetSimpleMapiForTesting(const SimpleMapi* api) {
  Binding& b = State();
  std::lock_guard<std::mutex> lock(b.mu);
  ForgetLocked(b);
  if (api != nullptr) {
    b.testing = true;
    b.test_api = *api;
  }
}

}  // namespace alert
