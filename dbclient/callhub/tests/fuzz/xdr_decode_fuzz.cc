// Fuzz target: the portable decoder in both structure layouts.
#include <cstring>
#include <vector>

#include "basekit.h"
#include "callhub.h"
#include "decode_fuzz.h"
#include "walk_list.h"

namespace callhub_fuzz {

void XdrDecodeOne(const uint8_t* data, std::size_t size) {
  // The decoder takes a 16-bit length, so without the cap 65536 bytes would be passed as 0.
  if (size > 0xFFFF) size = 0xFFFF;
  // A copy of exactly the message's size lets the sanitizer see a read past its end; both passes
  // share it.
  std::vector<uint8_t> exact(data, data + size);
  for (uint8_t flags : {uint8_t{0}, uint8_t{DPL_REP_ALIGNED}}) {
    RpcParmList* list = nullptr;
    if (dpl_decode(&list, exact.data(), static_cast<uint16_t>(size), flags) != DPL_OK) continue;
    volatile unsigned sink = WalkList(list);
    (void)sink;
    void* out = nullptr;
    uint16_t length = 0;
    // Re-encoding uses the layout just decoded, and its separate block is freed apart from the
    // list.
    if (dpl_encode(list, &out, &length, flags, 3, nullptr) == DPL_OK) rm_freeMemory(out, 0);
    rpc_freeParmList(list);
  }
}

}  // namespace callhub_fuzz

#ifdef CALLHUB_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  callhub_fuzz::XdrDecodeOne(data, size);
  return 0;
}
#endif
