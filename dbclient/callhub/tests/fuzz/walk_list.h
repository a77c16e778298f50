// Reads everything a decoded list describes.
#pragma once

#include <cstdint>
#include <cstring>

#include "callhub.h"

namespace callhub_fuzz {

// The sum has no meaning of its own; it gives the reads a result that the callers store in a
// volatile.
inline unsigned WalkList(RpcParmList* list) {
  unsigned sum = 0;
  for (;;) {
    RpcParm* entry = nullptr;
    uint16_t code = 0, bytes = 0;
    uint8_t is_array = 0;
    // Peeking must come first, because rpc_getParm moves on and returns no length.
    if (rpc_peekNextParm(list, &entry, &code, &is_array, nullptr, &bytes) != 0) break;
    unsigned char value[8];
    if (rpc_getParm(list, value, nullptr) != 0) break;
    bool scalar = !is_array && code != RPC_T_BYTES && code != RPC_T_STRING && code != RPC_T_STRUCT;
    if (scalar) continue;
    const unsigned char* p;
    std::memcpy(&p, value, sizeof p);
    if (!p) continue;
    for (uint16_t k = 0; k < bytes; ++k) sum += p[k];
    // This relies on the decoder having checked for the NUL, which the counted loop above does not
    // prove.
    if (code == RPC_T_STRING) sum += static_cast<unsigned>(std::strlen(reinterpret_cast<const char*>(p)));
  }
  return sum;
}

}  // namespace callhub_fuzz
