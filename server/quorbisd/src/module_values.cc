/*
 * Turns parameter lists into native message bytes and back, and moves values from one list to
 * another. EncodeValues works on a scratch copy so the caller's list stays as it was, and
 * DecodeValues builds a new list that the caller owns.
 */
#include "module_values.h"

#include <cstring>

#include "basekit.h"

namespace quorbis::emwire {

bool EncodeValues(const RpcParmList& list, std::uint16_t from, std::vector<std::uint8_t>* out) {
  // Rejecting a larger `from` keeps the subtraction from wrapping. With 5 entries and `from` 2, 3
  // are encoded; `from` 5 gives an empty message.
  if (from > list.count) return false;
  std::uint16_t n = static_cast<std::uint16_t>(list.count - from);
  // A copy of the entries: encoding marks and sizes them in place.
  ParmListPtr copy(dpl_makeDataDesc(n > 0 ? n : 1, nullptr, 0));
  if (!copy) return false;
  if (n > 0) std::memcpy(copy->entries, list.entries + from, n * sizeof(RpcParm));
  copy->count = n;
  void* bytes = nullptr;
  std::uint16_t length = 0;
  if (dpl_encodeNative(copy.get(), &bytes, &length) != RPC_S_OKAY) return false;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  out->insert(out->end(), p, p + length);  // the copy owns and frees the bytes
  return true;
}

ParmListPtr DecodeValues(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 0xFFFF) return nullptr;
  void* buffer = rm_getMemory(static_cast<std::uint32_t>(size), 0);
  if (!buffer) return nullptr;
  std::memcpy(buffer, data, size);
  RpcParmList* list = nullptr;
  if (dpl_decodeNative(&list, buffer, static_cast<std::uint16_t>(size)) != RPC_S_OKAY) {
    // The buffer is freed here only when decoding fails.
    rm_freeMemory(buffer, 0);
    return nullptr;
  }
  return ParmListPtr(list);
}

bool AppendValues(RpcParmList* from, RpcParmList* to) {
  // Each rpc_getParm moves the cursor of `from`. After a failure `to` keeps the entries added so
  // far.
  for (;;) {
    void* data = nullptr;
    RpcParm* e = nullptr;
    int16_t rc = rpc_getParm(from, &data, &e);
    if (rc == RPC_S_NOMORE) return true;
    if (rc != RPC_S_OKAY) return false;
    uint16_t code = e->type & 0xFF;
    if (code == RPC_T_STRUCT)
      rc = rpc_putStructParm(to, e, data);
    else if ((e->type & RPC_F_ARRAY) || code == RPC_T_BYTES || code == RPC_T_STRING)
      rc = rpc_putParm(to, e->type & ~RPC_F_NODATA, data, e->count);
    else
      rc = rpc_putParm(to, e->type, e->value, 0);
    if (rc != RPC_S_OKAY) return false;
  }
}

}  // namespace quorbis::emwire
