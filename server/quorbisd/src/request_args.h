// Arguments taken from a decoded request with their types checked, so a
// request of the wrong shape is refused instead of misread.
#pragma once

#include <cstdint>
#include <string>

#include "callhub.h"

namespace quorbis {

// A string argument; false for another type or a null string.
bool NextText(RpcParmList* request, std::string* out);
// A 16-bit argument, signed or not.
bool NextShort(RpcParmList* request, std::int16_t* out);
// A record argument: a byte block, or a structure in the portable form.
bool NextRecord(RpcParmList* request, const std::uint8_t** data, std::uint16_t* size);
// A block argument of any size: a byte block, a structure or an array
// (a character array is how `%Ns` travels). A plain scalar is not a block:
// its value is no pointer to data. `*data` is null for an empty block.
bool NextBlock(RpcParmList* request, const std::uint8_t** data, std::uint16_t* size);

}  // namespace quorbis
