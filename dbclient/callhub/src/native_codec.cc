// The native layout: entry count, descriptors, then the data of the
// outermost entries, blocks aligned to 8 bytes from the message start.
#include <cstring>

#include "basekit.h"
#include "callhub.h"
#include "plat/byte_order.h"
#include "parm_types.h"

namespace callhub {
namespace {

// Converts a parameter list to and from the native message, where descriptors come first and data
// follows in the same order. dpl_encodeNative validates the list, settles null data and structure
// sizes, computes the exact length, then fills one buffer that the list keeps. dpl_decodeNative
// reads the descriptors, completes the structure sizes and then attaches the data, leaving strings
// and blocks as pointers into the message. The buffer therefore has to live as long as the decoded
// list.
constexpr uint32_t kMaxMessage = 0xFFFF;

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
inline uint32_t Align8(uint32_t at) { return (at + 7u) & ~7u; }

// Bytes of an outermost block (struct sizes already known).
inline uint32_t BlockBytes(const RpcParm& e) {
  uint16_t code = Code(e.type);
  // An array of 3 structures of size 12 takes 36 bytes. The cast keeps the multiplication
  // unsigned, where 65535 * 65535 still fits.
  if (code == RPC_T_STRUCT) return static_cast<uint32_t>(e.size) * (IsArray(e.type) ? e.count : 1);
  if (IsArray(e.type)) return ScalarSize(code) * static_cast<uint32_t>(e.count);
  return e.count;
}

}  // namespace
}  // namespace callhub

using namespace callhub;
using plat::GetU16;
using plat::PutU16;

extern "C" {

int16_t dpl_encodeNative(RpcParmList* list, void** out, uint16_t* length) {
  if (!list) return RPC_S_NULLARG;
  RpcParm* entries = list->entries;
  const uint32_t n = list->count;
  // Check the levels and mark outermost null pointers as carrying no data.
  bool needs_sizes = false;
  // This changes the caller's entries: null pointers get count or size 0, and the no-data flag is
  // set or cleared to match the pointer.
  int16_t checked = CheckLevels(entries, n, [&needs_sizes](RpcParm& e) {
    MarkNullData(e);
    if (Code(e.type) == RPC_T_STRUCT && !HasNoData(e.type) && e.size == 0) needs_sizes = true;
  });
  if (checked != RPC_S_OKAY) return checked;
  if (needs_sizes) {
    int16_t rc = ComputeStructSizes(entries, 0, n);
    if (rc != RPC_S_OKAY) return rc;
    // A null structure keeps size 0 even where its members add up to more.
    for (uint32_t i = 0; i < n; i = Code(entries[i].type) == RPC_T_STRUCT ? SkipStruct(entries, i, n) : i + 1)
      if (Code(entries[i].type) == RPC_T_STRUCT && HasNoData(entries[i].type)) entries[i].size = 0;
  }

  // Size of the message.
  uint32_t size = 2;
  int depth = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const RpcParm& e = entries[i];
    uint16_t code = Code(e.type);
    size += 2;
    if (HasCount(e.type)) size += 2;
    // Only outermost structures send their size; the decoder has to work out nested ones from
    // their members.
    if (code == RPC_T_STRUCT && depth == 0) size += 2;
    // Depth rises after the structure's own entry was handled and drops after its end entry, so a
    // structure counts as outermost while its members and end do not.
    if (code == RPC_T_STRUCT) ++depth;
    if (code == RPC_T_END) --depth;
  }
  // Example: a short and the string "abc" (count 4 with its NUL) need 2 + 2 + 4 = 8 descriptor
  // bytes. The short then lies at 8, the string at 10, and the message is 14 bytes long.
  uint32_t data_start = size;
  depth = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const RpcParm& e = entries[i];
    uint16_t code = Code(e.type);
    if (depth == 0) {
      if (code == RPC_T_STRING) {
        size += e.count;
      } else if (IsBlock(e.type)) {
        if (!HasNoData(e.type)) size = Align8(size) + BlockBytes(e);
      } else if (IsScalar(code)) {
        size += ScalarSize(code);
      }
    }
    if (code == RPC_T_STRUCT) ++depth;
    if (code == RPC_T_END) --depth;
    // Tested after each entry because one block can add almost 4 GB; waiting until the loop ends
    // could let the 32-bit sum wrap and pass as small.
    if (size > kMaxMessage) return RPC_S_MSGSIZE;
  }

  auto* buf = static_cast<unsigned char*>(rm_getMemory(size, 0));
  if (!buf) return RPC_S_NOMEMORY;
  unsigned char* w = buf;
  PutU16(w, static_cast<uint16_t>(n));
  w += 2;
  depth = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const RpcParm& e = entries[i];
    uint16_t code = Code(e.type);
    PutU16(w, e.type);
    w += 2;
    if (HasCount(e.type)) {
      PutU16(w, e.count);
      w += 2;
    }
    if (code == RPC_T_STRUCT && depth == 0) {
      PutU16(w, e.size);
      w += 2;
    }
    if (code == RPC_T_STRUCT) ++depth;
    if (code == RPC_T_END) --depth;
  }
  // This pass must advance exactly as the sizing loop above does, since the buffer was allocated
  // from that loop's total.
  uint32_t at = data_start;
  depth = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const RpcParm& e = entries[i];
    uint16_t code = Code(e.type);
    if (depth == 0) {
      if (code == RPC_T_STRING) {
        if (e.count) std::memcpy(buf + at, PointerOf(e), e.count);
        at += e.count;
      } else if (IsBlock(e.type)) {
        if (!HasNoData(e.type)) {
          uint32_t aligned = Align8(at);
          // Zeroes the alignment gap, which would otherwise send leftover heap bytes.
          std::memset(buf + at, 0, aligned - at);
          uint32_t bytes = BlockBytes(e);
          if (bytes) std::memcpy(buf + aligned, PointerOf(e), bytes);
          at = aligned + bytes;
        }
      } else if (IsScalar(code)) {
        std::memcpy(buf + at, e.value, ScalarSize(code));
        at += ScalarSize(code);
      }
    }
    if (code == RPC_T_STRUCT) ++depth;
    if (code == RPC_T_END) --depth;
  }

  // Only a successful encode replaces the previous buffer. A pointer obtained from an earlier
  // encode of this list is invalid from here on.
  rm_freeMemory(list->encoded, 0);
  list->encoded = buf;
  list->encodedLength = static_cast<uint16_t>(size);
  if (out) *out = buf;
  if (length) *length = static_cast<uint16_t>(size);
  return RPC_S_OKAY;
}

int16_t dpl_decodeNative(RpcParmList** out, void* buffer, uint16_t length) {
  if (!out) return RPC_S_NULLARG;
  *out = nullptr;
  if (!buffer || length < 2) return RPC_S_INVALID;
  const auto* buf = static_cast<const unsigned char*>(buffer);
  const uint32_t len = length;
  const uint32_t n = GetU16(buf);
  // Every descriptor takes at least two bytes: refuse a count the message
  // cannot hold before allocating for it.
  if (2 + 2 * n > len) return RPC_S_INVALID;
  RpcParmList* list = dpl_makeDataDesc(static_cast<uint16_t>(n), nullptr, 0);
  if (!list) return RPC_S_NOMEMORY;
  RpcParm* entries = list->entries;
  int16_t rc = RPC_S_OKAY;
  uint32_t at = 2;
  int depth = 0;
  for (uint32_t i = 0; i < n && rc == RPC_S_OKAY; ++i) {
    RpcParm& e = entries[i];
    if (at + 2 > len) {
      rc = RPC_S_INVALID;
      break;
    }
    e.type = GetU16(buf + at);
    at += 2;
    uint16_t code = Code(e.type);
    if (!IsValidType(e.type)) {
      rc = RPC_S_INVALID;
      break;
    }
    if (HasCount(e.type)) {
      if (at + 2 > len) {
        rc = RPC_S_INVALID;
        break;
      }
      e.count = GetU16(buf + at);
      at += 2;
    }
    if (code == RPC_T_STRUCT) {
      if (depth == 0) {
        if (at + 2 > len) {
          rc = RPC_S_INVALID;
          break;
        }
        e.size = GetU16(buf + at);
        at += 2;
      }
      // Setting rc is enough to stop, since the loop condition tests it before the next entry.
      if (++depth > RPC_MAX_DEPTH) rc = RPC_S_UNBALANCED;
    } else if (code == RPC_T_END) {
      if (depth == 0)
        rc = RPC_S_UNBALANCED;
      else
        --depth;
    } else if (code == RPC_T_STRING && depth > 0) {
      rc = RPC_S_UNBALANCED;
    }
  }
  if (rc == RPC_S_OKAY && depth != 0) rc = RPC_S_UNBALANCED;
  list->count = static_cast<uint16_t>(n);
  // Has to run before the data pass: nested structures arrived without a size, and BlockBytes
  // relies on the outermost ones.
  if (rc == RPC_S_OKAY) rc = ComputeStructSizes(entries, 0, n);

  for (uint32_t i = 0; i < n && rc == RPC_S_OKAY;) {
    RpcParm& e = entries[i];
    uint16_t code = Code(e.type);
    if (code == RPC_T_STRING) {
      if (e.count) {
        // The string must lie inside the message and end with its NUL.
        if (at + e.count > len || buf[at + e.count - 1] != 0) {
          rc = RPC_S_INVALID;
          break;
        }
        SetPointer(e, buf + at);
        at += e.count;
      }
      ++i;
    } else if (IsBlock(e.type)) {
      // A flagged block has no bytes and no padding in the message, so the position stays put and
      // the entry becomes an empty one with a null pointer.
      if (HasNoData(e.type)) {
        e.count = IsArray(e.type) || code == RPC_T_BYTES ? 0 : e.count;
        if (code == RPC_T_STRUCT) e.size = 0;
        SetPointer(e, nullptr);
      } else {
        uint32_t aligned = Align8(at);
        uint32_t bytes = BlockBytes(e);
        // The first test protects the subtraction. With len 20 and at 18, aligned is 24, and 20 -
        // 24 would wrap to a huge value.
        if (aligned > len || bytes > len - aligned) {
          rc = RPC_S_INVALID;
          break;
        }
        SetPointer(e, buf + aligned);
        at = aligned + bytes;
      }
      // The members' bytes are inside the structure's block, so they are skipped. This loop
      // therefore sees outermost entries only and needs no depth counter.
      i = code == RPC_T_STRUCT ? SkipStruct(entries, i, n) : i + 1;
    } else {
      unsigned bytes = ScalarSize(code);
      if (at + bytes > len) {
        rc = RPC_S_INVALID;
        break;
      }
      // Scalars are not aligned in the message, so the value is copied into the entry rather than
      // pointed at.
      std::memcpy(e.value, buf + at, bytes);
      at += bytes;
      ++i;
    }
  }
  if (rc != RPC_S_OKAY) {
    rpc_freeParmList(list);  // the buffer is not the list's yet
    return rc;
  }
  // From here the list holds the buffer. On every failure above it remains with the caller, which
  // is why rpc_callFcn frees the answer itself in that case.
  list->encoded = buffer;
  list->encodedLength = length;
  list->cursor = 0;
  *out = list;
  return RPC_S_OKAY;
}

}  // extern "C"
