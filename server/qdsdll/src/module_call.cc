/*
 * Reads one request's typed values in order and appends typed results to the reply. A value of the
 * wrong kind is refused after a peek, before it is taken. Texts and byte blocks are first moved
 * into the session's deque, and the reply gets the address of that kept copy. Without a reply list
 * the Put methods do nothing.
 */
#include "module_call.h"

namespace qdsdll {

bool ModuleCall::Char(std::uint8_t* value) {
  std::uint16_t code = 0;
  std::uint8_t is_array = 0;
  // An array is refused even when its code matches, because `value` has room for one byte.
  if (!request_ || rpc_peekNextParm(request_, nullptr, &code, &is_array, nullptr, nullptr) != RPC_S_OKAY || is_array ||
      (code != RPC_T_CHAR && code != RPC_T_UCHAR))
    return false;
  return rpc_getParm(request_, value, nullptr) == RPC_S_OKAY;
}

bool ModuleCall::Bytes(std::string* bytes) {
  std::uint16_t code = 0;
  std::uint8_t is_array = 0;
  if (!request_ || rpc_peekNextParm(request_, nullptr, &code, &is_array, nullptr, nullptr) != RPC_S_OKAY ||
      code != RPC_T_BYTES)
    return false;
  return in_.Value(bytes);
}

bool ModuleCall::Block(std::size_t size, std::string* bytes) {
  std::uint16_t code = 0;
  std::uint8_t is_array = 0;
  std::uint16_t length = 0;
  if (!request_ || rpc_peekNextParm(request_, nullptr, &code, &is_array, nullptr, &length) != RPC_S_OKAY ||
      code != RPC_T_BYTES || length != size)
    return false;
  return in_.Value(bytes) && bytes->size() == size;
}

void ModuleCall::PutShort(std::int16_t value) {
  if (reply_) rpc_putParm(reply_, RPC_T_SHORT, &value, 0);
}

void ModuleCall::PutUShort(std::uint16_t value) {
  if (reply_) rpc_putParm(reply_, RPC_T_USHORT, &value, 0);
}

void ModuleCall::PutLong(std::uint32_t value) {
  if (reply_) rpc_putParm(reply_, RPC_T_ULONG, &value, 0);
}

void ModuleCall::PutDouble(double value) {
  if (reply_) rpc_putParm(reply_, RPC_T_DOUBLE, &value, 0);
}

void ModuleCall::PutText(std::string text) {
  if (!reply_) return;
  // Adding to the end of a deque leaves its earlier elements in place, so pointers already put
  // into the reply stay valid as more results follow.
  keep_->push_back(std::move(text));
  rpc_putParm(reply_, RPC_T_STRING, keep_->back().c_str(), 0);
}

void ModuleCall::PutBytes(std::string bytes) {
  if (!reply_) return;
  keep_->push_back(std::move(bytes));
  const std::string& kept = keep_->back();
  rpc_putParm(reply_, RPC_T_BYTES, kept.data(), static_cast<std::uint16_t>(kept.size()));
}

}  // namespace qdsdll
