// An extension module for the tests. Functions: 1 answers its text argument
// back; 2 how many calls its session has had; 3 the name of the database
// under the handle it gets (status 1: none); 4 the host's check_open of the
// name it gets, as status; 5 the host's database and schema directories;
// 6 every argument back as it came; 7 dereferences a null pointer; 8 aborts;
// 9 exits the process; 10 never returns; 11 makes its detach never return.
// Others -1. Attaching the user "crasher" dereferences a null pointer.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "quorbis_module.h"

namespace {

struct EchoSession {
  const QuorbisModuleHost* host = nullptr;
  int16_t calls = 0;
  bool hang_in_detach = false;
};

void* Attach(int16_t, const char* user, uint16_t, const QuorbisModuleHost* host) {
  if (std::strcmp(user, "crasher") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  auto* s = new EchoSession;
  s->host = host;
  return s;
}

const char* TakeText(RpcParmList* request) {
  const char* text = nullptr;
  if (rpc_getParm(request, &text, nullptr) != RPC_S_OKAY) return nullptr;
  return text;
}

// Puts every remaining argument of `request` into `reply` unchanged.
int16_t EchoAll(RpcParmList* request, RpcParmList* reply) {
  for (;;) {
    void* data = nullptr;
    RpcParm* e = nullptr;
    int16_t rc = rpc_getParm(request, &data, &e);
    if (rc == RPC_S_NOMORE) return 0;
    if (rc != RPC_S_OKAY) return -1;
    uint16_t code = e->type & 0xFF;
    if (code == RPC_T_STRUCT)
      rc = rpc_putStructParm(reply, e, data);
    else if ((e->type & RPC_F_ARRAY) || code == RPC_T_BYTES || code == RPC_T_STRING)
      rc = rpc_putParm(reply, e->type & ~RPC_F_NODATA, data, e->count);
    else
      rc = rpc_putParm(reply, e->type, e->value, 0);
    if (rc != RPC_S_OKAY) return -1;
  }
}

int16_t Call(void* session, uint16_t function, RpcParmList* request, RpcParmList* reply) {
  auto* s = static_cast<EchoSession*>(session);
  ++s->calls;
  switch (function) {
    case 1: {
      const char* text = TakeText(request);
      if (!text) return -1;
      rpc_putParm(reply, RPC_T_STRING, text, 0);  // copied when the reply is encoded
      return 0;
    }
    case 2:
      rpc_putParm(reply, RPC_T_SHORT, &s->calls, 0);
      return 0;
    case 3: {
      uint32_t db = 0;
      if (rpc_getParm(request, &db, nullptr) != RPC_S_OKAY) return -1;
      const char* name = s->host->database_name(s->host->context, db);
      if (!name) return 1;
      rpc_putParm(reply, RPC_T_STRING, name, 0);
      return 0;
    }
    case 4: {
      const char* name = TakeText(request);
      return name ? s->host->check_open(s->host->context, name) : -1;
    }
    case 5:
      rpc_putParm(reply, RPC_T_STRING, s->host->db_dir, 0);
      rpc_putParm(reply, RPC_T_STRING, s->host->schema_dir, 0);
      return 0;
    case 6:
      return EchoAll(request, reply);
    case 7: {
      volatile int* nowhere = nullptr;
      return static_cast<int16_t>(*nowhere);
    }
    case 8:
      abort();
    case 9:
      _exit(3);
    case 10:
      for (;;) pause();
    case 11:
      s->hang_in_detach = true;
      return 0;
    default:
      return -1;
  }
}

void Detach(void* session) {
  auto* s = static_cast<EchoSession*>(session);
  while (s->hang_in_detach) pause();
  delete s;
}

const QuorbisModuleEntry kEntry = {QUORBIS_MODULE_VERSION, Attach, Call, Detach};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuorbisModuleEntry* quorbis_module_entry(void) {
  return &kEntry;
}
