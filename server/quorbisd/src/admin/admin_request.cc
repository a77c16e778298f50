/*
 * Reads a request's arguments in order with their types checked, and adds results to the reply. A
 * handler takes its arguments one after another, usually ends with End to match the session id,
 * and only then does its work and puts results. Byte and text results are first moved into the
 * shared deque `keep_`, and the reply is given pointers into it. The free functions below read and
 * write text fields of fixed records, cut listings to a size and quote names for the log.
 */
#include "admin_request.h"

#include <algorithm>
#include <cstring>

#include "plat/text.h"
#include "request_args.h"

namespace quorbis {

bool AdminRequest::Text(std::string* out) { return NextText(request_, out); }

bool AdminRequest::MaybeText(std::string* out, bool* present) {
  RpcParm* e = nullptr;
  std::uint16_t code = 0;
  std::uint8_t array = 0;
  if (rpc_peekNextParm(request_, &e, &code, &array, nullptr, nullptr) != RPC_S_OKAY || code != RPC_T_STRING ||
      array)
    return false;
  // A null argument still succeeds: `*out` becomes empty, and only `present` tells it from an
  // empty string. The copy ends at the first zero byte or after `e->count` bytes, so an
  // unterminated string is not read past its end.
  const char* text = nullptr;
  if (rpc_getParm(request_, &text, nullptr) != RPC_S_OKAY) return false;
  *out = text ? std::string(text, strnlen(text, e->count)) : std::string();
  if (present) *present = text != nullptr;
  return true;
}

bool AdminRequest::Short(std::int16_t* out) { return NextShort(request_, out); }

bool AdminRequest::Long(std::uint32_t* out) {
  std::uint16_t code = 0;
  std::uint8_t array = 0;
  // Signed and unsigned integers both pass, though `*out` is unsigned; arrays and other types are
  // refused.
  if (rpc_peekNextParm(request_, nullptr, &code, &array, nullptr, nullptr) != RPC_S_OKAY || array ||
      (code != RPC_T_ULONG && code != RPC_T_LONG && code != RPC_T_UINT && code != RPC_T_INT))
    return false;
  return rpc_getParm(request_, out, nullptr) == RPC_S_OKAY;
}

bool AdminRequest::Double(double* out) {
  std::uint16_t code = 0;
  std::uint8_t array = 0;
  if (rpc_peekNextParm(request_, nullptr, &code, &array, nullptr, nullptr) != RPC_S_OKAY || array ||
      code != RPC_T_DOUBLE)
    return false;
  return rpc_getParm(request_, out, nullptr) == RPC_S_OKAY;
}

bool AdminRequest::Block(Bytes* out) {
  const std::uint8_t* data = nullptr;
  std::uint16_t bytes = 0;
  if (!NextBlock(request_, &data, &bytes)) return false;
  // A null block gives the range null to null, so `*out` becomes empty and the call still
  // succeeds.
  out->assign(data, data ? data + bytes : data);
  return true;
}

bool AdminRequest::Record(std::size_t size, Bytes* out) {
  // A longer record is accepted and cut, so handlers can index up to `size` without checks of
  // their own.
  if (!Block(out) || out->size() < size) return false;
  out->resize(size);
  return true;
}

bool AdminRequest::End() {
  std::int16_t id = 0;
  return Short(&id) && id == caller.remote_session;
}

void AdminRequest::PutBytes(Bytes bytes) {
  // Appending to a deque leaves its earlier elements where they are, so pointers already given to
  // the reply stay valid.
  Bytes& kept = keep_->emplace_back(std::move(bytes));
  // The length is 16 bits. Without the cap a block of 65536 bytes would be announced as 0.
  rpc_putParm(reply_, RPC_T_BYTES, kept.data(), static_cast<std::uint16_t>(std::min<std::size_t>(kept.size(), 0xFFFF)));
}

void AdminRequest::PutText(const std::string& text) {
  Bytes& kept = keep_->emplace_back(text.begin(), text.end());
  kept.push_back(0);
  rpc_putParm(reply_, RPC_T_STRING, kept.data(), 0);
}

void AdminRequest::PutShort(std::int16_t value) { rpc_putParm(reply_, RPC_T_SHORT, &value, 0); }

void AdminRequest::PutDouble(double value) { rpc_putParm(reply_, RPC_T_DOUBLE, &value, 0); }

std::string FieldText(const Bytes& record, std::size_t offset, std::size_t size) {
  if (offset >= record.size()) return "";
  const char* p = reinterpret_cast<const char*>(record.data() + offset);
  // The text ends at the first zero, at the field's end or at the record's end, whichever comes
  // first; a full field needs no terminator.
  return std::string(p, strnlen(p, std::min(size, record.size() - offset)));
}

void SetFieldText(Bytes* record, std::size_t offset, std::size_t size, const std::string& text) {
  if (record->size() < offset + size) record->resize(offset + size);
  std::fill_n(record->begin() + static_cast<std::ptrdiff_t>(offset), size, 0);
  // The last byte stays zero, so a 10-byte field holds at most 9 characters. `size` must be at
  // least 1, or `size - 1` wraps.
  std::memcpy(record->data() + offset, text.data(), std::min(text.size(), size - 1));
}

std::int16_t PutListing(AdminRequest& r, const std::vector<Bytes>& entries, std::int16_t first,
                        std::uint16_t size) {
  Bytes block;
  std::int16_t count = 0;
  for (std::size_t i = first < 0 ? 0 : static_cast<std::size_t>(first); i < entries.size(); ++i) {
    // The listing stops at the first entry that does not fit and skips none. With 34-byte entries
    // and a size of 100, two go out (68 bytes), since a third would make 102; a call with `first`
    // raised by 2 goes on from there.
    if (block.size() + entries[i].size() > std::size_t{size}) break;
    block.insert(block.end(), entries[i].begin(), entries[i].end());
    ++count;
  }
  r.PutBytes(std::move(block));
  r.PutShort(count);
  return 0;
}

std::string Shown(const std::string& name) {
  constexpr std::size_t kShownMax = 64;
  // The name is cut before it is escaped, so the 64 counts bytes as sent and no escape sequence is
  // split.
  return "\"" + plat::EscapeControl(name.substr(0, kShownMax)) + (name.size() > kShownMax ? "...\"" : "\"");
}

}  // namespace quorbis
