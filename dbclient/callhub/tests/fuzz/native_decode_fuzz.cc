// Fuzz target: the native decoder, then a re-encoding of what it accepted.
#include <cstring>

#include "basekit.h"
#include "callhub.h"
#include "decode_fuzz.h"
#include "walk_list.h"

namespace callhub_fuzz {

void NativeDecodeOne(const uint8_t* data, std::size_t size) {
  if (size > 0xFFFF) size = 0xFFFF;
  // An exact-size block, so reading one byte past it is caught.
  void* buf = rm_getMemory(static_cast<uint32_t>(size), 0);
  if (size) std::memcpy(buf, data, size);
  RpcParmList* list = nullptr;
  if (dpl_decodeNative(&list, buf, static_cast<uint16_t>(size)) != 0) {
    rm_freeMemory(buf, 0);
    return;
  }
  volatile unsigned sink = WalkList(list);
  (void)sink;
  dpl_encodeNative(list, nullptr, nullptr);
  rpc_freeParmList(list);
}

}  // namespace callhub_fuzz

#ifdef CALLHUB_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  callhub_fuzz::NativeDecodeOne(data, size);
  return 0;
}
#endif
