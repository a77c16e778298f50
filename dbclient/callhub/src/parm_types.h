// Type-code facts shared by the list operations and both layouts.
#pragma once

#include <cstdint>
#include <cstring>

#include "callhub.h"

namespace callhub {

inline uint16_t Code(uint16_t type) { return type & 0xFF; }
inline bool IsArray(uint16_t type) { return (type & RPC_F_ARRAY) != 0; }
inline bool HasNoData(uint16_t type) { return (type & RPC_F_NODATA) != 0; }

// A scalar code: its value travels in the entry itself.
inline bool IsScalar(uint16_t code) {
  return (code >= RPC_T_CHAR && code <= RPC_T_SHORT) ||
         (code >= RPC_T_UCHAR && code <= RPC_T_USHORT);
}

// Bytes of one element of a scalar code in the native layout; 0 otherwise.
inline unsigned ScalarSize(uint16_t code) {
  switch (code) {
    case RPC_T_CHAR:
    case RPC_T_UCHAR:
      return 1;
    case RPC_T_SHORT:
    case RPC_T_USHORT:
      return 2;
    case RPC_T_FLOAT:
    case RPC_T_INT:
    case RPC_T_LONG:
    case RPC_T_UINT:
    case RPC_T_ULONG:
      return 4;
    case RPC_T_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// A type word a list entry may carry: codes 1-13 and 15, the array flag only
// on scalars and structures.
inline bool IsValidType(uint16_t type) {
  uint16_t code = Code(type);
  if (code == 0 || code == RPC_T_INVALID || code > RPC_T_STRING) return false;
  if (IsArray(type) && !IsScalar(code) && code != RPC_T_STRUCT) return false;
  return true;
}

// Entries whose descriptor carries a count.
inline bool HasCount(uint16_t type) {
  uint16_t code = Code(type);
  return IsArray(type) || code == RPC_T_BYTES || code == RPC_T_STRING;
}

// Whether an outermost entry's data is a block of its own (not a scalar
// value in the entry, nor a string).
inline bool IsBlock(uint16_t type) {
  uint16_t code = Code(type);
  return IsArray(type) || code == RPC_T_BYTES || code == RPC_T_STRUCT;
}

inline void* PointerOf(const RpcParm& e) {
  void* p;
  std::memcpy(&p, e.value, sizeof p);
  return p;
}
inline void SetPointer(RpcParm& e, const void* p) {
  std::memset(e.value, 0, sizeof e.value);
  std::memcpy(e.value, &p, sizeof p);
}
static_assert(sizeof(void*) <= sizeof(RpcParm{}.value), "a pointer fits an entry's value");

// Walks entries[0, n) checking codes and levels: every type valid, every
// end closing a structure, no string inside one, at most RPC_MAX_DEPTH
// levels, all closed. Calls `outermost(entry)` for each entry outside any
// structure, in order, until the first fault. Returns 0, RPC_S_INVALID (a
// bad type, an end with nothing open) or RPC_S_UNBALANCED.
template <typename Visit>
int16_t CheckLevels(RpcParm* entries, uint32_t n, Visit&& outermost) {
  int depth = 0;
  for (uint32_t i = 0; i < n; ++i) {
    RpcParm& e = entries[i];
    uint16_t code = Code(e.type);
    if (!IsValidType(e.type)) return RPC_S_INVALID;
    if (code == RPC_T_END) {
      if (depth == 0) return RPC_S_INVALID;
      --depth;
      continue;
    }
    if (code == RPC_T_STRING && depth > 0) return RPC_S_UNBALANCED;
    if (depth == 0) outermost(e);
    if (code == RPC_T_STRUCT && ++depth > RPC_MAX_DEPTH) return RPC_S_UNBALANCED;
  }
  return depth == 0 ? RPC_S_OKAY : RPC_S_UNBALANCED;
}

// Before encoding an outermost entry: a null string carries no bytes, a
// null block is flagged as carrying no data (count and size 0), a block with
// data loses a stale flag.
inline void MarkNullData(RpcParm& e) {
  uint16_t code = Code(e.type);
  if (code == RPC_T_STRING) {
    if (!PointerOf(e)) e.count = 0;
  } else if (IsBlock(e.type)) {
    if (!PointerOf(e)) {
      e.type |= RPC_F_NODATA;
      if (IsArray(e.type) || code == RPC_T_BYTES) e.count = 0;
      if (code == RPC_T_STRUCT) e.size = 0;
    } else {
      e.type &= ~RPC_F_NODATA;
    }
  }
}

// Computes the size of every structure in entries[begin, end) whose size is
// 0 (or all of them when `recompute`), from its members packed. Returns 0, or
// RPC_S_UNBALANCED / RPC_S_INVALID for levels that do not balance, strings
// inside, or a size past 65535.
int16_t ComputeStructSizes(RpcParm* entries, uint32_t begin, uint32_t end);

// Index just past the structure that starts at `start` (its end entry + 1),
// or `end` when it has no end.
uint32_t SkipStruct(const RpcParm* entries, uint32_t start, uint32_t end);

// Grows `list` so that `more` further entries fit. 0 or RPC_S_NOMEMORY.
int16_t Reserve(RpcParmList* list, uint32_t more);

// The RPC configuration of the process (rpc_init).
struct RpcSession {
  int16_t sys_type;  // -1: not yet known
  int16_t remote;    // -1: none
};
struct RpcConfig {
  bool ready = false;
  uint8_t mode = 0;
  uint8_t rep_flags = 0;
  uint16_t max_sessions = 0;
  RpcSession* table = nullptr;
};
extern RpcConfig g_rpc;

// Whether rpc_init prepared the runtime, and the type of implicit entries.
bool RuntimeStarted();
uint16_t ImplicitType();

}  // namespace callhub
