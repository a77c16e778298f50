// libFuzzer target: malformed reply packets never crash the reader or make
// it write past the reply buffer.
#include <cstddef>
#include <cstdint>

#include "reply_chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ncp_fuzz::FeedChunks(data, size);
  return 0;
}
