// Fuzz targets of the two decoders. Each decodes one message and, when it
// decodes, reads every byte the resulting list points at, so a decoder that
// hands out a pointer past the message shows under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace callhub_fuzz {

void NativeDecodeOne(const uint8_t* data, std::size_t size);
void XdrDecodeOne(const uint8_t* data, std::size_t size);

}  // namespace callhub_fuzz
