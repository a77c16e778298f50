// Stubs that return one value, and the key-position and page readers.
#include <algorithm>

#include "recstub.h"
#include "stub_call.h"

using namespace recstub;

namespace {

// These numbers are passed unchanged as the function argument of DbCall, so each one has to agree
// with the server's numbering of module 1.
enum : uint16_t {
  kFnCmType = 3,
  kFnCoType = 8,
  kFnCrGet = 10,
  kFnCrType = 15,
  kFnCsmGet = 19,
  kFnCsoGet = 23,
  kFnKeyRdState = 55,
  kFnKeySzState = 58,
  kFnKeyWrState = 59,
  kFnMembers = 61,
  kFnInsertKey = 102,
  kFnPageZeroRead = 105,
};

// The first result, as an integer, into *out.
template <typename T, typename... Args>
int16_t OneResult(uint16_t function, T* out, uint32_t db, const char* format, Args... args) {
  // Checking before the call means that a null pointer sends no request and leaves no reply to
  // release.
  if (!out) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  RpcParmList* reply = nullptr;
  int16_t rc = DbCall(function, kClassPriority, db, &reply, format, args...);
  // A non-zero status from DbCall comes without a reply list, so there is nothing to hand to
  // Finish here.
  if (rc != RPC_S_OKAY) return rc;
  int64_t value = 0;
  rc = TakeInteger(reply, 1, &value);
  // The caller's variable changes only after an integer was taken. The cast keeps the low bits of
  // a value too wide for T: 70000 would become 4464 in an int16_t.
  if (rc == RPC_S_OKAY) *out = static_cast<T>(value);
  return Finish(reply, rc);
}

}  // namespace

extern "C" {

int16_t d_cmtype(int16_t set, int16_t* record, uint32_t db) {
  // The format has one conversion more than the values given, because DbCall appends the server
  // form of the handle for the final "%lu".
  return OneResult(kFnCmType, record, db, "%hd %lu", set);
}
int16_t d_cotype(int16_t set, int16_t* record, uint32_t db) {
  return OneResult(kFnCoType, record, db, "%hd %lu", set);
}
int16_t d_csmget(int16_t set, uint32_t* address, uint32_t db) {
  return OneResult(kFnCsmGet, address, db, "%hd %lu", set);
}
int16_t d_csoget(int16_t set, uint32_t* address, uint32_t db) {
  return OneResult(kFnCsoGet, address, db, "%hd %lu", set);
}
int16_t d_members(int16_t set, int32_t* count, uint32_t db) {
  return OneResult(kFnMembers, count, db, "%hd %lu", set);
}
int16_t d_crget(uint32_t* address, uint32_t db) { return OneResult(kFnCrGet, address, db, "%lu"); }
int16_t d_crtype(int16_t* record, uint32_t db) { return OneResult(kFnCrType, record, db, "%lu"); }
int16_t d_keyszstate(int32_t field, int32_t* size, uint32_t db) {
  return OneResult(kFnKeySzState, size, db, "%ld %lu", field);
}

// Makes two calls: d_keyszstate asks for the size of the state, and that size then limits the
// copy. The buffer must hold as many bytes as d_keyszstate reports, since no length is passed in.
int16_t d_keyrdstate(int32_t field, void* buffer, uint32_t db) {
  if (!buffer) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  int32_t size = 0;
  int16_t rc = d_keyszstate(field, &size, db);
  if (rc != RPC_S_OKAY) return rc;
  RpcParmList* reply = nullptr;
  rc = DbCall(kFnKeyRdState, kClassPriority, db, &reply, "%ld %lu", field);
  if (rc != RPC_S_OKAY) return rc;
  // A negative size is treated as 0. Converted directly to size_t, -1 would become an enormous
  // copy limit.
  return Finish(reply, TakeBytes(reply, 1, buffer, static_cast<std::size_t>(std::max(size, 0))));
}

int16_t d_keywrstate(int32_t field, const void* buffer, uint32_t db) {
  if (!buffer) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  int32_t size = 0;
  int16_t rc = d_keyszstate(field, &size, db);
  if (rc != RPC_S_OKAY) return rc;
  // The range is checked before anything is written: 65535 is accepted, while 65536 returns
  // RPC_S_INVALID without a write call.
  if (size < 0 || size > UINT16_MAX) return RPC_S_INVALID;
  return DbCall(kFnKeyWrState, kClassPriority, db, nullptr, "%ld %*s %lu", field,
                static_cast<int>(size), buffer);
}

int16_t d_InsertKey(int32_t field, const void* key, int16_t length, uint32_t address, uint32_t db) {
  if (!key) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  if (length < 0) return RPC_S_INVALID;
  // "%*s" consumes two arguments, the byte count and the pointer. The length is therefore passed
  // twice, once to size the key block and once as a 16-bit value of its own.
  return DbCall(kFnInsertKey, kClassPriority, db, nullptr, "%ld %*s %hd %ld %lu", field,
                static_cast<int>(length), key, length, address);
}

int16_t d_PageZeroRead(uint16_t value, void* buffer, int16_t length, uint32_t db) {
  if (!buffer) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  RpcParmList* reply = nullptr;
  int16_t rc = DbCall(kFnPageZeroRead, kClassPriority, db, &reply, "%hd %hd %lu", value, length);
  if (rc != RPC_S_OKAY) return rc;
  // The requested length is also the copy limit, with negative lengths copying nothing. The
  // template argument is spelled out because length is an int16_t and 0 an int, which std::max
  // cannot deduce as one type.
  return Finish(reply, TakeBytes(reply, 1, buffer, static_cast<std::size_t>(std::max<int16_t>(length, 0))));
}

}  // extern "C"
