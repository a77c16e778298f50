// An extension module for the tests: function 1 answers its text argument
// back, function 2 how many calls its session has had; others -1.
#include <cstring>

#include "quorbis_module.h"

namespace {

struct EchoSession {
  int16_t calls = 0;
};

void* Attach(int16_t, const char*, uint16_t) { return new EchoSession; }

int16_t Call(void* session, uint16_t function, RpcParmList* request, RpcParmList* reply) {
  auto* s = static_cast<EchoSession*>(session);
  ++s->calls;
  if (function == 1) {
    const char* text = nullptr;
    if (rpc_getParm(request, &text, nullptr) != RPC_S_OKAY || !text) return -1;
    rpc_putParm(reply, RPC_T_STRING, text, 0);  // copied when the reply is encoded
    return 0;
  }
  if (function == 2) {
    rpc_putParm(reply, RPC_T_SHORT, &s->calls, 0);
    return 0;
  }
  return -1;
}

void Detach(void* session) { delete static_cast<EchoSession*>(session); }

const QuorbisModuleEntry kEntry = {QUORBIS_MODULE_VERSION, Attach, Call, Detach};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuorbisModuleEntry* quorbis_module_entry(void) {
  return &kEntry;
}
