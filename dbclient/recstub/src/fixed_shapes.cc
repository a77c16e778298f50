// The stubs whose request is a fixed row of 16-bit and 32-bit values and the
// database handle, and the lock stubs that add a lock-type string.
#include "recstub.h"
#include "stub_call.h"

using namespace recstub;

namespace {

// `%hd %s %lu`, sent as a lock request (class 1).
int16_t LockCall(uint16_t function, int16_t item, const char* lock_type, uint32_t db) {
  // A null string is turned away before any request is built, and the status goes through the
  // session's callback, so callers see it as they see the other null-argument errors here.
  if (!lock_type) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  // The arguments stop at lock_type; the trailing %lu stands for the database handle, which DbCall
  // receives as db. The nullptr means no reply list is wanted, so the returned status is the whole
  // result.
  return DbCall(function, kClassNormal, db, nullptr, "%hd %s %lu", item, lock_type);
}

// A database address given by pointer, after `prefix` 16-bit values.
int16_t AddressCall(uint16_t function, const Shape& shape, std::initializer_list<int32_t> prefix,
                    const uint32_t* address, uint32_t db) {
  // The pointer is checked here because both calls below dereference it; only the address value
  // goes into the request, not the pointer.
  if (!address) return chk_callback(RPC_S_NULLARG, SessionOf(db));
  // An empty prefix must go with a shape whose only value is the address, as d_crset does with
  // kLongDb. Shape and prefix have to be changed together.
  if (prefix.size() == 0) return CallShape(function, shape, {static_cast<int32_t>(*address)}, db);
  // Only the first prefix value is used, so a second one would be dropped without an error. With
  // prefix {7} and address 9 the row is 7, 9, which needs a shape of one short and one long.
  return CallShape(function, shape, {*prefix.begin(), static_cast<int32_t>(*address)}, db);
}

}  // namespace

extern "C" {

// One 16-bit value and the handle.
int16_t d_cmfree(int16_t set, uint32_t db) { return CallShape(1, kShortDb, {set}, db); }
// The int16_t argument widens to 32 bits in the value list, and the shape is what makes it travel
// as 16 bits. The number is the server's function code, so it must match the server, not the order
// of these lines.
int16_t d_cofree(int16_t set, uint32_t db) { return CallShape(4, kShortDb, {set}, db); }
int16_t d_connect(int16_t set, uint32_t db) { return CallShape(6, kShortDb, {set}, db); }
int16_t d_connectn(int16_t set, uint32_t db) { return CallShape(7, kShortDb, {set}, db); }
int16_t d_csfree(int16_t set, uint32_t db) { return CallShape(17, kShortDb, {set}, db); }
int16_t d_discon(int16_t set, uint32_t db) { return CallShape(32, kShortDb, {set}, db); }
int16_t d_findco(int16_t set, uint32_t db) { return CallShape(37, kShortDb, {set}, db); }
int16_t d_findfm(int16_t set, uint32_t db) { return CallShape(38, kShortDb, {set}, db); }
int16_t d_findlm(int16_t set, uint32_t db) { return CallShape(39, kShortDb, {set}, db); }
int16_t d_findnm(int16_t set, uint32_t db) { return CallShape(40, kShortDb, {set}, db); }
int16_t d_findpm(int16_t set, uint32_t db) { return CallShape(41, kShortDb, {set}, db); }
// With no output argument, the answer to the membership question can only come back as the
// returned status; callers must not treat a status other than RPC_S_OKAY as a transport failure by
// default.
int16_t d_ismember(int16_t set, uint32_t db) { return CallShape(45, kShortDb, {set}, db); }
int16_t d_isowner(int16_t set, uint32_t db) { return CallShape(46, kShortDb, {set}, db); }
int16_t d_makenew(int16_t record, uint32_t db) { return CallShape(60, kShortDb, {record}, db); }
// The record stubs share the shape of the set stubs; only the meaning of the 16-bit number
// differs, and nothing here checks that a record number was not given where a set number belongs.
int16_t d_recfrst(int16_t record, uint32_t db) { return CallShape(68, kShortDb, {record}, db); }
int16_t d_reclast(int16_t record, uint32_t db) { return CallShape(69, kShortDb, {record}, db); }
int16_t d_recset(int16_t record, uint32_t db) { return CallShape(73, kShortDb, {record}, db); }
int16_t d_rtfree(int16_t record, uint32_t db) { return CallShape(76, kShortDb, {record}, db); }
int16_t d_stfree(int16_t set, uint32_t db) { return CallShape(79, kShortDb, {set}, db); }
int16_t d_setmr(int16_t set, uint32_t db) { return CallShape(83, kShortDb, {set}, db); }
int16_t d_setor(int16_t set, uint32_t db) { return CallShape(86, kShortDb, {set}, db); }
int16_t d_setrm(int16_t set, uint32_t db) { return CallShape(87, kShortDb, {set}, db); }
int16_t d_setro(int16_t set, uint32_t db) { return CallShape(88, kShortDb, {set}, db); }

// The handle only.
int16_t d_crfree(uint32_t db) { return CallShape(9, kDbOnly, {}, db); }
// The value list is empty because the handle is the only thing sent. Which record or key is meant
// has to come from what the server holds for that handle.
int16_t d_curkey(uint32_t db) { return CallShape(27, kDbOnly, {}, db); }
int16_t d_delete(uint32_t db) { return CallShape(30, kDbOnly, {}, db); }
int16_t d_disdel(uint32_t db) { return CallShape(33, kDbOnly, {}, db); }
int16_t d_recnext(uint32_t db) { return CallShape(70, kDbOnly, {}, db); }
int16_t d_recprev(uint32_t db) { return CallShape(71, kDbOnly, {}, db); }
int16_t d_initialize(uint32_t db) { return CallShape(97, kDbOnly, {}, db); }
int16_t d_dbflush(uint32_t db) { return CallShape(112, kDbOnly, {}, db); }
// Closing has a local side too: the dictionary descriptions cached for this handle are dropped as
// well as the server being told.
int16_t d_iclose(uint32_t db) {
  int16_t rc = CallShape(43, kDbOnly, {}, db);
  // The cache is released whatever the server answered, and rc is kept from before so that the
  // caller still gets the status of the close. Descriptions are looked up by handle, so entries
  // left behind could describe the wrong database if the same handle value came up again.
  freeCacheDB(db);
  return rc;
}

// One 32-bit value and the handle.
int16_t d_keydel(int32_t field, uint32_t db) { return CallShape(47, kLongDb, {field}, db); }
int16_t d_keyexist(int32_t field, uint32_t db) { return CallShape(49, kLongDb, {field}, db); }
int16_t d_keyfrst(int32_t field, uint32_t db) { return CallShape(51, kLongDb, {field}, db); }
int16_t d_keylast(int32_t field, uint32_t db) { return CallShape(52, kLongDb, {field}, db); }
// No key position is passed, only the field, so stepping depends on an earlier positioning call
// made with the same handle.
int16_t d_keynext(int32_t field, uint32_t db) { return CallShape(53, kLongDb, {field}, db); }
int16_t d_keyprev(int32_t field, uint32_t db) { return CallShape(54, kLongDb, {field}, db); }
int16_t d_keystore(int32_t field, uint32_t db) { return CallShape(57, kLongDb, {field}, db); }
int16_t d_dbafree(uint32_t address, uint32_t db) {
  // The cast is needed because a braced int32_t list rejects a narrowing from uint32_t. The bits
  // are unchanged: 0xFF000001 becomes -16777215 and is the same 32-bit pattern.
  return CallShape(28, kLongDb, {static_cast<int32_t>(address)}, db);
}

// Two 16-bit values and the handle.
int16_t d_setmm(int16_t set1, int16_t set2, uint32_t db) { return CallShape(81, kShortShortDb, {set1, set2}, db); }
// Both values have the same type, so swapping them would compile and send the wrong request; set1
// goes first in each of these stubs.
int16_t d_setmo(int16_t set1, int16_t set2, uint32_t db) { return CallShape(82, kShortShortDb, {set1, set2}, db); }
int16_t d_setom(int16_t set1, int16_t set2, uint32_t db) { return CallShape(84, kShortShortDb, {set1, set2}, db); }
int16_t d_setoo(int16_t set1, int16_t set2, uint32_t db) { return CallShape(85, kShortShortDb, {set1, set2}, db); }

// Mixed 16-bit and 32-bit values.
int16_t d_recsetat(int16_t record, int32_t value, uint32_t db) {
  return CallShape(110, kShortLongDb, {record, value}, db);
}
int16_t d_keydir(int32_t field, int16_t direction, uint32_t db) {
  // The order is the reverse of d_recsetat, long before short, and the shape is reversed with it.
  return CallShape(48, kLongShortDb, {field, direction}, db);
}

// Database addresses given by pointer.
int16_t d_crset(const uint32_t* address, uint32_t db) { return AddressCall(13, kLongDb, {}, address, db); }
int16_t d_csmset(int16_t set, const uint32_t* address, uint32_t db) {
  // The set goes in as the prefix, ahead of the address, as kShortLongDb lays out the row.
  return AddressCall(21, kShortLongDb, {set}, address, db);
}
int16_t d_csoset(int16_t set, const uint32_t* address, uint32_t db) {
  return AddressCall(25, kShortLongDb, {set}, address, db);
}

// Locks by set or record type.
int16_t d_cmlock(int16_t set, const char* lock_type, uint32_t db) { return LockCall(2, set, lock_type, db); }
int16_t d_colock(int16_t set, const char* lock_type, uint32_t db) { return LockCall(5, set, lock_type, db); }
int16_t d_crslock(int16_t set, const char* lock_type, uint32_t db) { return LockCall(14, set, lock_type, db); }
int16_t d_cslock(int16_t set, const char* lock_type, uint32_t db) { return LockCall(18, set, lock_type, db); }
// The item is a record type here and a set in the other lock stubs; LockCall sends either as the
// same 16-bit value.
int16_t d_rtlock(int16_t record, const char* lock_type, uint32_t db) { return LockCall(77, record, lock_type, db); }
int16_t d_stlock(int16_t set, const char* lock_type, uint32_t db) { return LockCall(80, set, lock_type, db); }

}  // extern "C"
