// What the stub libraries share: a request list, the call of one module
// function, and the results of its reply: an integer of whatever width the
// server sent, and the bytes of a result copied no further than both the
// caller's room and what arrived.
#pragma once

#include <cstddef>
#include <cstdint>

#include "callhub.h"

namespace callhub_stubs {

// A request list for `parms` user parameters, or null with *status set.
RpcParmList* NewRequest(uint16_t parms, int16_t* status);

// Sends `request` (always freed) as function `function` of `module`. A
// non-zero call result is returned as it is; a non-zero function status is
// returned with no reply. Otherwise 0 and, when `reply` is given, the reply
// positioned on the first result (the caller frees it).
int16_t CallModule(uint16_t module, uint16_t function, uint8_t call_class, int16_t session,
                   RpcParmList* request, RpcParmList** reply);

// Failures go through ModRPCError with `caller` and `position`.
int16_t TakeInteger(const char* caller, RpcParmList* reply, int16_t position, int64_t* value);
// A scalar's own bytes, else the data it points to; *copied (if given)
// receives the bytes copied.
int16_t TakeBytes(const char* caller, RpcParmList* reply, int16_t position, void* dest,
                  std::size_t limit, std::size_t* copied = nullptr);

// A block and the count the server sends after it (listings, file reads,
// the current-record table): where the block's bytes are in the reply (a
// scalar's own bytes; null when no data came), how many arrived, its type
// code, and the count. Nothing is copied yet, so the caller can bound the
// copy by the count as well.
struct CountedBlock {
  const void* data = nullptr;
  std::size_t bytes = 0;
  uint16_t code = 0;
  int64_t count = 0;
};
// The block at `position` and the count after it.
int16_t TakeCountedBlock(const char* caller, RpcParmList* reply, int16_t position, CountedBlock* out);

// Frees `reply` and returns `status`.
inline int16_t Finish(RpcParmList* reply, int16_t status) {
  rpc_freeParmList(reply);
  return status;
}

}  // namespace callhub_stubs
