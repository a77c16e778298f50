// The module table the server loads: the "vxem" catalog module.
#include <string>

#include "plat/eventlog.h"
#include "quorbis_module.h"
#include "vxem_session.h"
#include "vxem_status.h"

namespace {

// The pointer returned is an owned VxemSession, or null after the reason went to the debug output.
void* Attach(int16_t remote_session, const char* user, uint16_t sys_type, const QuorbisModuleHost* host) {
  std::string error;
  auto session = qdsdll::VxemSession::Create(remote_session, user, sys_type, host, &error);
  if (!session) {
    plat::DebugOutput("QDSDLL", "vxem: " + error);
    return nullptr;
  }
  // Ownership passes to the holder of the pointer, who gives it back through Detach.
  return session.release();
}

int16_t Call(void* session, uint16_t function, RpcParmList* request, RpcParmList* reply) {
  if (!session) return qdsdll::kBadRequest;
  return static_cast<qdsdll::VxemSession*>(session)->Call(function, request, reply);
}

// Deleting a null session does nothing. The pointer must not be used in Call afterwards.
void Detach(void* session) { delete static_cast<qdsdll::VxemSession*>(session); }

// Static, so the pointer handed out by quorbis_module_entry stays valid while the module is
// loaded.
const QuorbisModuleEntry kEntry = {QUORBIS_MODULE_VERSION, Attach, Call, Detach};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuorbisModuleEntry* quorbis_module_entry(void) {
  return &kEntry;
}
