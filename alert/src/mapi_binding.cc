/*
 * Holds one process-wide table of mail entry points behind a mutex. Binding first drops the
 * previous table, then loads the library chosen through the registry and fills the table; callers
 * take a pointer to it or a copy. A table set for tests hides the loaded one until the next bind
 * or unbind.
 */
#include "mapi_binding.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "simple_mapi_library.h"
#include "plat/root.h"

namespace alert {

namespace {

struct Binding {
  std::mutex mu;
  vxmapi::SimpleMapiLibrary library;
  bool complete = false;
  SimpleMapi api;
  bool testing = false;
  SimpleMapi test_api;
};

Binding& State() {
  static Binding* binding = new Binding;  // outlives every caller
  return *binding;
}

// The caller must hold b.mu, which is not recursive. test_api keeps its old contents; clearing
// testing is what hides it.
void ForgetLocked(Binding& b) {
  b.api = SimpleMapi{};
  b.complete = false;
  b.testing = false;
  b.library.Free();
}

}  // namespace

std::string MapiLibraryFile(const plat::Registry& registry) { return vxmapi::SimpleMapiFile(registry); }

int BindSimpleMapi() {
  plat::Registry registry(plat::Root::FromEnvironment().RegistryDir());
  return BindSimpleMapi(registry);
}

int BindSimpleMapi(const plat::Registry& registry) {
  Binding& b = State();
  std::lock_guard<std::mutex> lock(b.mu);
  ForgetLocked(b);
  // Never unmapped: the worker thread is not stopped before teardown and
  // may still be inside the library when the binding is released.
  const int rc = b.library.Load(registry, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // The old binding is already gone here, so a failed load leaves the service with none, not with
  // the previous one.
  if (rc != 0) return rc;
  b.api.logon = b.library.Entry<LPMAPILOGON>("MAPILogon");
  b.api.logoff = b.library.Entry<LPMAPILOGOFF>("MAPILogoff");
  b.api.send_mail = b.library.Entry<LPMAPISENDMAIL>("MAPISendMail");
  b.api.resolve_name = b.library.Entry<LPMAPIRESOLVENAME>("MAPIResolveName");
  b.api.free_buffer = b.library.Entry<LPMAPIFREEBUFFER>("MAPIFreeBuffer");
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
  // The lock covers the choice of table, not later reads through the pointer; CopySimpleMapi hands
  // out a copy made under the lock.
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
