// The portable layout: a parameter list as an XDR stream (RFC 1014) on
// libtirpc, for a server whose data representation differs from ours.
//
// Stream: total length, entry count, each entry's type word (and count for
// arrays, byte blocks and strings), then the data of the outermost entries:
// scalars with their XDR primitive, byte blocks, strings and character
// arrays as opaque bytes, other arrays as XDR arrays, structures member by
// member from the local structure layout (packed, or naturally aligned with
// DPL_REP_ALIGNED).
//
// Every count is in the descriptors, so the stream bytes the data takes and
// the entries a walk visits are known before any data is read. Both sides
// refuse a list whose walk the stream does not pay for: a structure that
// carries no bytes, repeated 65535 times inside another such array, would
// otherwise cost billions of empty steps for a few bytes of message.
#include <rpc/types.h>
#include <rpc/xdr.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "basekit.h"
#include "callhub.h"
#include "parm_types.h"

namespace callhub {
namespace {

constexpr uint32_t kMaxStream = 0xFFFF;
constexpr uint32_t kOpaquePiece = 8192;
// Entries a walk may visit per byte of the stream. A structure of one value
// costs two visits for four bytes; zero-length members add a visit each.
constexpr uint64_t kVisitsPerByte = 4;
// Costs are counted up to this and no further, so no product overflows.
constexpr uint64_t kCostCap = uint64_t{1} << 40;

inline uint32_t AlignUp(uint32_t at, uint32_t to) { return (at + to - 1) / to * to; }

// What walking some data costs: the stream bytes it takes and the entries
// (values, arrays, structure elements) visited.
struct Cost {
  uint64_t bytes = 0;
  uint64_t visits = 0;

  void Add(const Cost& c) {
    bytes = std::min(kCostCap, bytes + c.bytes);
    visits = std::min(kCostCap, visits + c.visits);
  }
  Cost Times(uint32_t n) const {
    return {std::min(kCostCap, bytes * n), std::min(kCostCap, visits * n)};
  }
};

inline uint64_t Padded(uint64_t bytes) { return (bytes + 3) & ~uint64_t{3}; }

// The stream bytes of one descriptor: the type word, and the count when it
// has one.
inline uint32_t DescriptorBytes(uint16_t type) { return HasCount(type) ? 8 : 4; }

// One value, array, byte block or string (not a structure) on the stream.
inline Cost ValueCost(const RpcParm& e) {
  uint16_t code = Code(e.type);
  uint32_t xdr_size = code == RPC_T_DOUBLE ? 8 : 4;
  if (code == RPC_T_STRING || code == RPC_T_BYTES ||
      (IsArray(e.type) && (code == RPC_T_CHAR || code == RPC_T_UCHAR)))
    return {Padded(e.count), 1};  // opaque bytes
  if (IsArray(e.type)) return {4 + uint64_t{xdr_size} * e.count, 1 + uint64_t{e.count}};
  return {xdr_size, 1};
}

class XdrWalk {
 public:
  XdrWalk(XDR* x, RpcParm* entries, uint32_t n, bool aligned, uint16_t remote)
      : x_(x), e_(entries), n_(n), aligned_(aligned), remote_(remote), align_(n, 1), cost_(n) {}

  bool decoding() const { return x_->x_op == XDR_DECODE; }

  // Checks levels and codes; marks outermost null pointers (encoding).
  int Validate() {
    int16_t rc = CheckLevels(e_, n_, [this](RpcParm& e) {
      if (!decoding())
        MarkNullData(e);
      else if (HasNoData(e.type) && IsBlock(e.type))
        e.count = 0;  // nothing travelled, so nothing may be read through it
    });
    return rc == RPC_S_OKAY ? DPL_OK : DPL_ETYPE;
  }

  // Lays out every outermost structure (sizes and alignments).
  int LayoutAll() {
    for (uint32_t i = 0; i < n_;) {
      if (Code(e_[i].type) == RPC_T_STRUCT) {
        uint32_t next;
        int rc = Layout(i, &next);
        if (rc != DPL_OK) return rc;
        if (HasNoData(e_[i].type)) e_[i].size = 0;
        i = next;
      } else {
        ++i;
      }
    }
    return DPL_OK;
  }

  // The whole stream after LayoutAll: its header (lengths and descriptors)
  // and the walk over the data of the outermost entries.
  Cost StreamCost() const {
    Cost total{8, 0};  // total length and entry count, 4 bytes each
    for (uint32_t i = 0; i < n_; ++i) total.bytes += DescriptorBytes(e_[i].type);
    for (uint32_t i = 0; i < n_;) {
      const RpcParm& e = e_[i];
      if (Code(e.type) == RPC_T_STRUCT) {
        if (!HasNoData(e.type)) total.Add(cost_[i].Times(IsArray(e.type) ? e.count : 1));
        i = SkipStruct(e_, i, n_);
      } else {
        total.Add(HasNoData(e.type) && IsBlock(e.type) ? Cost{0, 1} : ValueCost(e));
        ++i;
      }
    }
    return total;
  }

  // Whether the stream pays for the walk: at most kVisitsPerByte visits per
  // byte, and no more than kMaxStream bytes.
  static bool Affordable(const Cost& c) {
    return c.bytes <= kMaxStream && c.visits <= kVisitsPerByte * c.bytes;
  }

  // Bytes the decoded data of the outermost entries needs, blocks 8-aligned.
  uint64_t ArenaBytes() const {
    uint64_t total = 0;
    for (uint32_t i = 0; i < n_;) {
      const RpcParm& e = e_[i];
      uint16_t code = Code(e.type);
      uint64_t bytes = 0;
      if (code == RPC_T_STRUCT) {
        bytes = HasNoData(e.type) ? 0 : static_cast<uint64_t>(e.size) * (IsArray(e.type) ? e.count : 1);
        i = SkipStruct(e_, i, n_);
      } else {
        if (!HasNoData(e.type) || code == RPC_T_STRING) {
          if (IsArray(e.type))
            bytes = static_cast<uint64_t>(ScalarSize(code)) * e.count;
          else if (code == RPC_T_BYTES || code == RPC_T_STRING)
            bytes = e.count;
        }
        ++i;
      }
      total += (bytes + 7) & ~uint64_t{7};
    }
    return total;
  }

  void SetArena(unsigned char* arena) { arena_ = arena; }

  // Encodes or decodes the data of every outermost entry.
  int Data() {
    for (uint32_t i = 0; i < n_;) {
      RpcParm& e = e_[i];
      uint16_t code = Code(e.type);
      position_ = i + 1;
      int rc = DPL_OK;
      if (code == RPC_T_STRING) {
        if (e.count) {
          unsigned char* p = Place(e, e.count);
          rc = Opaque(p, e.count);
          if (rc == DPL_OK && decoding() && p[e.count - 1] != 0) rc = DPL_ESTREAM;
        }
        ++i;
      } else if (code == RPC_T_STRUCT) {
        if (!HasNoData(e.type)) {
          uint32_t times = IsArray(e.type) ? e.count : 1;
          unsigned char* p = Place(e, e.size * times);
          for (uint32_t k = 0; k < times && rc == DPL_OK; ++k) rc = Struct(i, p + k * e.size);
        }
        i = SkipStruct(e_, i, n_);
      } else if (IsArray(e.type) || code == RPC_T_BYTES) {
        if (!HasNoData(e.type)) {
          uint32_t element = code == RPC_T_BYTES ? 1 : ScalarSize(code);
          unsigned char* p = Place(e, element * e.count);
          rc = Array(e.type, e.count, p);
        }
        ++i;
      } else {
        rc = Scalar(code, e.value);
        ++i;
      }
      if (rc != DPL_OK) return rc;
    }
    return DPL_OK;
  }

  uint16_t position() const { return static_cast<uint16_t>(position_); }

 private:
  // The data of an outermost entry: its own memory when encoding, a piece
  // of the arena (recorded in the entry) when decoding.
  unsigned char* Place(RpcParm& e, uint32_t bytes) {
    if (!decoding()) return static_cast<unsigned char*>(PointerOf(e));
    unsigned char* p = arena_ + arena_at_;
    arena_at_ += (bytes + 7u) & ~7u;
    SetPointer(e, p);
    return p;
  }

  // Sizes and aligns the structure at `s` and counts what one of its
  // elements costs on the stream.
  int Layout(uint32_t s, uint32_t* next) {
    uint32_t off = 0, max_align = 1;
    Cost element_cost{0, 1};
    uint32_t j = s + 1;
    while (j < n_ && Code(e_[j].type) != RPC_T_END) {
      RpcParm& m = e_[j];
      uint16_t code = Code(m.type);
      uint32_t align = 1, bytes;
      if (code == RPC_T_STRUCT) {
        uint32_t after;
        int rc = Layout(j, &after);
        if (rc != DPL_OK) return rc;
        align = align_[j];
        uint32_t times = IsArray(m.type) ? m.count : 1;
        bytes = static_cast<uint32_t>(m.size) * times;
        element_cost.Add(cost_[j].Times(times));
        j = after;
      } else {
        if (code == RPC_T_STRING) return DPL_ETYPE;
        uint32_t element = code == RPC_T_BYTES ? 1 : ScalarSize(code);
        align = element;
        bytes = code == RPC_T_BYTES || IsArray(m.type) ? element * m.count : element;
        element_cost.Add(ValueCost(m));
        ++j;
      }
      if (aligned_) {
        off = AlignUp(off, align);
        if (align > max_align) max_align = align;
      }
      off += bytes;
      if (off > 0xFFFF) return DPL_ETYPE;
    }
    if (j >= n_) return DPL_ETYPE;
    if (aligned_) off = AlignUp(off, max_align);
    if (off > 0xFFFF) return DPL_ETYPE;
    align_[s] = static_cast<uint8_t>(aligned_ ? max_align : 1);
    cost_[s] = element_cost;
    // A given size is the stride of the caller's structure; its members
    // must fit in it.
    if (e_[s].size == 0 || decoding())
      e_[s].size = static_cast<uint16_t>(off);
    else if (off > e_[s].size)
      return DPL_ETYPE;
    *next = j + 1;
    return DPL_OK;
  }

  int Struct(uint32_t s, unsigned char* base) {
    uint32_t off = 0;
    uint32_t j = s + 1;
    while (Code(e_[j].type) != RPC_T_END) {
      RpcParm& m = e_[j];
      uint16_t code = Code(m.type);
      int rc;
      if (code == RPC_T_STRUCT) {
        if (aligned_) off = AlignUp(off, align_[j]);
        uint32_t times = IsArray(m.type) ? m.count : 1;
        rc = DPL_OK;
        for (uint32_t k = 0; k < times && rc == DPL_OK; ++k) rc = Struct(j, base + off + k * m.size);
        off += m.size * times;
        j = SkipStruct(e_, j, n_);
      } else {
        uint32_t element = code == RPC_T_BYTES ? 1 : ScalarSize(code);
        if (aligned_) off = AlignUp(off, element);
        if (code == RPC_T_BYTES || IsArray(m.type)) {
          rc = Array(m.type, m.count, base + off);
          off += element * m.count;
        } else {
          rc = Scalar(code, base + off);
          off += element;
        }
        ++j;
      }
      if (rc != DPL_OK) return rc;
    }
    return DPL_OK;
  }

  // Byte blocks and character arrays go as opaque bytes, other arrays as an
  // XDR array: its element count, then the elements.
  int Array(uint16_t type, uint32_t count, unsigned char* data) {
    uint16_t code = Code(type);
    if (code == RPC_T_BYTES || code == RPC_T_CHAR || code == RPC_T_UCHAR) return Opaque(data, count);
    u_int n = count;
    if (!xdr_u_int(x_, &n)) return DPL_ESTREAM;
    if (n != count) return DPL_ESTREAM;
    unsigned element = ScalarSize(code);
    for (uint32_t k = 0; k < count; ++k) {
      int rc = Scalar(code, data + k * element);
      if (rc != DPL_OK) return rc;
    }
    return DPL_OK;
  }

  int Opaque(unsigned char* data, uint32_t count) {
    for (uint32_t done = 0; done < count;) {
      uint32_t piece = count - done < kOpaquePiece ? count - done : kOpaquePiece;
      if (!xdr_opaque(x_, reinterpret_cast<char*>(data + done), piece)) return DPL_ESTREAM;
      done += piece;
    }
    return DPL_OK;
  }

  // The range of the target machine for one value about to be sent.
  int Check(uint16_t code, const unsigned char* local) const {
    if (remote_ == DPL_SYS_INT16) {
      if (code == RPC_T_INT) {
        int32_t v;
        std::memcpy(&v, local, 4);
        if (v < -32768 || v > 32767) return DPL_EINT;
      } else if (code == RPC_T_UINT) {
        uint32_t v;
        std::memcpy(&v, local, 4);
        if (v > 0xFFFF) return DPL_EUINT;
      }
    } else if (remote_ == DPL_SYS_UCHAR && code == RPC_T_CHAR) {
      if (static_cast<signed char>(local[0]) < 0) return DPL_ECHAR;
    }
    return DPL_OK;
  }

  // One scalar between the stream and its local bytes.
  int Scalar(uint16_t code, unsigned char* local) {
    if (!decoding()) {
      int rc = Check(code, local);
      if (rc != DPL_OK) return rc;
    }
    bool ok = false;
    switch (code) {
      case RPC_T_CHAR: ok = Via<char>(local, xdr_char); break;
      case RPC_T_UCHAR: ok = Via<u_char>(local, xdr_u_char); break;
      case RPC_T_SHORT: ok = Via<short>(local, xdr_short); break;
      case RPC_T_USHORT: ok = Via<u_short>(local, xdr_u_short); break;
      case RPC_T_INT: ok = Via<int>(local, xdr_int); break;
      case RPC_T_UINT: ok = Via<u_int>(local, xdr_u_int); break;
      case RPC_T_FLOAT: ok = Via<float>(local, xdr_float); break;
      case RPC_T_DOUBLE: ok = Via<double>(local, xdr_double); break;
      case RPC_T_LONG: ok = Wide<int32_t, long>(local, xdr_long); break;
      case RPC_T_ULONG: ok = Wide<uint32_t, u_long>(local, xdr_u_long); break;
      default: return DPL_ETYPE;
    }
    return ok ? DPL_OK : DPL_ESTREAM;
  }

  template <typename T>
  bool Via(unsigned char* local, bool_t (*proc)(XDR*, T*)) {
    T v;
    std::memcpy(&v, local, sizeof v);
    if (!proc(x_, &v)) return false;
    if (decoding()) std::memcpy(local, &v, sizeof v);
    return true;
  }

  // A 4-byte long through the platform's (wider) long primitive.
  template <typename Local, typename Wire>
  bool Wide(unsigned char* local, bool_t (*proc)(XDR*, Wire*)) {
    Local v;
    std::memcpy(&v, local, sizeof v);
    Wire w = v;
    if (!proc(x_, &w)) return false;
    if (decoding()) {
      v = static_cast<Local>(w);
      std::memcpy(local, &v, sizeof v);
    }
    return true;
  }

  XDR* x_;
  RpcParm* e_;
  uint32_t n_;
  bool aligned_;
  uint16_t remote_;
  std::vector<uint8_t> align_;
  std::vector<Cost> cost_;  // of one element of each structure
  unsigned char* arena_ = nullptr;
  uint32_t arena_at_ = 0;
  uint32_t position_ = 0;
};

}  // namespace
}  // namespace callhub

using namespace callhub;

extern "C" {

int16_t dpl_encode(RpcParmList* list, void** out, uint16_t* length, uint8_t local_flags,
                   uint16_t remote_type, uint16_t* fail_pos) {
  if (fail_pos) *fail_pos = 0;
  if (!list || !out || !length) return DPL_ESTREAM;
  *out = nullptr;
  *length = 0;
  // The largest stream the 16-bit length allows; left uninitialised, as
  // only what the encoder writes is copied out.
  std::unique_ptr<char[]> stream(new char[kMaxStream]);
  XDR x;
  xdrmem_create(&x, stream.get(), kMaxStream, XDR_ENCODE);
  XdrWalk walk(&x, list->entries, list->count, (local_flags & DPL_REP_ALIGNED) != 0, remote_type);
  int rc = walk.Validate();
  if (rc == DPL_OK) rc = walk.LayoutAll();
  if (rc == DPL_OK && !XdrWalk::Affordable(walk.StreamCost())) rc = DPL_ESTREAM;
  u_short total = 0, count = list->count;
  if (rc == DPL_OK && !(xdr_u_short(&x, &total) && xdr_u_short(&x, &count))) rc = DPL_ESTREAM;
  for (uint32_t i = 0; i < list->count && rc == DPL_OK; ++i) {
    u_short type = list->entries[i].type, n = list->entries[i].count;
    if (!xdr_u_short(&x, &type) || (HasCount(type) && !xdr_u_short(&x, &n))) rc = DPL_ESTREAM;
  }
  if (rc == DPL_OK) rc = walk.Data();
  if (rc != DPL_OK) {
    if (fail_pos) *fail_pos = walk.position();
    xdr_destroy(&x);
    return static_cast<int16_t>(rc);
  }
  u_int size = xdr_getpos(&x);
  total = static_cast<u_short>(size);
  xdr_setpos(&x, 0);
  xdr_u_short(&x, &total);
  xdr_destroy(&x);
  void* buf = rm_getMemory(size, 0);
  if (!buf) return DPL_ENOMEM;
  std::memcpy(buf, stream.get(), size);
  *out = buf;
  *length = static_cast<uint16_t>(size);
  return DPL_OK;
}

int16_t dpl_decode(RpcParmList** out, const void* buffer, uint16_t length, uint8_t local_flags) {
  if (!out) return DPL_ESTREAM;
  *out = nullptr;
  if (!buffer || length < 8) return DPL_ESTREAM;
  // XDR_DECODE only reads through the pointer.
  char* bytes = const_cast<char*>(static_cast<const char*>(buffer));
  XDR x;
  xdrmem_create(&x, bytes, length, XDR_DECODE);
  u_short total = 0, count = 0;
  if (!xdr_u_short(&x, &total) || total > length || total < 8) {
    xdr_destroy(&x);
    return DPL_ESTREAM;
  }
  xdr_destroy(&x);
  // Read no further than the stream says it is long.
  xdrmem_create(&x, bytes, total, XDR_DECODE);
  xdr_u_short(&x, &count);
  xdr_u_short(&x, &count);
  // Each descriptor takes four bytes at least.
  if (4 + 4 * static_cast<uint32_t>(count) > total) {
    xdr_destroy(&x);
    return DPL_ESTREAM;
  }
  RpcParmList* list = dpl_makeDataDesc(count, nullptr, 0);
  if (!list) {
    xdr_destroy(&x);
    return DPL_ENOMEM;
  }
  int rc = DPL_OK;
  for (uint32_t i = 0; i < count && rc == DPL_OK; ++i) {
    u_short type = 0, n = 0;
    if (!xdr_u_short(&x, &type)) rc = DPL_ESTREAM;
    else if (!IsValidType(type)) rc = DPL_ETYPE;
    else if (HasCount(type) && !xdr_u_short(&x, &n)) rc = DPL_ESTREAM;
    list->entries[i].type = type;
    list->entries[i].count = n;
  }
  list->count = count;
  XdrWalk walk(&x, list->entries, count, (local_flags & DPL_REP_ALIGNED) != 0, 0);
  if (rc == DPL_OK) rc = walk.Validate();
  if (rc == DPL_OK) rc = walk.LayoutAll();
  if (rc == DPL_OK) {
    // The stream must hold all the data its descriptors announce.
    Cost cost = walk.StreamCost();
    if (cost.bytes > total || !XdrWalk::Affordable(cost)) rc = DPL_ESTREAM;
  }
  if (rc == DPL_OK) {
    // Declared sizes the stream could never carry are refused before any
    // allocation for them: a local value takes at most twice its XDR bytes,
    // plus alignment.
    uint64_t arena = walk.ArenaBytes();
    if (arena > 4ull * total + 8ull * count + 64) rc = DPL_ESTREAM;
    else if (!(list->encoded = rm_cGetMemory(static_cast<uint32_t>(arena ? arena : 1), 0))) rc = DPL_ENOMEM;
    else list->encodedLength = static_cast<uint16_t>(arena > 0xFFFF ? 0xFFFF : arena);
  }
  if (rc == DPL_OK) {
    walk.SetArena(static_cast<unsigned char*>(list->encoded));
    rc = walk.Data();
  }
  xdr_destroy(&x);
  if (rc != DPL_OK) {
    rpc_freeParmList(list);
    return static_cast<int16_t>(rc);
  }
  list->cursor = 0;
  *out = list;
  return DPL_OK;
}

int16_t dpl_mapStatus(int16_t dpl_status) {
  switch (dpl_status) {
    case DPL_OK: return 0;
    case DPL_ECHAR: return -4001;
    case DPL_ESHORT: return -4002;
    case DPL_EINT: return -4003;
    case DPL_ELONG: return -4008;
    case DPL_EUCHAR: return -4005;
    case DPL_EUSHORT: return -4006;
    case DPL_EUINT: return -4007;
    case DPL_EULONG: return -4004;
    default: return -4000;
  }
}

}  // extern "C"
