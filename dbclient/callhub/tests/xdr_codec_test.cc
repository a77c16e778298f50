// The portable layout: XDR round trips, range checks and hostile streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "callhub.h"
#include "nested_streams.h"
#include "parm_test_util.h"
#include "plat/clock.h"

namespace callhub_test {
namespace {

#pragma pack(push, 1)
// This is the layout used when the flags are 0. Packing leaves no gaps, so a record takes 2 + 8 +
// 3 + 2 x 5 = 23 bytes.
struct Rec {
  int16_t a;
  double b;
  char name[3];
  struct {
    uint8_t x;
    uint32_t y;
  } in[2];
};
#pragma pack(pop)
static_assert(sizeof(Rec) == 2 + 8 + 3 + 2 * 5);

// The same fields with natural alignment: b moves to offset 8, name sits at 16, in starts at 20
// with 8 bytes per element and ends at 36, and the total is rounded up to 40.
struct AlignedRec {
  int16_t a;
  double b;
  char name[3];
  struct {
    uint8_t x;
    uint32_t y;
  } in[2];
};
static_assert(sizeof(AlignedRec) == 40);

// One descriptor serves both layouts because it names types and counts but no offsets. Every
// structure entry needs its own end entry, and only the outermost end carries RPC_F_LAST, which
// marks where the descriptor stops.
const RpcParm kRecDesc[] = {
    {RPC_T_STRUCT, 0, 0, {}},
    {RPC_T_SHORT, 0, 0, {}},
    {RPC_T_DOUBLE, 0, 0, {}},
    {RPC_T_CHAR | RPC_F_ARRAY, 3, 0, {}},
    {RPC_T_STRUCT | RPC_F_ARRAY, 2, 0, {}},
    {RPC_T_UCHAR, 0, 0, {}},
    {RPC_T_ULONG, 0, 0, {}},
    {RPC_T_END, 0, 0, {}},
    {RPC_T_END | RPC_F_LAST, 0, 0, {}},
};

// The template gives both record layouts the same values, so either one can be checked against the
// same numbers.
template <typename R>
R MakeRec() {
  R r{};
  r.a = -300;
  r.b = 3.75;
  // The three characters fill the field completely and have no terminator, so name must be
  // compared by length.
  std::memcpy(r.name, "xyz", 3);
  r.in[0] = {1, 0x01020304};
  r.in[1] = {2, 0xFFFFFFFF};
  return r;
}

// Every type once, a byte block longer than one 8192-byte piece, a
// structure and an array of two structures, and null data.
struct EveryType {
  // The numbers lie close to the limits of their types or carry a sign, so a wrong width or a lost
  // sign extension changes them.
  char c = -5;
  double d = -1e300;
  float f = 1.5f;
  int32_t i = -123456;
  int32_t l = -2000000000;
  int16_t s = -32000;
  uint8_t uc = 250;
  uint32_t ui = 4000000000u;
  uint32_t ul = 4000000001u;
  uint16_t us = 65000;
  // 10001 bytes need two pieces, 8192 + 1809. The length is also no multiple of 4, so XDR has to
  // add three padding bytes.
  std::vector<unsigned char> block = std::vector<unsigned char>(10001);
  char chars[5] = {'h', 'e', 'l', 'l', 'o'};
  int16_t shorts[3] = {-1, 0, 1};
  double doubles[2] = {0.5, -0.25};
  Rec recs[2] = {MakeRec<Rec>(), MakeRec<Rec>()};
  RpcParmList* list = nullptr;

  EveryType() {
    for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<unsigned char>(k * 7);
    // The second record differs from the first, so an array decoded twice from the same element
    // would be noticed.
    recs[1].a = 12;
    // The list is made for 8 entries but 18 puts follow, so it has to grow on the way.
    list = dpl_makeDataDesc(8, nullptr, 0);
    rpc_putParm(list, RPC_T_CHAR, &c, 0);
    rpc_putParm(list, RPC_T_DOUBLE, &d, 0);
    rpc_putParm(list, RPC_T_FLOAT, &f, 0);
    rpc_putParm(list, RPC_T_INT, &i, 0);
    rpc_putParm(list, RPC_T_LONG, &l, 0);
    rpc_putParm(list, RPC_T_SHORT, &s, 0);
    rpc_putParm(list, RPC_T_UCHAR, &uc, 0);
    rpc_putParm(list, RPC_T_UINT, &ui, 0);
    rpc_putParm(list, RPC_T_ULONG, &ul, 0);
    rpc_putParm(list, RPC_T_USHORT, &us, 0);
    rpc_putParm(list, RPC_T_STRING, "portable", 0);
    rpc_putParm(list, RPC_T_BYTES, block.data(), static_cast<uint16_t>(block.size()));
    rpc_putParm(list, RPC_T_CHAR | RPC_F_ARRAY, chars, 5);
    rpc_putParm(list, RPC_T_SHORT | RPC_F_ARRAY, shorts, 3);
    rpc_putParm(list, RPC_T_DOUBLE | RPC_F_ARRAY, doubles, 2);
    // The shared descriptor is constant, so a copy is changed to turn the outer structure into an
    // array of two.
    RpcParm desc[9];
    std::memcpy(desc, kRecDesc, sizeof desc);
    desc[0].type |= RPC_F_ARRAY;
    desc[0].count = 2;
    rpc_putStructParm(list, desc, recs);
    rpc_putParm(list, RPC_T_STRING, nullptr, 0);
    // The null block is given a size of 4, yet it must still come back as null.
    rpc_putParm(list, RPC_T_BYTES, nullptr, 4);
  }
  ~EveryType() { rpc_freeParmList(list); }
};

// Reads the next parameter and moves on, so calls must follow the order of the puts. It uses
// EXPECT because ASSERT can't be used in a function that returns a value; after a failed read the
// caller may get a zero value.
template <typename T>
T Take(RpcParmList* list) {
  T v{};
  EXPECT_EQ(rpc_getParm(list, &v, nullptr), 0);
  return v;
}

TEST(CallhubXdr, EveryTypeRoundTrips) {
  EveryType in;
  void* out = nullptr;
  uint16_t length = 0, pos = 99;
  ASSERT_EQ(dpl_encode(in.list, &out, &length, 0, 3, &pos), DPL_OK);
  // The position starts at 99 and must be reset to 0 when no entry is at fault.
  EXPECT_EQ(pos, 0);
  const auto* b = static_cast<const unsigned char*>(out);
  // XDR unsigned shorts are four bytes, big-endian: the total, then the count.
  EXPECT_EQ((b[2] << 8) | b[3], length);
  // Byte 7 is the lowest byte of the count, which is enough while the list has fewer than 256
  // entries.
  EXPECT_EQ(b[7], in.list->count);

  RpcParmList* back = nullptr;
  ASSERT_EQ(dpl_decode(&back, out, length, 0), DPL_OK);
  // The message is freed before any value is read, so the decoded list must hold its own data.
  rm_freeMemory(out, 0);
  ASSERT_EQ(back->count, in.list->count);
  EXPECT_EQ(Take<char>(back), in.c);
  EXPECT_EQ(Take<double>(back), in.d);
  EXPECT_EQ(Take<float>(back), in.f);
  EXPECT_EQ(Take<int32_t>(back), in.i);
  EXPECT_EQ(Take<int32_t>(back), in.l);
  EXPECT_EQ(Take<int16_t>(back), in.s);
  EXPECT_EQ(Take<uint8_t>(back), in.uc);
  EXPECT_EQ(Take<uint32_t>(back), in.ui);
  EXPECT_EQ(Take<uint32_t>(back), in.ul);
  EXPECT_EQ(Take<uint16_t>(back), in.us);
  EXPECT_STREQ(Take<const char*>(back), "portable");
  uint16_t bytes = 0;
  // Peeking reports the byte size without moving on, so the Take that follows still gets the same
  // block.
  rpc_peekNextParm(back, nullptr, nullptr, nullptr, nullptr, &bytes);
  EXPECT_EQ(bytes, in.block.size());
  EXPECT_EQ(std::memcmp(Take<void*>(back), in.block.data(), in.block.size()), 0);
  EXPECT_EQ(std::memcmp(Take<void*>(back), in.chars, 5), 0);
  EXPECT_EQ(std::memcmp(Take<void*>(back), in.shorts, sizeof in.shorts), 0);
  EXPECT_EQ(std::memcmp(Take<void*>(back), in.doubles, sizeof in.doubles), 0);
  rpc_peekNextParm(back, nullptr, nullptr, nullptr, nullptr, &bytes);
  EXPECT_EQ(bytes, sizeof in.recs);
  // Comparing whole records as bytes works because Rec is packed and has no padding with undefined
  // content.
  EXPECT_EQ(std::memcmp(Take<void*>(back), in.recs, sizeof in.recs), 0);
  // A null string and a null block come back as null pointers, which keeps them distinct from
  // empty ones.
  EXPECT_EQ(Take<void*>(back), nullptr);
  EXPECT_EQ(Take<void*>(back), nullptr);
  EXPECT_EQ(rpc_getParm(back, nullptr, nullptr), RPC_S_NOMORE);
  rpc_freeParmList(back);
}

TEST(CallhubXdr, AlignedStructuresUseTheLocalLayout) {
  AlignedRec rec = MakeRec<AlignedRec>();
  RpcParmList* list = dpl_makeDataDesc(2, nullptr, 0);
  ASSERT_EQ(rpc_putStructParm(list, kRecDesc, &rec), 0);
  void* out = nullptr;
  uint16_t length = 0;
  ASSERT_EQ(dpl_encode(list, &out, &length, DPL_REP_ALIGNED, 3, nullptr), DPL_OK);
  // Encoding has filled in the record's size in the sender's own list: 40 bytes, padding included,
  // where the packed layout would give 23.
  EXPECT_EQ(list->entries[0].size, sizeof(AlignedRec));
  RpcParmList* back = nullptr;
  // The wire form doesn't fix the local layout, so the decoder needs the same flag to place the
  // fields where AlignedRec expects them.
  ASSERT_EQ(dpl_decode(&back, out, length, DPL_REP_ALIGNED), DPL_OK);
  rm_freeMemory(out, 0);
  auto* got = Take<AlignedRec*>(back);
  ASSERT_NE(got, nullptr);
  // Fields are compared one by one because the padding between them doesn't travel and may differ.
  EXPECT_EQ(got->a, rec.a);
  EXPECT_EQ(got->b, rec.b);
  EXPECT_EQ(std::memcmp(got->name, rec.name, 3), 0);
  EXPECT_EQ(got->in[1].x, 2);
  EXPECT_EQ(got->in[1].y, 0xFFFFFFFFu);
  rpc_freeParmList(back);
  rpc_freeParmList(list);
}

TEST(CallhubXdr, SmallListWireBytes) {
  RpcParmList* list = dpl_makeDataDesc(2, nullptr, 0);
  uint16_t v = 5;
  rpc_putParm(list, RPC_T_USHORT, &v, 0);
  rpc_putParm(list, RPC_T_STRING, "ab", 0);
  void* out = nullptr;
  uint16_t length = 0;
  ASSERT_EQ(dpl_encode(list, &out, &length, 0, 3, nullptr), DPL_OK);
  // All descriptors come first and the values follow in the same order. The total counts itself: 4
  // + 4 + 4 + 8 + 4 + 4 = 28. The string's count of 3 includes its NUL, and one zero pads it to 4
  // bytes.
  EXPECT_EQ(Bytes(out, length), (std::vector<uint8_t>{
                                    0, 0, 0, 28,          // total
                                    0, 0, 0, 2,           // entries
                                    0, 0, 0, 11,          // unsigned short
                                    0, 0, 0, 15, 0, 0, 0, 3,  // string, count 3
                                    0, 0, 0, 5,           // 5
                                    'a', 'b', 0, 0,       // opaque, padded to 4
                                }));
  rm_freeMemory(out, 0);
  rpc_freeParmList(list);
}

TEST(CallhubXdr, RangeChecksOfTheTargetMachine) {
  struct Case {
    const char* name;
    uint16_t type;
    int64_t value;
    uint16_t remote;
    int16_t status;
    int16_t client_status;
  };
  // Whether a value fits depends on the target system: 40000 is beyond the 32767 of a 16-bit int
  // but passes on system 3. 70000 is beyond the unsigned limit of 65535.
  const Case cases[] = {
      {"int fits 16 bits", RPC_T_INT, 32767, DPL_SYS_INT16, DPL_OK, 0},
      {"int too large", RPC_T_INT, 40000, DPL_SYS_INT16, DPL_EINT, -4003},
      {"int too small", RPC_T_INT, -40000, DPL_SYS_INT16, DPL_EINT, -4003},
      {"unsigned int too large", RPC_T_UINT, 70000, DPL_SYS_INT16, DPL_EUINT, -4007},
      {"int on a 32-bit target", RPC_T_INT, 40000, 3, DPL_OK, 0},
      {"negative char", RPC_T_CHAR, -1, DPL_SYS_UCHAR, DPL_ECHAR, -4001},
      {"positive char", RPC_T_CHAR, 65, DPL_SYS_UCHAR, DPL_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RpcParmList* list = dpl_makeDataDesc(3, nullptr, 0);
    // A harmless first entry makes the reported position meaningful, since the entry at fault is
    // then the second one.
    int16_t first = 1;
    rpc_putParm(list, RPC_T_SHORT, &first, 0);
    rpc_putParm(list, c.type, &c.value, 0);  // little-endian: the low bytes
    void* out = nullptr;
    uint16_t length = 0, pos = 0;
    EXPECT_EQ(dpl_encode(list, &out, &length, 0, c.remote, &pos), c.status);
    EXPECT_EQ(dpl_mapStatus(c.status), c.client_status);
    if (c.status != DPL_OK) {
      // Positions count from 1, which leaves 0 free to mean that no entry failed.
      EXPECT_EQ(pos, 2);
      EXPECT_EQ(out, nullptr);
    }
    // The cases that fail reach this call with a null pointer, so it must accept one.
    rm_freeMemory(out, 0);
    rpc_freeParmList(list);
  }
}

TEST(CallhubXdr, StatusMapping) {
  // The mapping can't be computed from the code: codes 1, 6, 7 and 8 all give -4000, and code 12
  // gives -4004, out of sequence.
  const int16_t expected[13] = {0, -4000, -4001, -4002, -4003, -4008, -4000,
                                -4000, -4000, -4005, -4006, -4007, -4004};
  for (int16_t code = 0; code < 13; ++code) EXPECT_EQ(dpl_mapStatus(code), expected[code]) << code;
}

// Writes each word as four bytes with the highest first, so 16 becomes 0, 0, 0, 16. Cases can then
// be written as plain numbers.
std::vector<uint8_t> Xdr(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) out.insert(out.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
  return out;
}

TEST(CallhubXdrDecode, HostileStreams) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int16_t status;
  };
  // The words are the total length in bytes, the entry count, the descriptors, then the values.
  // "Total past end" has 4 words, 16 bytes, but claims 64. "Array count differs" announces 2
  // elements in the descriptor and 3 before the data.
  const Case cases[] = {
      {"empty", {}, DPL_ESTREAM},
      {"total past end", Xdr({64, 1, 11, 5}), DPL_ESTREAM},
      {"count past end", Xdr({16, 900, 11, 5}), DPL_ESTREAM},
      {"value missing", Xdr({12, 1, 11}), DPL_ESTREAM},
      {"invalid code", Xdr({16, 1, 14, 5}), DPL_ETYPE},
      {"end outside", Xdr({16, 1, 13, 0}), DPL_ETYPE},
      {"unclosed", Xdr({16, 2, 12, 5}), DPL_ETYPE},
      {"string inside", Xdr({24, 3, 12, 15, 1, 13}), DPL_ETYPE},
      {"string without NUL", Xdr({20, 1, 15, 1, 0x61000000}), DPL_ESTREAM},
      {"huge block", Xdr({16, 1, 7, 65535}), DPL_ESTREAM},
      {"array count differs", Xdr({24, 1, 0x10B, 2, 3, 1}), DPL_ESTREAM},
      {"array past end", Xdr({20, 1, 0x104, 9000, 9000}), DPL_ESTREAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The non-null start value proves that the decoder clears the pointer on every one of these
    // failures, the empty message included.
    RpcParmList* list = reinterpret_cast<RpcParmList*>(1);
    EXPECT_EQ(dpl_decode(&list, c.bytes.data(), static_cast<uint16_t>(c.bytes.size()), 0), c.status);
    EXPECT_EQ(list, nullptr);
  }
}

TEST(CallhubXdrDecode, EveryTruncationFails) {
  EveryType in;
  void* out = nullptr;
  uint16_t length = 0;
  ASSERT_EQ(dpl_encode(in.list, &out, &length, 0, 3, nullptr), DPL_OK);
  std::vector<uint8_t> good = Bytes(out, length);
  rm_freeMemory(out, 0);
  // 97 leaves a remainder of 1 when divided by 4, so successive cuts fall on all four positions
  // within an XDR word.
  for (std::size_t n = 0; n < good.size(); n += 97) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    // Claim the shorter length too, so the stream itself runs out.
    if (n >= 4) {
      // Only the lower two bytes of the total need changing, because a 16-bit length leaves the
      // upper two at zero.
      cut[2] = static_cast<uint8_t>(n >> 8);
      cut[3] = static_cast<uint8_t>(n);
    }
    RpcParmList* list = nullptr;
    EXPECT_NE(dpl_decode(&list, cut.data(), static_cast<uint16_t>(n), 0), DPL_OK) << n;
    EXPECT_EQ(list, nullptr);
  }
}

// Decoding work is paid for by the message: nested arrays of structures that
// carry no bytes end at once instead of looping 65535 times per level.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr std::uint64_t kDecodeBudgetMs = 100;  // instrumented builds run slower
#else
// Two levels of 65535 would mean about 4.3 billion steps if the counts were simply followed, far
// beyond this limit.
constexpr std::uint64_t kDecodeBudgetMs = 10;
#endif

// Decodes `message` both ways a peer's message is decoded, each within the
// budget (the best of three tries, so a busy machine's pause is not taken
// for the decoder's); returns the portable decoder's status.
int16_t DecodeTimed(const std::vector<uint8_t>& message) {
  plat::Clock& clock = plat::Clock::Default();
  int16_t status = 0;
  // Both local layouts are timed, since sizes and offsets have to be worked out for each. The
  // status returned at the end is the one from the aligned pass.
  for (uint8_t flags : {uint8_t{0}, uint8_t{DPL_REP_ALIGNED}}) {
    std::uint64_t best = UINT64_MAX;
    // The start value guarantees a first try, and the loop ends as soon as one try stays within
    // the budget.
    for (int attempt = 0; attempt < 3 && best > kDecodeBudgetMs; ++attempt) {
      std::uint64_t start = clock.MonotonicMs();
      RpcParmList* list = nullptr;
      status = dpl_decode(&list, message.data(), static_cast<uint16_t>(message.size()), flags);
      // The list is released inside the timed section, so the cost of giving back a decoded
      // message counts too.
      rpc_freeParmList(list);
      list = nullptr;
      uint16_t module = 0, function = 0;
      // The result is ignored because these messages need not be valid requests; here only the
      // time matters.
      rpc_srvDecodeRequest(message.data(), static_cast<uint16_t>(message.size()), 3, flags, &list,
                           &module, &function);
      rpc_freeParmList(list);
      best = std::min(best, clock.MonotonicMs() - start);
    }
    EXPECT_LE(best, kDecodeBudgetMs);
  }
  return status;
}

TEST(CallhubXdrDecode, NestedCountsAreBoundedByTheMessage) {
  using callhub_fuzz::NestedStructs;
  // 40 and 52 bytes: two and three levels of 65535 empty structures.
  std::vector<uint8_t> two = NestedStructs(2, 65535, {}, 0, 0);
  std::vector<uint8_t> three = NestedStructs(3, 65535, {}, 0, 0);
  ASSERT_EQ(two.size(), 40u);
  // One more level adds 12 bytes: an array descriptor, its count and the matching end entry.
  ASSERT_EQ(three.size(), 52u);
  EXPECT_EQ(DecodeTimed(two), DPL_ESTREAM);
  EXPECT_EQ(DecodeTimed(three), DPL_ESTREAM);

  // Every depth, from counts that are fine to the largest, around an empty
  // element, a value, a zero-length block and an empty structure.
  const struct {
    std::vector<uint32_t> words;
    // This counts descriptor entries, which can be fewer than the words: a byte block takes two
    // words, its type and its size, but is one entry.
    int entries;
  } inners[] = {{{}, 0}, {{RPC_T_INT}, 1}, {{RPC_T_BYTES, 0}, 1}, {{RPC_T_STRUCT, RPC_T_END}, 2}};
  // The range goes one level past RPC_MAX_DEPTH, so nesting that is too deep is timed as well.
  for (int levels = 1; levels <= RPC_MAX_DEPTH + 1; ++levels) {
    for (uint16_t count : {0, 1, 2, 255, 4096, 65535}) {
      for (const auto& inner : inners) {
        for (int data_words : {0, 1, 4096}) {
          SCOPED_TRACE(testing::Message() << levels << " levels of " << count << ", "
                                          << inner.entries << " inner, " << data_words);
          // The returned status is not checked, because the combinations range from valid messages
          // to impossible ones. What they share is the time limit.
          DecodeTimed(NestedStructs(levels, count, inner.words, inner.entries, data_words));
        }
      }
    }
  }

  // What the stream does pay for still decodes: 2 x 3 structures of an int.
  RpcParmList* list = nullptr;
  std::vector<uint8_t> fine = NestedStructs(2, 3, {RPC_T_INT}, 1, 9);
  ASSERT_EQ(dpl_decode(&list, fine.data(), static_cast<uint16_t>(fine.size()), 0), DPL_OK);
  // The first entry is the unsigned short that NestedStructs puts in front of the nested arrays.
  EXPECT_EQ(Take<uint16_t>(list), 7);
  // The size recorded for an array of structures is that of one element: 3 ints of 4 bytes make
  // 12, although the outer array holds two such elements.
  EXPECT_EQ(list->entries[1].size, 3 * 4);
  rpc_freeParmList(list);
}

}  // namespace
}  // namespace callhub_test
