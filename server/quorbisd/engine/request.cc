/*
 * Takes typed arguments off an RPC parameter list one by one and appends results to a reply list.
 * A reader first peeks at the next parameter's type, array flag and byte count, and calls
 * rpc_getParm only when they fit what was asked for. Callers therefore read in the order the
 * arguments were sent and can finish with End to refuse extra ones. Replies of variable length are
 * stored in the shared deque before their address goes to the list.
 */
#include "request.h"

#include <cstring>

namespace quorbis::eqdm {
namespace {

bool Peek(RpcParmList* list, uint16_t* code, uint8_t* is_array, uint16_t* bytes) {
  if (!list) return false;
  return rpc_peekNextParm(list, nullptr, code, is_array, nullptr, bytes) == RPC_S_OKAY;
}

}  // namespace

bool Request::Short(uint16_t* value) {
  uint16_t code = 0;
  uint8_t is_array = 0;
  if (!Peek(list_, &code, &is_array, nullptr) || is_array || (code != RPC_T_SHORT && code != RPC_T_USHORT))
    return false;
  return rpc_getParm(list_, value, nullptr) == RPC_S_OKAY;
}

bool Request::Long(uint32_t* value) {
  uint16_t code = 0;
  uint8_t is_array = 0;
  if (!Peek(list_, &code, &is_array, nullptr) || is_array ||
      (code != RPC_T_INT && code != RPC_T_LONG && code != RPC_T_UINT && code != RPC_T_ULONG))
    return false;
  return rpc_getParm(list_, value, nullptr) == RPC_S_OKAY;
}

bool Request::Text(std::string* text) {
  uint16_t code = 0;
  uint8_t is_array = 0;
  uint16_t bytes = 0;
  if (!Peek(list_, &code, &is_array, &bytes) || is_array || code != RPC_T_STRING) return false;
  void* data = nullptr;
  if (rpc_getParm(list_, &data, nullptr) != RPC_S_OKAY || !data || bytes == 0) return false;
  // The count includes the NUL; the text ends at the first one.
  const char* p = static_cast<const char*>(data);
  // The search stops after the announced bytes even if there is no NUL: 6 bytes holding "ab", NUL,
  // "cde" give "ab".
  text->assign(p, strnlen(p, bytes));
  return true;
}

bool Request::Value(std::string* out) {
  uint16_t code = 0;
  uint8_t is_array = 0;
  uint16_t bytes = 0;
  if (!Peek(list_, &code, &is_array, &bytes)) return false;
  if (code == RPC_T_STRING || code == RPC_T_END || code == RPC_T_INVALID) return false;
  // These kinds are fetched as a pointer and a byte count, while a scalar is written straight into
  // a buffer of ours, hence the two branches.
  if (is_array || code == RPC_T_BYTES || code == RPC_T_STRUCT) {
    void* data = nullptr;
    if (rpc_getParm(list_, &data, nullptr) != RPC_S_OKAY) return false;
    out->assign(data ? static_cast<const char*>(data) : "", data ? bytes : 0);
    return true;
  }
  unsigned char scalar[8] = {};
  // The size must be tested before the fetch, since at most 8 bytes fit in the buffer.
  if (bytes > sizeof scalar || rpc_getParm(list_, scalar, nullptr) != RPC_S_OKAY) return false;
  out->assign(reinterpret_cast<const char*>(scalar), bytes);
  return true;
}

bool Request::End() {
  // A null list gives false, so it does not pass for one that has been read to its end.
  return list_ && rpc_peekNextParm(list_, nullptr, nullptr, nullptr, nullptr, nullptr) == RPC_S_NOMORE;
}

void Reply::Short(int16_t value) {
  if (list_) rpc_putParm(list_, RPC_T_SHORT, &value, 0);
}

void Reply::Long(uint32_t value) {
  if (list_) rpc_putParm(list_, RPC_T_ULONG, &value, 0);
}

void Reply::Bytes(std::string bytes) {
  if (!list_) return;
  // Adding at the end of a deque does not move the strings already in it, so pointers put in the
  // list earlier stay good; a vector could move them.
  keep_->push_back(std::move(bytes));
  const std::string& kept = keep_->back();
  // A non-null pointer even for an empty block, so that it travels as one.
  rpc_putParm(list_, RPC_T_BYTES, kept.data(), static_cast<uint16_t>(kept.size()));
}

void Reply::Text(std::string text) {
  if (!list_) return;
  keep_->push_back(std::move(text));
  rpc_putParm(list_, RPC_T_STRING, keep_->back().c_str(), 0);
}

}  // namespace quorbis::eqdm
