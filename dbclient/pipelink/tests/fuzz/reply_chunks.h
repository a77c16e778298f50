// Drives the reply reader with packets cut from a flat byte string, as the
// fuzz target and the corpus replay test both do.
//
// Input: packets one after another, each as a 16-bit little-endian length
// and that many bytes; a length above 8006 stands for an oversized pipe
// message (its first 8006 bytes are what the reader sees).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ncp_fuzz {

// The reader's verdict: 0 for a whole reply, the code that ended the
// transaction, or NCP_RC_DATA_INCOMPLETE when the packets ran out first.
std::uint16_t FeedChunks(const std::uint8_t* data, std::size_t size);

}  // namespace ncp_fuzz
