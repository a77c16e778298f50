// Stubs that send or receive a record or field value.
#include <cstdint>

#include "dictionary.h"
#include "recstub.h"
#include "stub_call.h"

using namespace recstub;

namespace {

enum : uint16_t {
  kFnCrRead = 12,
  kFnCrWrite = 16,
  kFnCsmRead = 20,
  kFnCsmWrite = 22,
  kFnCsoRead = 24,
  kFnCsoWrite = 26,
  kFnFillNew = 35,
  kFnFillNewAt = 36,
  kFnKeyFind = 50,
  kFnKeyRead = 56,
  kFnPKeyFind = 63,
  kFnPKeyNext = 64,
  kFnPKeyPrev = 65,
  kFnRecRead = 72,
  kFnRecWrite = 74,
  kFnSetKey = 78,
};

// Which value goes, and how the dictionary knows it.
struct ValueRequest {
  // The kind says whether key is a record or a field number; AddValue passes both to d_getDD to
  // find the description.
  int16_t kind;
  int32_t key;
  // Borrowed from the caller; it must be as long as the description says, since that size decides
  // how much is read.
  const void* value;
};

// `prefix` with `args`, the value, then the address (if given) and the
// server form of `db`.
template <typename... Args>
int16_t SendValue(uint16_t function, const ValueRequest& v, const uint32_t* address, uint32_t db,
                  const char* prefix, Args... args) {
  int16_t session = SessionOf(db);
  if (!v.value) return chk_callback(RPC_S_NULLARG, session);
  int16_t rc = 0;
  // Room for the prefix values plus the value, the address and the handle. d_fillnewat fills all 4
  // entries; d_setkey, without an address, uses 3 of its 4.
  RpcParmList* list = NewRequest(sizeof...(Args) + 3, &rc);
  if (!list) return rc;
  rpc_PutParms(list, "recstub", prefix, args...);
  // If the description is not cached, this makes a complete d_getDD call to the server while our
  // own list is still half built. A failure there is recorded in the list and picked up by the
  // check below.
  AddValue(list, v.kind, v.key, v.value, db);
  if (address)
    rpc_PutParms(list, "recstub", "%lu %lu", *address, rpc_remoteDb(db));
  else
    rpc_PutParms(list, "recstub", "%lu", rpc_remoteDb(db));
  // The appends are not checked one by one; an error from an earlier step stays in the list until
  // here, and nothing is sent if there is one.
  if (list->error) return ParmListErr(list, "recstub");
  return CallEngine(function, kClassPriority, session, list);
}

// The record number is used twice: as the dictionary key, and as the 16-bit value that tells the
// server which record it is.
int16_t SendRecord(uint16_t function, int16_t record, const void* buffer, uint32_t db) {
  return SendValue(function, {D_DD_RECORD, record, buffer}, nullptr, db, "%hd", record);
}

int16_t SendField(uint16_t function, int32_t field, const void* value, uint32_t db) {
  return SendValue(function, {D_DD_FIELD, field, value}, nullptr, db, "%ld", field);
}

// Only the field selects the description; the set just travels ahead of it.
int16_t SendSetField(uint16_t function, int16_t set, int32_t field, const void* value, uint32_t db) {
  return SendValue(function, {D_DD_FIELD, field, value}, nullptr, db, "%hd %ld", set, field);
}

// The length does not shorten what is sent: the value still goes in the full form of the field's
// description, so the buffer must be as long as the whole field even when only a few bytes are to
// be compared.
int16_t SendPartialKey(uint16_t function, int32_t field, int16_t component, uint16_t length,
                       const void* value, uint32_t db) {
  return SendValue(function, {D_DD_FIELD, field, value}, nullptr, db, "%ld %hd %hu", field,
                   component, length);
}

// The field check: the field must be in the dictionary; its value is copied
// at most as long as the dictionary says it is.
template <typename... Args>
int16_t ReadField(uint16_t function, int32_t field, void* buffer, uint32_t db, const char* format,
                  Args... args) {
  int16_t session = SessionOf(db);
  if (!buffer) return chk_callback(RPC_S_NULLARG, session);
  uint16_t size = 0;
  // The size is fetched before the read so that the copy has a bound. Whatever the reason for a
  // failure, the caller sees D_S_NOFIELD, and no read request is made.
  if (FieldSize(field, db, &size) != RPC_S_OKAY) return chk_callback(D_S_NOFIELD, session);
  RpcParmList* reply = nullptr;
  int16_t rc = DbCall(function, kClassPriority, db, &reply, format, args...);
  if (rc != RPC_S_OKAY) return rc;
  // The reply is ours only once the call has succeeded, and Finish then takes it together with the
  // status of the copy, so success and failure share one way out.
  return Finish(reply, TakeBytes(reply, 1, buffer, size));
}

}  // namespace

extern "C" {

int16_t d_recread(int16_t record, void* buffer, uint32_t db) {
  if (!buffer) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  // A record already described bounds the copy; otherwise the server's
  // record is as long as the caller's buffer is meant to be.
  uint16_t size = 0;
  std::size_t limit = SIZE_MAX;
  // Only the cache is asked, so no extra server call is made here, unlike ReadField, which fetches
  // a missing description. The cast gives the same key that d_getDD stores under.
  if (getCacheDD(D_DD_RECORD, static_cast<uint32_t>(record), nullptr, &size, nullptr, db) == RPC_S_OKAY)
    limit = size;
  RpcParmList* reply = nullptr;
  int16_t rc = DbCall(kFnRecRead, kClassPriority, db, &reply, "%hd %lu", record);
  if (rc != RPC_S_OKAY) return rc;
  return Finish(reply, TakeBytes(reply, 1, buffer, limit));
}

int16_t d_crread(int32_t field, void* buffer, uint32_t db) {
  // The field is passed twice: once for the dictionary check and once as a request value matching
  // %ld.
  return ReadField(kFnCrRead, field, buffer, db, "%ld %lu", field);
}
int16_t d_keyread(int32_t field, void* buffer, uint32_t db) {
  return ReadField(kFnKeyRead, field, buffer, db, "%ld %lu", field);
}
int16_t d_csmread(int16_t set, int32_t field, void* buffer, uint32_t db) {
  // The format must list the values in the order of the arguments, set before field, with the
  // handle last.
  return ReadField(kFnCsmRead, field, buffer, db, "%hd %ld %lu", set, field);
}
int16_t d_csoread(int16_t set, int32_t field, void* buffer, uint32_t db) {
  return ReadField(kFnCsoRead, field, buffer, db, "%hd %ld %lu", set, field);
}

int16_t d_recwrite(int16_t record, const void* buffer, uint32_t db) {
  return SendRecord(kFnRecWrite, record, buffer, db);
}
int16_t d_fillnew(int16_t record, const void* buffer, uint32_t db) {
  return SendRecord(kFnFillNew, record, buffer, db);
}
int16_t d_fillnewat(int16_t record, const void* buffer, const uint32_t* address, uint32_t db) {
  // SendValue takes a null address to mean that none is to be sent, so without this check a
  // missing address would produce a shorter request instead of an error.
  if (!address) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  return SendValue(kFnFillNewAt, {D_DD_RECORD, record, buffer}, address, db, "%hd", record);
}

// These three differ only in the function code; the value is described by the field in each case.
int16_t d_crwrite(int32_t field, const void* value, uint32_t db) { return SendField(kFnCrWrite, field, value, db); }
int16_t d_setkey(int32_t field, const void* value, uint32_t db) { return SendField(kFnSetKey, field, value, db); }
int16_t d_keyfind(int32_t field, const void* value, uint32_t db) { return SendField(kFnKeyFind, field, value, db); }
int16_t d_csmwrite(int16_t set, int32_t field, const void* value, uint32_t db) {
  return SendSetField(kFnCsmWrite, set, field, value, db);
}
int16_t d_csowrite(int16_t set, int32_t field, const void* value, uint32_t db) {
  return SendSetField(kFnCsoWrite, set, field, value, db);
}

int16_t d_pkeyfind(int32_t field, int16_t component, uint16_t length, const void* value, uint32_t db) {
  // The three partial-key stubs send identical requests apart from the function code, so a change
  // to their layout belongs in SendPartialKey.
  return SendPartialKey(kFnPKeyFind, field, component, length, value, db);
}
int16_t d_pkeynext(int32_t field, int16_t component, uint16_t length, const void* value, uint32_t db) {
  return SendPartialKey(kFnPKeyNext, field, component, length, value, db);
}
int16_t d_pkeyprev(int32_t field, int16_t component, uint16_t length, const void* value, uint32_t db) {
  return SendPartialKey(kFnPKeyPrev, field, component, length, value, db);
}

}  // extern "C"
