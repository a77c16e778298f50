// The values of a module call between the server and a module host process
// travel in the client runtime's own native message layout (the same
// machine on both ends), which checks every type, count and level when it
// decodes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "callhub.h"

namespace quorbis::emwire {

struct FreeParmList {
  void operator()(RpcParmList* list) const { rpc_freeParmList(list); }
};
using ParmListPtr = std::unique_ptr<RpcParmList, FreeParmList>;

// Appends the entries of `list` from `from` on (structures whole) to `*out`
// as one native message: false (with *out unchanged) when they do not
// encode, for instance past 65535 bytes.
bool EncodeValues(const RpcParmList& list, std::uint16_t from, std::vector<std::uint8_t>* out);
// The list those bytes hold, its cursor on the first value; null for bytes
// that are not a valid message.
ParmListPtr DecodeValues(const std::uint8_t* data, std::size_t size);
// Appends every entry of `from` from its cursor on to `to` (data pointers
// into `from`, which must outlive `to`'s encoding). False when `to` refuses.
bool AppendValues(RpcParmList* from, RpcParmList* to);

}  // namespace quorbis::emwire
