// Parameter lists: building, taking values, bind lists.
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "basekit.h"
#include "callhub.h"
#include "parm_types.h"

namespace callhub {

// Builds and reads the lists of typed values that remote calls send and receive. Values are
// appended by rpc_putParm, rpc_putStructParm or the format-driven rpc_PutParms, and are read back
// in order through a cursor that rpc_getParm moves and rpc_peekNextParm leaves alone. An error met
// while appending stays in the list and blocks later additions, so a caller can append several
// values and check once. Bind lists describe caller variables: rpc_putBoundParms turns them into
// list entries, and rpc_getBoundParms fills them from a received list.
int16_t Reserve(RpcParmList* list, uint32_t more) {
  uint32_t need = static_cast<uint32_t>(list->count) + more;
  if (need <= list->capacity) return RPC_S_OKAY;
  if (need > 0xFFFF) return RPC_S_NOMEMORY;
  // Grow by whole steps; a list made with no capacity still grows.
  uint32_t step = list->growth ? list->growth : 4;
  // With capacity 4, step 4 and a need of 10, cap goes 4, 8, 12. The clamp to 65535 still covers
  // the need, which was checked against that limit above.
  uint32_t cap = list->capacity;
  while (cap < need) cap += step;
  if (cap > 0xFFFF) cap = 0xFFFF;
  void* grown = rm_extendMemory(list->entries, cap * sizeof(RpcParm), 0);
  if (!grown) return RPC_S_NOMEMORY;
  // The fields change only once the larger block is in hand. The block may have moved, so entry
  // pointers taken before a call to Reserve must not be used after it.
  list->entries = static_cast<RpcParm*>(grown);
  list->capacity = static_cast<uint16_t>(cap);
  return RPC_S_OKAY;
}

// Returns the index just past the END that closes the structure at start, counting nested levels
// on the way. For STRUCT, LONG, END at 0 to 2 it returns 3. If no closing END is found it returns
// end, so a caller's loop still finishes.
uint32_t SkipStruct(const RpcParm* entries, uint32_t start, uint32_t end) {
  uint32_t depth = 0;
  for (uint32_t i = start; i < end; ++i) {
    uint16_t code = Code(entries[i].type);
    if (code == RPC_T_STRUCT) {
      ++depth;
    } else if (code == RPC_T_END) {
      if (depth <= 1) return i + 1;
      --depth;
    }
  }
  return end;
}

// Fills in the byte size of each structure whose size is 0, working from the inside out with a
// stack of open levels. Sizes are plain sums without alignment padding: a 4-byte scalar and an
// array of three 2-byte ones give 10. Sizes are written as levels close, so a failure further on
// leaves the earlier ones set.
int16_t ComputeStructSizes(RpcParm* entries, uint32_t begin, uint32_t end) {
  struct Frame {
    uint32_t index;
    uint64_t sum;
  };
  Frame stack[RPC_MAX_DEPTH];
  int depth = 0;
  for (uint32_t i = begin; i < end; ++i) {
    RpcParm& e = entries[i];
    uint16_t code = Code(e.type);
    if (code == RPC_T_STRUCT) {
      if (depth == RPC_MAX_DEPTH) return RPC_S_UNBALANCED;
      stack[depth++] = Frame{i, 0};
      continue;
    }
    if (code == RPC_T_END) {
      if (depth == 0) return RPC_S_UNBALANCED;
      Frame f = stack[--depth];
      RpcParm& s = entries[f.index];
      // A size that is already set wins over the sum, which also makes a second run over the same
      // entries keep the first run's results.
      if (s.size == 0) {
        if (f.sum > 0xFFFF) return RPC_S_INVALID;
        s.size = static_cast<uint16_t>(f.sum);
      }
      // The parent grows by the whole array: a 10-byte structure with count 5 adds 50 bytes to the
      // level around it.
      uint64_t times = IsArray(s.type) ? s.count : 1;
      if (depth > 0) stack[depth - 1].sum += static_cast<uint64_t>(s.size) * times;
      continue;
    }
    // Values outside a structure contribute to no size and are passed over without a type check.
    if (depth == 0) continue;
    if (code == RPC_T_STRING) return RPC_S_UNBALANCED;
    if (!IsValidType(e.type)) return RPC_S_INVALID;
    uint64_t bytes = code == RPC_T_BYTES ? e.count
                     : IsArray(e.type)   ? static_cast<uint64_t>(ScalarSize(code)) * e.count
                                         : ScalarSize(code);
    stack[depth - 1].sum += bytes;
  }
  return depth == 0 ? RPC_S_OKAY : RPC_S_UNBALANCED;
}

namespace {

// Records the error with the 1-based position of the entry that was about to be added. The two
// leading entries count too, so a failure on the first value after them gives position 3. The
// recorded and returned codes may differ; later calls to rpc_putParm return the recorded one.
int16_t Fail(RpcParmList* list, int16_t recorded, int16_t returned) {
  list->error = recorded;
  list->errorPos = static_cast<uint16_t>(list->count + 1);
  return returned;
}

// Bytes of data a (taken or peeked) entry stands for.
uint32_t DataBytes(const RpcParm& e) {
  uint16_t code = Code(e.type);
  if (IsArray(e.type)) {
    uint32_t element = code == RPC_T_STRUCT ? e.size : ScalarSize(code);
    // Both factors fit in 16 bits or less, so the product cannot overflow 32 bits.
    return element * e.count;
  }
  if (code == RPC_T_BYTES || code == RPC_T_STRING) return e.count;
  if (code == RPC_T_STRUCT) return e.size;
  return ScalarSize(code);
}

}  // namespace

}  // namespace callhub

using namespace callhub;

extern "C" {

void* rpc_parmPointer(const RpcParm* entry) { return entry ? PointerOf(*entry) : nullptr; }

// Allocates the list and its entry array as two blocks. Count, cursor and error are not assigned
// here, so callers such as rpc_srvNewReply, which append at once, depend on rm_cGetMemory
// returning zeroed memory. On success the list owns the encoded buffer, which rpc_freeParmList
// releases; on failure the buffer is left to the caller.
RpcParmList* dpl_makeDataDesc(uint16_t capacity, void* encoded, uint16_t length) {
  auto* list = static_cast<RpcParmList*>(rm_cGetMemory(sizeof(RpcParmList), 0));
  if (!list) return nullptr;
  list->entries = static_cast<RpcParm*>(rm_cGetMemory(capacity * sizeof(RpcParm), 0));
  if (!list->entries) {
    rm_freeMemory(list, 0);
    return nullptr;
  }
  list->capacity = capacity;
  list->growth = capacity;
  list->encoded = encoded;
  list->encodedLength = length;
  return list;
}

// Empties the list for reuse but keeps its entry array and its encoded buffer. Once the runtime is
// started it also clears the error and reserves entries 0 and 1, the two 16-bit values ahead of
// the caller's own; before that the list stays empty and an old error remains.
RpcParmList* rpc_initParmList(RpcParmList* list) {
  if (!list) return nullptr;
  if (list->entries) std::memset(list->entries, 0, list->capacity * sizeof(RpcParm));
  list->cursor = 0;
  list->count = 0;
  if (RuntimeStarted()) {
    list->error = 0;
    list->errorPos = 0;
    if (Reserve(list, 2) != RPC_S_OKAY) {
      list->error = RPC_S_NOMEMORY;
      return list;
    }
    // Entries gained by Reserve lie outside the range cleared above, so the two leading ones are
    // cleared again before their types are set.
    std::memset(list->entries, 0, 2 * sizeof(RpcParm));
    list->entries[0].type = ImplicitType();
    list->entries[1].type = ImplicitType();
    list->count = 2;
  }
  return list;
}

// Makes a list with room for the caller's values plus the two leading entries. The out pointer is
// set to null when memory runs out, which ParmListErr accepts and reports as RPC_S_NOMEMORY.
int16_t newParmList(uint16_t user_parms, RpcParmList** out) {
  if (!out) return RPC_S_NULLARG;
  uint32_t capacity = static_cast<uint32_t>(user_parms) + 2;
  if (capacity > 0xFFFF) capacity = 0xFFFF;
  RpcParmList* list = dpl_makeDataDesc(static_cast<uint16_t>(capacity), nullptr, 0);
  *out = list;
  if (!list) return RPC_S_NOMEMORY;
  rpc_initParmList(list);
  return RPC_S_OKAY;
}

// Frees the entries and the encoded buffer, but not the caller's data that rpc_putParm stored by
// pointer.
void rpc_freeParmList(RpcParmList* list) {
  if (!list) return;
  rm_freeMemory(list->entries, 0);
  rm_freeMemory(list->encoded, 0);
  rm_freeMemory(list, 0);
}

// Appends one value. Scalars are copied into the entry, while strings, arrays, byte blocks and
// structures are stored as pointers, so that memory must stay valid until the list has been
// encoded. The entry is built aside and appended last, so a refused value leaves the count
// unchanged.
int16_t rpc_putParm(RpcParmList* list, uint16_t type, const void* value, uint16_t count) {
  if (!list) return RPC_S_NULLARG;
  if (list->error) return list->error;
  if (list->count == list->capacity && Reserve(list, 1) != RPC_S_OKAY)
    return Fail(list, RPC_S_INVALID, RPC_S_NOMEMORY);
  RpcParm e;
  std::memset(&e, 0, sizeof e);
  uint16_t code = Code(type);
  if (!IsValidType(type)) return Fail(list, RPC_S_INVALID, RPC_S_INVALID);
  if (code == RPC_T_STRING && !IsArray(type)) {
    // The count includes the terminator, so "abc" gives 4. A null string keeps count 0, which
    // tells it apart from an empty string with count 1.
    SetPointer(e, value);
    if (value) {
      std::size_t len = std::strlen(static_cast<const char*>(value)) + 1;
      // The count travels in 16 bits.
      if (len > 0xFFFF) return Fail(list, RPC_S_INVALID, RPC_S_INVALID);
      e.count = static_cast<uint16_t>(len);
    }
  } else if (IsArray(type) || code == RPC_T_BYTES) {
    SetPointer(e, value);
    e.count = count;
  } else if (IsScalar(code)) {
    // A null value leaves the cleared bytes in place, so the scalar is sent as zero.
    if (value) std::memcpy(e.value, value, ScalarSize(code));
  } else if (code == RPC_T_STRUCT) {
    SetPointer(e, value);
  }
  e.type = type;
  list->entries[list->count++] = e;
  return RPC_S_OKAY;
}

// Appends a structure as its whole run of descriptor entries, with the data pointer set in the
// first one. The run must be balanced or carry the last flag, because the scan reads on until one
// of these ends it. A descriptor that starts with another type is handled as a single value.
int16_t rpc_putStructParm(RpcParmList* list, const RpcParm* desc, const void* data) {
  if (!list || !desc) return RPC_S_NULLARG;
  if (Code(desc[0].type) != RPC_T_STRUCT) return rpc_putParm(list, desc[0].type, data, desc[0].count);
  if (list->error) return list->error;
  // Find the descriptor's extent: up to the flagged last entry, or where the
  // outermost level closes, whichever comes first.
  uint32_t n = 0;
  int depth = 0;
  for (;; ++n) {
    if (n >= 0xFFFF) return Fail(list, RPC_S_INVALID, RPC_S_UNBALANCED);
    uint16_t type = desc[n].type;
    uint16_t code = Code(type);
    if (code == RPC_T_STRUCT) {
      if (!IsValidType(type)) return Fail(list, RPC_S_INVALID, RPC_S_INVALID);
      if (++depth > RPC_MAX_DEPTH) return Fail(list, RPC_S_INVALID, RPC_S_UNBALANCED);
    } else if (code == RPC_T_END) {
      if (--depth < 0) return Fail(list, RPC_S_INVALID, RPC_S_UNBALANCED);
    } else if (!IsValidType(type)) {
      return Fail(list, RPC_S_INVALID, RPC_S_INVALID);
    }
    // For STRUCT, LONG, END the depth goes 1, 1, 0 and the loop stops at index 2; the increment
    // below turns that index into a length of 3.
    if ((type & RPC_F_LAST) || depth == 0) break;
  }
  ++n;
  if (depth != 0) return Fail(list, RPC_S_INVALID, RPC_S_UNBALANCED);
  if (Reserve(list, n) != RPC_S_OKAY) return Fail(list, RPC_S_INVALID, RPC_S_NOMEMORY);
  RpcParm* at = list->entries + list->count;
  // The copy comes after Reserve, which may move the list's entries, so desc must not point into
  // this same list.
  std::memcpy(at, desc, n * sizeof(RpcParm));
  SetPointer(at[0], data);
  list->count = static_cast<uint16_t>(list->count + n);
  return RPC_S_OKAY;
}

// Appends values as a format describes: %d and %u take 32 bits, %hd and %hu 16, %f a double, %s a
// terminated string, and %5s or %*s a character array of a given length. Spaces between items are
// ignored and other text is an error. Values added before a format error stay in the list.
int16_t rpc_PutParms(RpcParmList* list, const char* /*caller*/, const char* format, ...) {
  if (!list) return RPC_S_NULLARG;
  if (!format) return Fail(list, RPC_S_INVALID, RPC_S_INVALID);
  va_list args;
  va_start(args, format);
  const char* p = format;
  int16_t result = RPC_S_OKAY;
  while (*p) {
    if (std::isspace(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    if (*p != '%') {
      result = Fail(list, RPC_S_INVALID, RPC_S_INVALID);
      break;
    }
    ++p;
    bool has_count = false;
    long count = 0;
    // The length for %*s is an int argument that comes before the pointer.
    if (*p == '*') {
      has_count = true;
      count = va_arg(args, int);
      ++p;
    } else if (std::isdigit(static_cast<unsigned char>(*p))) {
      has_count = true;
      while (std::isdigit(static_cast<unsigned char>(*p)) && count <= 0xFFFF) count = count * 10 + (*p++ - '0');
    }
    char width = 0;
    if (*p == 'h' || *p == 'l') width = *p++;
    char conv = *p;
    bool ok = conv == 'd' || conv == 'u' || conv == 'f' || conv == 's';
    // A width goes only with d or u and a length only with s. A digit run that passes 65535 stops
    // early and fails here too.
    if (width && conv != 'd' && conv != 'u') ok = false;
    if (has_count && (conv != 's' || count < 0 || count > 0xFFFF)) ok = false;
    if (!ok) {
      result = Fail(list, RPC_S_INVALID, RPC_S_INVALID);
      break;
    }
    ++p;
    if (conv == 'd' && width == 'h') {
      int16_t v = static_cast<int16_t>(va_arg(args, int));
      rpc_putParm(list, RPC_T_SHORT, &v, 0);
    } else if (conv == 'd') {
      // The l width reads the same 32 bits as no width, so a caller must not pass a 64-bit
      // integer.
      int32_t v = va_arg(args, int32_t);
      rpc_putParm(list, RPC_T_LONG, &v, 0);
    } else if (conv == 'u' && width == 'h') {
      uint16_t v = static_cast<uint16_t>(va_arg(args, int));
      rpc_putParm(list, RPC_T_USHORT, &v, 0);
    } else if (conv == 'u') {
      uint32_t v = va_arg(args, uint32_t);
      rpc_putParm(list, RPC_T_ULONG, &v, 0);
    } else if (conv == 'f') {
      double v = va_arg(args, double);
      rpc_putParm(list, RPC_T_DOUBLE, &v, 0);
    } else if (has_count) {
      const void* v = va_arg(args, const void*);
      rpc_putParm(list, RPC_T_CHAR | RPC_F_ARRAY, v, static_cast<uint16_t>(count));
    } else {
      const char* v = va_arg(args, const char*);
      rpc_putParm(list, RPC_T_STRING, v, 0);
    }
  }
  va_end(args);
  // A failed addition stays in the list; report it rather than success.
  if (result == RPC_S_OKAY) result = list->error;
  return result;
}

// Takes the value at the cursor. A scalar is copied to dest itself, anything else as a pointer, so
// dest must be large enough for either; TakeShort peeks at the type first for this reason.
int16_t rpc_getParm(RpcParmList* list, void* dest, RpcParm** entry) {
  if (!list) return RPC_S_NULLARG;
  if (list->cursor >= list->count) return RPC_S_NOMORE;
  RpcParm* e = &list->entries[list->cursor];
  uint16_t code = Code(e->type);
  void* pointer = nullptr;
  unsigned bytes = 0;
  // The cursor does not move on this failure, so the next call meets the same entry again.
  if (code == 0 || code == RPC_T_END || code > RPC_T_STRING || code == RPC_T_INVALID)
    return RPC_S_BADPARM;
  if (IsArray(e->type)) {
    pointer = PointerOf(*e);
    bytes = sizeof pointer;
  } else if (IsScalar(code)) {
    bytes = ScalarSize(code);
  } else if (code == RPC_T_BYTES || code == RPC_T_STRING) {
    // An entry with count 0 yields a null pointer whatever it stores.
    pointer = e->count ? PointerOf(*e) : nullptr;
    bytes = sizeof pointer;
  } else {  // RPC_T_STRUCT
    pointer = e->size ? PointerOf(*e) : nullptr;
    bytes = sizeof pointer;
  }
  if (dest) {
    if (bytes == sizeof pointer && !IsScalar(code))
      std::memcpy(dest, &pointer, sizeof pointer);
    else
      std::memcpy(dest, e->value, bytes);
  }
  if (entry) *entry = e;
  // A structure is one value to the caller, so the cursor passes its members and closing entry as
  // well.
  if (code == RPC_T_STRUCT)
    list->cursor = static_cast<uint16_t>(SkipStruct(list->entries, list->cursor, list->count));
  else
    ++list->cursor;
  return RPC_S_OKAY;
}

// Describes the value at the cursor without taking it; each output may be null. A size above 65535
// is reported as 65535, so that figure can mean more.
int16_t rpc_peekNextParm(RpcParmList* list, RpcParm** entry, uint16_t* type_code, uint8_t* is_array,
                         uint16_t* elements, uint16_t* bytes) {
  if (!list) return RPC_S_NULLARG;
  if (list->cursor >= list->count) return RPC_S_NOMORE;
  RpcParm* e = &list->entries[list->cursor];
  uint16_t code = Code(e->type);
  if (code == 0 || code == RPC_T_END || code == RPC_T_INVALID || code > RPC_T_STRING)
    return RPC_S_INVALID;
  if (entry) *entry = e;
  if (type_code) *type_code = code;
  if (is_array) *is_array = IsArray(e->type) ? 1 : 0;
  if (elements) *elements = IsArray(e->type) ? e->count : 1;
  if (bytes) {
    uint32_t n = DataBytes(*e);
    *bytes = static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
  }
  return RPC_S_OKAY;
}

// Leaves out the two leading entries: a count of 5 gives 3, and a null list or one with fewer than
// two entries gives 0. The cursor plays no part.
int16_t rpc_getNumParms(RpcParmList* list, uint16_t* count) {
  if (count) *count = list && list->count >= 2 ? static_cast<uint16_t>(list->count - 2) : 0;
  return RPC_S_OKAY;
}

// Overwrites whatever error the list held, and returns the status so that a caller can return the
// result directly.
int16_t setParmListErr(RpcParmList* list, int16_t status, int16_t offset) {
  if (list) {
    list->error = status;
    list->errorPos = static_cast<uint16_t>(list->count + offset);
  }
  return status;
}

// Reads the error before freeing the list, so the caller must not touch the list afterwards.
int16_t ParmListErr(RpcParmList* list, const char* /*caller*/) {
  if (!list) return RPC_S_NOMEMORY;
  int16_t error = list->error;
  rpc_freeParmList(list);
  return error;
}

RpcBindList* rpc_allocBindList(uint16_t capacity) {
  auto* binds = static_cast<RpcBindList*>(rm_cGetMemory(sizeof(RpcBindList), 0));
  if (!binds) return nullptr;
  binds->entries = static_cast<RpcParm*>(rm_cGetMemory(capacity * sizeof(RpcParm), 0));
  if (!binds->entries) {
    rm_freeMemory(binds, 0);
    return nullptr;
  }
  binds->capacity = capacity;
  binds->growth = capacity;
  return binds;
}

void rpc_freeBindList(RpcBindList* binds) {
  if (!binds) return;
  rm_freeMemory(binds->entries, 0);
  rm_freeMemory(binds, 0);
}

// Adds a description of one variable and tracks how deeply structures are open. The checks and the
// growth come before the depth changes, so a refused entry leaves the bind list as it was.
int16_t rpc_bindParm(RpcBindList* binds, uint16_t type, void* address, uint16_t count) {
  if (!binds) return RPC_S_NULLARG;
  uint16_t code = Code(type);
  if (!IsValidType(type)) return RPC_S_INVALID;
  if (code == RPC_T_END && binds->depth == 0) return RPC_S_UNBALANCED;
  if (code == RPC_T_STRUCT && binds->depth >= RPC_MAX_DEPTH) return RPC_S_UNBALANCED;
  if (binds->count == binds->capacity) {
    uint32_t step = binds->growth ? binds->growth : 4;
    uint32_t cap = binds->capacity + step;
    // The capacity is not clamped here as it is in Reserve: a list made for 40000 entries would
    // step to 80000 and is refused.
    if (cap > 0xFFFF) return RPC_S_NOMEMORY;
    void* grown = rm_extendMemory(binds->entries, cap * sizeof(RpcParm), 0);
    if (!grown) return RPC_S_NOMEMORY;
    binds->entries = static_cast<RpcParm*>(grown);
    binds->capacity = static_cast<uint16_t>(cap);
  }
  RpcParm e;
  std::memset(&e, 0, sizeof e);
  SetPointer(e, address);
  e.type = type;
  // Arrays keep their element count and byte blocks their length; a string's
  // length is taken when its value is put (the variable may be a pointer
  // that receives a string).
  if (IsArray(type) || code == RPC_T_BYTES) e.count = count;
  if (code == RPC_T_STRUCT) ++binds->depth;
  // The END that closes the outermost level gets the last flag, one of the marks at which
  // rpc_putStructParm stops its scan.
  if (code == RPC_T_END && --binds->depth == 0) e.type |= RPC_F_LAST;
  binds->entries[binds->count++] = e;
  return RPC_S_OKAY;
}

// Appends the bound variables in order, a structure as one unit. Each structure must be closed
// first. A failure part way leaves the values already added in the list.
int16_t rpc_putBoundParms(RpcBindList* binds, RpcParmList* list) {
  if (!binds || !list) return RPC_S_NULLARG;
  if (binds->depth != 0) return RPC_S_UNBALANCED;
  int16_t rc = ComputeStructSizes(binds->entries, 0, binds->count);
  if (rc != RPC_S_OKAY) return rc;
  uint32_t i = 0;
  while (i < binds->count) {
    RpcParm& b = binds->entries[i];
    if (Code(b.type) == RPC_T_STRUCT) {
      rc = rpc_putStructParm(list, &b, PointerOf(b));
      i = SkipStruct(binds->entries, i, binds->count);
    } else {
      rc = rpc_putParm(list, b.type, PointerOf(b), b.count);
      ++i;
    }
    if (rc != RPC_S_OKAY) return rc;
  }
  return RPC_S_OKAY;
}

// Fills the bound variables from the list's cursor onwards. Types must match entry by entry,
// though for a structure only its opening entry is compared. Variables filled before a failure
// keep their new values.
int16_t rpc_getBoundParms(RpcBindList* binds, RpcParmList* list) {
  if (!binds || !list) return RPC_S_NULLARG;
  if (binds->depth != 0) return RPC_S_UNBALANCED;
  int16_t rc = ComputeStructSizes(binds->entries, 0, binds->count);
  if (rc != RPC_S_OKAY) return rc;
  const uint16_t kIgnored = RPC_F_NODATA | RPC_F_LAST;
  uint32_t i = 0;
  while (i < binds->count) {
    RpcParm& b = binds->entries[i];
    if (list->cursor >= list->count) return RPC_S_NOMORE;
    RpcParm& got = list->entries[list->cursor];
    // The mismatch is found before the value is taken, so the cursor still points at the offending
    // entry.
    if ((got.type & ~kIgnored) != (b.type & ~kIgnored)) return RPC_S_TYPEMISMATCH;
    uint16_t code = Code(b.type);
    void* address = PointerOf(b);
    if (IsArray(b.type) || code == RPC_T_STRUCT || code == RPC_T_BYTES) {
      uint32_t want = DataBytes(b);
      // An entry flagged as having no data counts as 0 bytes, so the variable keeps its old
      // contents.
      uint32_t have = HasNoData(got.type) ? 0 : DataBytes(got);
      void* data = nullptr;
      rc = rpc_getParm(list, &data, nullptr);
      if (rc != RPC_S_OKAY) return rc;
      // Never more than the variable holds, nor more than arrived.
      uint32_t n = want < have ? want : have;
      if (data && address && n) std::memcpy(address, data, n);
      i = code == RPC_T_STRUCT ? SkipStruct(binds->entries, i, binds->count) : i + 1;
    } else {
      // For a string this stores a pointer at the address, not the text, so the variable must be a
      // pointer.
      rc = rpc_getParm(list, address, nullptr);
      if (rc != RPC_S_OKAY) return rc;
      ++i;
    }
  }
  return RPC_S_OKAY;
}

}  // extern "C"
