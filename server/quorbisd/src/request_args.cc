/*
 * Takes typed arguments one after another from a decoded request, so callers must ask for them in
 * the order the request holds them. Each function peeks at the next argument's type code and array
 * flag and fetches it with rpc_getParm only when they fit, because what the fetch writes depends
 * on that type. After a false return the outputs are not to be used.
 */
#include "request_args.h"

#include <cstring>

namespace quorbis {

bool NextText(RpcParmList* request, std::string* out) {
  RpcParm* e = nullptr;
  std::uint16_t code = 0;
  std::uint8_t array = 0;
  if (rpc_peekNextParm(request, &e, &code, &array, nullptr, nullptr) != RPC_S_OKAY ||
      code != RPC_T_STRING || array)
    return false;
  const char* text = nullptr;
  // A null string has to stop here: strnlen and std::string both need a real pointer.
  if (rpc_getParm(request, &text, nullptr) != RPC_S_OKAY || !text) return false;
  // The count includes the NUL; never read past it.
  *out = std::string(text, strnlen(text, e->count));
  return true;
}

// Signedness is not passed on: an RPC_T_USHORT of 65535 reaches the caller as -1, the same 16
// bits.
bool NextShort(RpcParmList* request, std::int16_t* out) {
  std::uint16_t code = 0;
  std::uint8_t array = 0;
  if (rpc_peekNextParm(request, nullptr, &code, &array, nullptr, nullptr) != RPC_S_OKAY ||
      (code != RPC_T_SHORT && code != RPC_T_USHORT) || array)
    return false;
  return rpc_getParm(request, out, nullptr) == RPC_S_OKAY;
}

bool NextBlock(RpcParmList* request, const std::uint8_t** data, std::uint16_t* size) {
  std::uint16_t code = 0;
  std::uint8_t array = 0;
  std::uint16_t bytes = 0;
  if (rpc_peekNextParm(request, nullptr, &code, &array, nullptr, &bytes) != RPC_S_OKAY) return false;
  // Only these forms hand out a data pointer; for a scalar, rpc_getParm
  // writes the value itself where the pointer would go.
  bool block = array ? code != RPC_T_BYTES && code != RPC_T_STRING : code == RPC_T_BYTES || code == RPC_T_STRUCT;
  if (!block) return false;
  const void* p = nullptr;
  // A null pointer still succeeds here, with the size forced to 0.
  if (rpc_getParm(request, &p, nullptr) != RPC_S_OKAY) return false;
  *data = static_cast<const std::uint8_t*>(p);
  *size = p ? bytes : 0;
  return true;
}

// Stricter than NextBlock: the only arrays accepted are of RPC_T_STRUCT, and a null pointer is
// refused, so `*data` is never null after true.
bool NextRecord(RpcParmList* request, const std::uint8_t** data, std::uint16_t* size) {
  std::uint16_t code = 0;
  std::uint8_t array = 0;
  std::uint16_t bytes = 0;
  if (rpc_peekNextParm(request, nullptr, &code, &array, nullptr, &bytes) != RPC_S_OKAY ||
      (code != RPC_T_BYTES && code != RPC_T_STRUCT) || (array && code != RPC_T_STRUCT))
    return false;
  const void* p = nullptr;
  if (rpc_getParm(request, &p, nullptr) != RPC_S_OKAY || !p) return false;
  *data = static_cast<const std::uint8_t*>(p);
  *size = bytes;
  return true;
}

}  // namespace quorbis
