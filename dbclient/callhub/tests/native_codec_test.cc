// The native layout byte for byte, and a decoder that trusts nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "callhub.h"
#include "parm_test_util.h"

namespace callhub_test {
namespace {

using CallhubNative = RuntimeTest;

#pragma pack(push, 1)
// Packing matters because the native layout carries a structure's bytes raw. With normal alignment
// Inner would take 4 bytes and Outer 8, not the 7 the expected message holds.
struct Inner {
  uint16_t b;
  uint8_t c;
};
struct Outer {
  int32_t a;
  Inner in;
};
#pragma pack(pop)
static_assert(sizeof(Outer) == 7);

// The descriptor follows Outer member by member: a long, then an inner structure of an unsigned
// short and an unsigned char. Its seven entries and the eight others of Sample give the 15 entries
// of the message.
const RpcParm kOuterDesc[] = {
    {RPC_T_STRUCT, 0, 0, {}}, {RPC_T_LONG, 0, 0, {}},  {RPC_T_STRUCT, 0, 0, {}},
    {RPC_T_USHORT, 0, 0, {}}, {RPC_T_UCHAR, 0, 0, {}}, {RPC_T_END, 0, 0, {}},
    {RPC_T_END | RPC_F_LAST, 0, 0, {}},
};

// Module 1, function 72; a short, a string, a char, a byte block, an array,
// a nested structure and an unsigned long.
struct Sample {
  // The block, array and structure are members because the list keeps only their addresses; they
  // must live until the list has been encoded.
  unsigned char block[5] = {1, 2, 3, 4, 5};
  uint16_t arr[3] = {10, 20, 30};
  Outer outer{-2, {0x0102, 0x33}};
  RpcParmList* list = nullptr;

  // Needs a prepared runtime, since SetImplicit writes into the two entries that newParmList adds
  // only then. The scalars may be locals: their values are stored in the entries when they are
  // appended.
  explicit Sample() {
    newParmList(8, &list);
    SetImplicit(list, 1, 72);
    int16_t s = 7;
    char c = 'X';
    uint32_t ul = 0xDEADBEEF;
    rpc_putParm(list, RPC_T_SHORT, &s, 0);
    rpc_putParm(list, RPC_T_STRING, "ab", 0);
    rpc_putParm(list, RPC_T_CHAR, &c, 0);
    rpc_putParm(list, RPC_T_BYTES, block, 5);
    rpc_putParm(list, RPC_T_USHORT | RPC_F_ARRAY, arr, 3);
    rpc_putStructParm(list, kOuterDesc, &outer);
    rpc_putParm(list, RPC_T_ULONG, &ul, 0);
  }
  ~Sample() { rpc_freeParmList(list); }
};

// Worked out from the layout rules: blocks start at multiples of 8 counted
// from the first byte of the message.
const std::vector<uint8_t> kSampleBytes = {
    0x0F, 0x00,              // 15 entries
    0x0B, 0x00, 0x0B, 0x00,  // the implicit unsigned shorts
    0x06, 0x00,              // short
    0x0F, 0x00, 0x03, 0x00,  // string, count 3
    0x01, 0x00,              // char
    0x07, 0x00, 0x05, 0x00,  // byte block, 5 bytes
    0x0B, 0x01, 0x03, 0x00,  // array of 3 unsigned shorts
    0x0C, 0x00, 0x07, 0x00,  // structure of 7 bytes
    0x05, 0x00,              //   long
    0x0C, 0x00,              //   structure (inside: no size)
    0x0B, 0x00, 0x08, 0x00,  //     unsigned short, unsigned char
    0x0D, 0x00,              //   end
    0x0D, 0x10,              // end, last entry of the descriptor
    0x0A, 0x00,              // unsigned long
    // data from offset 40
    0x01, 0x00, 0x48, 0x00,  // module 1, function 72
    0x07, 0x00,              // 7
    'a', 'b', 0x00,          // offset 46
    'X',                     // offset 49
    0, 0, 0, 0, 0, 0,        // pad to 56
    1, 2, 3, 4, 5,           // offset 56
    0, 0, 0,                 // pad to 64
    0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00,  // offset 64
    0, 0,                                // pad to 72
    0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x33,  // offset 72: the structure, raw
    0xEF, 0xBE, 0xAD, 0xDE,                    // offset 79
};

// Compares the whole message, padding included: the last value starts at offset 79 and takes 4
// bytes, so the length is 83.
TEST_F(CallhubNative, SampleListByteForByte) {
  Sample sample;
  void* out = nullptr;
  uint16_t length = 0;
  ASSERT_EQ(dpl_encodeNative(sample.list, &out, &length), 0);
  ASSERT_EQ(length, kSampleBytes.size());
  EXPECT_EQ(Bytes(out, length), kSampleBytes);
  EXPECT_EQ(sample.list->encoded, out);  // the list owns it
  // Entry 7 is the outer structure, after the two implicit entries and five parameters. Its
  // descriptor gave size 0; encoding filled in the 7.
  EXPECT_EQ(sample.list->entries[7].size, 7);
}

// A successful decode hands the buffer to the list, so rpc_freeParmList releases both and the test
// never frees buf itself. The pointers taken below lead into that buffer and end with the list.
TEST_F(CallhubNative, SampleDecodesBack) {
  RpcParmList* list = nullptr;
  void* buf = Block(kSampleBytes);
  ASSERT_EQ(dpl_decodeNative(&list, buf, static_cast<uint16_t>(kSampleBytes.size())), 0);
  ASSERT_EQ(list->count, 15);
  // The cursor starts at the implicit entries, which is why module and function are taken before
  // the parameters.
  EXPECT_EQ(list->cursor, 0);
  uint16_t module = 0, function = 0;
  int16_t s = 0;
  char* text = nullptr;
  char c = 0;
  unsigned char* block = nullptr;
  uint16_t* arr = nullptr;
  Outer* outer = nullptr;
  uint32_t ul = 0;
  ASSERT_EQ(rpc_getParm(list, &module, nullptr), 0);
  ASSERT_EQ(rpc_getParm(list, &function, nullptr), 0);
  ASSERT_EQ(rpc_getParm(list, &s, nullptr), 0);
  ASSERT_EQ(rpc_getParm(list, &text, nullptr), 0);
  ASSERT_EQ(rpc_getParm(list, &c, nullptr), 0);
  ASSERT_EQ(rpc_getParm(list, &block, nullptr), 0);
  ASSERT_EQ(rpc_getParm(list, &arr, nullptr), 0);
  uint16_t bytes = 0;
  // Peeking leaves the cursor where it is, so the next rpc_getParm still returns this structure.
  ASSERT_EQ(rpc_peekNextParm(list, nullptr, nullptr, nullptr, nullptr, &bytes), 0);
  EXPECT_EQ(bytes, 7);
  // Taking the structure also steps over its six member and end entries; the next call therefore
  // yields the unsigned long.
  ASSERT_EQ(rpc_getParm(list, &outer, nullptr), 0);
  ASSERT_EQ(rpc_getParm(list, &ul, nullptr), 0);
  EXPECT_EQ(rpc_getParm(list, &ul, nullptr), RPC_S_NOMORE);
  EXPECT_EQ(module, 1);
  EXPECT_EQ(function, 72);
  EXPECT_EQ(s, 7);
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(c, 'X');
  // The address itself is checked, which shows that the decoder points into the message rather
  // than copying the block.
  EXPECT_EQ(block, static_cast<unsigned char*>(buf) + 56);
  EXPECT_EQ(block[4], 5);
  EXPECT_EQ(arr[2], 30);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(outer), static_cast<unsigned char*>(buf) + 72);
  EXPECT_EQ(outer->a, -2);
  EXPECT_EQ(outer->in.b, 0x0102);
  EXPECT_EQ(outer->in.c, 0x33);
  EXPECT_EQ(ul, 0xDEADBEEFu);
  EXPECT_EQ(list->entries[9].size, 3);  // the inner structure's size, computed
  rpc_freeParmList(list);
}

// The smallest useful message: 2 bytes of entry count, three 2-byte descriptors and three 2-byte
// values. Nothing here is a block, so there is no padding.
TEST_F(CallhubNative, OneUnsignedShortIsFourteenBytes) {
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(1, &list), 0);
  SetImplicit(list, 0, 1);
  ASSERT_EQ(rpc_PutParms(list, "t", "%hu", 5), 0);
  void* out = nullptr;
  uint16_t length = 0;
  ASSERT_EQ(dpl_encodeNative(list, &out, &length), 0);
  EXPECT_EQ(Bytes(out, length),
            (std::vector<uint8_t>{3, 0, 11, 0, 11, 0, 11, 0, 0, 0, 1, 0, 5, 0}));
  rpc_freeParmList(list);
}

TEST_F(CallhubNative, BlockAfterOneByteStartsAtNextMultipleOfEight) {
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(2, &list), 0);
  char c = 'z';
  rpc_putParm(list, RPC_T_CHAR, &c, 0);
  rpc_putParm(list, RPC_T_BYTES, "\x11\x22", 2);
  void* out = nullptr;
  uint16_t length = 0;
  ASSERT_EQ(dpl_encodeNative(list, &out, &length), 0);
  // 2 + 4 descriptors (2, 2, 2, 4) = 12 header bytes; values 12..16, char 16.
  auto bytes = Bytes(out, length);
  // The char ends at offset 17 and the next multiple of eight is 24, so the two bytes of the block
  // end the message at 26.
  ASSERT_EQ(length, 26);
  EXPECT_EQ(bytes[16], 'z');
  EXPECT_EQ(bytes[24], 0x11);
  EXPECT_EQ(bytes[25], 0x22);
  rpc_freeParmList(list);
}

// A null pointer overrides the count given with it: the encoder marks the entry RPC_F_NODATA, sets
// its count or size to 0 and writes no data or padding. The descriptors stay complete, so the
// receiver still sees four parameters and gets a null pointer for each.
TEST_F(CallhubNative, NullPointersTravelAsNoData) {
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(4, &list), 0);
  rpc_putParm(list, RPC_T_STRING, nullptr, 0);
  rpc_putParm(list, RPC_T_BYTES, nullptr, 9);
  rpc_putParm(list, RPC_T_LONG | RPC_F_ARRAY, nullptr, 4);
  rpc_putStructParm(list, kOuterDesc, nullptr);
  void* out = nullptr;
  uint16_t length = 0;
  ASSERT_EQ(dpl_encodeNative(list, &out, &length), 0);
  // 2 + 2 + 2 + 4 + 4 + 4 + 2*6 + 2 (top struct size) descriptors + 4 value bytes.
  EXPECT_EQ(length, 2 + 2 + 2 + 4 + 4 + 4 + 4 + 6 * 2 + 4);
  EXPECT_EQ(list->entries[3].type, RPC_T_BYTES | RPC_F_NODATA);
  EXPECT_EQ(list->entries[3].count, 0);
  EXPECT_EQ(list->entries[5].size, 0);

  RpcParmList* back = nullptr;
  // The decoder needs a block of its own: out belongs to list, and decoding it in place would
  // leave two lists owning the same memory.
  void* copy = Block(Bytes(out, length));
  ASSERT_EQ(dpl_decodeNative(&back, copy, length), 0);
  back->cursor = 2;
  for (int i = 0; i < 4; ++i) {
    // The pointer starts non-null, so the check below passes only if rpc_getParm really stores a
    // null.
    void* p = &back;
    ASSERT_EQ(rpc_getParm(back, &p, nullptr), 0);
    EXPECT_EQ(p, nullptr) << i;
  }
  EXPECT_EQ(rpc_getParm(back, nullptr, nullptr), RPC_S_NOMORE);
  rpc_freeParmList(back);
  rpc_freeParmList(list);
}

// Checks the encoder's own validation. The entries are copied straight into the list because the
// append functions refuse bad codes themselves.
TEST_F(CallhubNative, EncoderRefusesBadLists) {
  struct Case {
    const char* name;
    std::vector<RpcParm> entries;
    int16_t status;
  };
  const Case cases[] = {
      {"end outside", {Entry(RPC_T_END)}, RPC_S_INVALID},
      {"invalid code", {Entry(RPC_T_INVALID)}, RPC_S_INVALID},
      {"code 0", {Entry(0)}, RPC_S_INVALID},
      {"unclosed", {Entry(RPC_T_STRUCT), Entry(RPC_T_LONG)}, RPC_S_UNBALANCED},
      {"string inside", {Entry(RPC_T_STRUCT), Entry(RPC_T_STRING, 2), Entry(RPC_T_END)}, RPC_S_UNBALANCED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RpcParmList* list = dpl_makeDataDesc(static_cast<uint16_t>(c.entries.size()), nullptr, 0);
    std::memcpy(list->entries, c.entries.data(), c.entries.size() * sizeof(RpcParm));
    list->count = static_cast<uint16_t>(c.entries.size());
    // A structure with a null pointer counts as having no data, so a real address is stored to
    // have the encoder treat it as present. The cases are refused for their entries, not for what
    // the address holds.
    if (Code(c.entries[0]) == RPC_T_STRUCT) {
      static int dummy;
      void* p = &dummy;
      std::memcpy(list->entries[0].value, &p, sizeof p);
    }
    EXPECT_EQ(dpl_encodeNative(list, nullptr, nullptr), c.status);
    rpc_freeParmList(list);
  }
}

// Each block fits a 16-bit count by itself; only the total of 80,000 bytes is more than a 16-bit
// message length can express.
TEST_F(CallhubNative, MessagePastSixtyFourKilobytesIsRefused) {
  std::vector<unsigned char> big(40000, 1);
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(2, &list), 0);
  rpc_putParm(list, RPC_T_BYTES, big.data(), 40000);
  rpc_putParm(list, RPC_T_BYTES, big.data(), 40000);
  EXPECT_EQ(dpl_encodeNative(list, nullptr, nullptr), RPC_S_MSGSIZE);
  rpc_freeParmList(list);
}

// Hostile messages: each must give its status without reading outside the
// message (the sanitizer build checks the reading).
TEST(CallhubNativeDecode, HostileMessages) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int16_t status;
  };
  // Each message breaks one rule. In "padding past end" the header stops at offset 6, so even a
  // 1-byte block would have to start at 8, beyond the message. In "block past end" the block
  // starts at 8 and claims 16 bytes where 3 remain. "struct data past end" claims 0x7FFF bytes.
  const Case cases[] = {
      {"empty", {}, RPC_S_INVALID},
      {"one byte", {1}, RPC_S_INVALID},
      {"count past end", {5, 0, 6, 0}, RPC_S_INVALID},
      {"count field missing", {1, 0, 7, 0}, RPC_S_INVALID},
      {"struct size missing", {1, 0, 12, 0}, RPC_S_INVALID},
      {"scalar past end", {1, 0, 5, 0, 1, 2}, RPC_S_INVALID},
      {"string past end", {1, 0, 15, 0, 9, 0, 'a', 0}, RPC_S_INVALID},
      {"string without NUL", {1, 0, 15, 0, 2, 0, 'a', 'b'}, RPC_S_INVALID},
      {"block past end", {1, 0, 7, 0, 16, 0, 0, 0, 1, 2, 3}, RPC_S_INVALID},
      {"padding past end", {1, 0, 7, 0, 1, 0}, RPC_S_INVALID},
      {"array past end", {1, 0, 2, 1, 0xFF, 0xFF, 0, 0}, RPC_S_INVALID},
      {"struct data past end", {3, 0, 12, 0, 0xFF, 0x7F, 5, 0, 13, 0, 0, 0}, RPC_S_INVALID},
      {"invalid code", {1, 0, 14, 0, 0, 0}, RPC_S_INVALID},
      {"code 0", {1, 0, 0, 0}, RPC_S_INVALID},
      {"code above 15", {1, 0, 16, 0}, RPC_S_INVALID},
      {"array of strings", {1, 0, 15, 1, 1, 0, 0}, RPC_S_INVALID},
      {"end outside", {1, 0, 13, 0}, RPC_S_UNBALANCED},
      {"unclosed", {2, 0, 12, 0, 0, 0, 5, 0}, RPC_S_UNBALANCED},
      {"string inside", {3, 0, 12, 0, 0, 0, 15, 0, 1, 0, 13, 0}, RPC_S_UNBALANCED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The odd starting pointer proves that a failing decode sets the list to null instead of
    // leaving the variable alone.
    RpcParmList* list = reinterpret_cast<RpcParmList*>(1);
    void* buf = Block(c.bytes);
    EXPECT_EQ(dpl_decodeNative(&list, buf, static_cast<uint16_t>(c.bytes.size())), c.status);
    EXPECT_EQ(list, nullptr);
    rm_freeMemory(buf, 0);  // still the caller's
  }

  // Too deep: 33 levels.
  std::vector<uint8_t> deep = {66, 0, 12, 0, 0, 0};
  // Only the outermost structure carries a size, so the 32 inner ones add just their type code.
  for (int i = 1; i < 33; ++i) deep.insert(deep.end(), {12, 0});
  // With 33 ends to match the 33 starts the nesting is balanced, and the depth alone causes the
  // refusal.
  for (int i = 0; i < 33; ++i) deep.insert(deep.end(), {13, 0});
  RpcParmList* list = nullptr;
  void* buf = Block(deep);
  EXPECT_EQ(dpl_decodeNative(&list, buf, static_cast<uint16_t>(deep.size())), RPC_S_UNBALANCED);
  rm_freeMemory(buf, 0);
}

// Lengths 0 to 82 are tried, leaving out the complete message. The last value ends on the last
// byte, so each cut removes something the header promises. Either status is accepted, since the
// cut decides which check fails first.
TEST(CallhubNativeDecode, EveryTruncationOfTheSampleFails) {
  for (std::size_t n = 0; n < kSampleBytes.size(); ++n) {
    std::vector<uint8_t> cut(kSampleBytes.begin(), kSampleBytes.begin() + n);
    RpcParmList* list = nullptr;
    void* buf = Block(cut);
    int16_t rc = dpl_decodeNative(&list, buf, static_cast<uint16_t>(n));
    EXPECT_TRUE(rc == RPC_S_INVALID || rc == RPC_S_UNBALANCED) << n << ": " << rc;
    rm_freeMemory(buf, 0);
  }
}

}  // namespace
}  // namespace callhub_test
