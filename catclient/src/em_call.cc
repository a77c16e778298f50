/*
 * Carries requests to the catalog's extension module and reads its replies. A caller fills an
 * EmRequest, sends it by constructing an EmReply, then takes the results in the order they came,
 * since TakeRecords and TakeInteger each read on from where the last take stopped. GatherPages
 * repeats this with one request until a page comes short, fails or nears the record limit, and
 * hands its caller a malloc block to free.
 */
#include "em_call.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace catclient {

namespace {

// A server that keeps sending full pages would otherwise have the client
// gather until memory runs out; no catalog list comes near this.
constexpr std::uint32_t kMostRecords = 1u << 22;

}  // namespace

EmRequest::EmRequest(std::uint16_t capacity) : list_(rpc_initParmList(dpl_makeDataDesc(capacity, nullptr, 0))) {}

// The call stands in the body because `status_` is declared after `result_`: made from an
// initializer of `result_`, its status would be overwritten by the default 0.
EmReply::EmReply(std::int16_t handle, std::uint16_t function, const EmRequest& request, std::int16_t session) {
  result_ = rpc_emCall(handle, function, request.list(), &reply_, &status_, session);
}

bool TakeInteger(RpcParmList* results, std::int64_t* value) {
  std::uint16_t type = 0;
  std::uint8_t array = 0;
  if (!results || rpc_peekNextParm(results, nullptr, &type, &array, nullptr, nullptr) != RPC_S_OKAY || array)
    return false;
  unsigned char raw[8] = {};
  switch (type) {
    case RPC_T_CHAR: case RPC_T_UCHAR: case RPC_T_SHORT: case RPC_T_USHORT:
    case RPC_T_INT: case RPC_T_LONG: case RPC_T_UINT: case RPC_T_ULONG:
      break;
    default:
      return false;
  }
  if (rpc_getParm(results, raw, nullptr) != RPC_S_OKAY) return false;
  auto as = [&]<typename T>(T) {
    T v;
    std::memcpy(&v, raw, sizeof v);
    return static_cast<std::int64_t>(v);
  };
  // Width and sign follow the sent type: a byte 0xFF gives -1 as CHAR and 255 as UCHAR. `default`
  // is left with UINT and ULONG.
  switch (type) {
    case RPC_T_CHAR: *value = as(std::int8_t{}); break;
    case RPC_T_UCHAR: *value = as(std::uint8_t{}); break;
    case RPC_T_SHORT: *value = as(std::int16_t{}); break;
    case RPC_T_USHORT: *value = as(std::uint16_t{}); break;
    case RPC_T_INT: case RPC_T_LONG: *value = as(std::int32_t{}); break;
    default: *value = as(std::uint32_t{}); break;
  }
  return true;
}

ReplyRecords TakeRecords(RpcParmList* results, std::size_t record_size) {
  std::uint16_t type = 0;
  std::uint16_t bytes = 0;
  if (!results || rpc_peekNextParm(results, nullptr, &type, nullptr, nullptr, &bytes) != RPC_S_OKAY ||
      type != RPC_T_BYTES)
    return {};
  const void* data = nullptr;
  std::int64_t n = 0;
  if (rpc_getParm(results, &data, nullptr) != RPC_S_OKAY || !data || !TakeInteger(results, &n) || n <= 0) return {};
  // With 1000 bytes, 300 a record and a count of 5, n is 3. The block is not copied here, so it
  // must be used before the EmReply goes.
  return {data, static_cast<std::uint32_t>(std::min<std::int64_t>(n, bytes / record_size))};
}

std::uint32_t CopyRecords(const ReplyRecords& records, std::size_t record_size, std::uint32_t limit, void* dest) {
  const std::uint32_t n = std::min(records.n, limit);
  if (n > 0) std::memcpy(dest, records.data, n * record_size);
  return n;
}

void* GatherPages(std::int16_t handle, std::int16_t session, const PagedList& list, const FillPage& fill,
                  std::uint32_t* count) {
  const std::size_t page_bytes = list.record_size * list.page_records;
  auto* block = static_cast<unsigned char*>(std::malloc(page_bytes));
  if (!block) return nullptr;
  EmRequest request(list.capacity);
  if (!request.made()) {
    std::free(block);
    return nullptr;
  }
  fill(request, 1);
  std::uint32_t gathered = 0;
  std::uint32_t capacity = list.page_records;
  for (;;) {
    EmReply reply(handle, list.function, request, session);
    const std::uint32_t n = CopyRecords(TakeRecords(reply.results(), list.record_size), list.record_size,
                                        list.page_records, block + gathered * list.record_size);
    gathered += n;
    if (!reply.ok() || n != list.page_records || gathered + list.page_records > kMostRecords) break;
    // Only whole pages lead here, so `gathered` equals `capacity` and the next page needs room
    // before it is asked for. The separate pointer keeps `block` valid if realloc fails.
    void* larger = std::realloc(block, (capacity + list.page_records) * list.record_size);
    if (!larger) break;
    block = static_cast<unsigned char*>(larger);
    capacity += list.page_records;
    request.Restart();
    fill(request, 0);
  }
  if (count) *count = gathered;
  return block;
}

}  // namespace catclient
