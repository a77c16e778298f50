// Building lists, taking values, formatted appending and bind lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callhub.h"
#include "parm_test_util.h"

namespace callhub_test {
namespace {

using CallhubParmList = RuntimeTest;

// Uses no fixture, so rpc_init has not run. Room for the two implicit entries is reserved all the
// same: 2 parameters give a capacity of 4.
TEST(CallhubParmListPlain, ListBeforeRuntimeHasNoImplicitEntries) {
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(2, &list), 0);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->capacity, 4);
  rpc_freeParmList(list);
  rpc_freeParmList(nullptr);
}

TEST_F(CallhubParmList, ImplicitEntriesAreUnsignedShortsOrShortsInMode1) {
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(1, &list), 0);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->entries[0].type, RPC_T_USHORT);
  EXPECT_EQ(list->entries[1].type, RPC_T_USHORT);
  uint16_t n = 99;
  // The two implicit entries are not counted; starting at 99 shows that the 0 was really written.
  rpc_getNumParms(list, &n);
  EXPECT_EQ(n, 0);
  rpc_freeParmList(list);

  rpc_term();
  ASSERT_EQ(rpc_init(1, 0, 200, 20), 0);
  ASSERT_EQ(newParmList(1, &list), 0);
  EXPECT_EQ(list->entries[0].type, RPC_T_SHORT);
  rpc_freeParmList(list);
  // Preparing a prepared runtime succeeds and changes nothing the caller must undo here: one
  // rpc_term follows before the next mode is tried.
  EXPECT_EQ(rpc_init(1, 0, 200, 20), 0);  // already prepared
  rpc_term();
  EXPECT_EQ(rpc_init(2, 0, 200, 20), RPC_S_BADMODE);
  // The fixture's TearDown calls rpc_term, so the runtime is left prepared again.
  ASSERT_EQ(rpc_init(0, 0, 200, 20), 0);
}

// Starts with room for no parameters and appends ten, so the list must grow on the way; with the
// implicit two it ends at 12 entries, of which rpc_getNumParms reports 10.
TEST_F(CallhubParmList, ListGrowsByItsStep) {
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(0, &list), 0);
  for (int16_t i = 0; i < 10; ++i) ASSERT_EQ(rpc_putParm(list, RPC_T_SHORT, &i, 0), 0);
  EXPECT_EQ(list->count, 12);
  EXPECT_GE(list->capacity, 12);
  uint16_t n = 0;
  rpc_getNumParms(list, &n);
  EXPECT_EQ(n, 10);
  rpc_freeParmList(list);
}

TEST_F(CallhubParmList, PutParmsConversions) {
  struct Case {
    const char* name;
    std::string format;
    uint16_t type;
    uint16_t count;
    uint64_t value;  // scalar bytes, little-endian
  };
  // All cases pass -2, which is 0xFFFE in 16 bits and 0xFFFFFFFE in 32. Signed and unsigned
  // conversions thus give the same bytes and differ in the type code alone; a plain d or u is 32
  // bits wide, like ld and lu.
  const Case cases[] = {
      {"hd", "%hd", RPC_T_SHORT, 0, 0xFFFE},
      {"d", "%d", RPC_T_LONG, 0, 0xFFFFFFFE},
      {"ld", "%ld", RPC_T_LONG, 0, 0xFFFFFFFE},
      {"hu", "%hu", RPC_T_USHORT, 0, 0xFFFE},
      {"u", "%u", RPC_T_ULONG, 0, 0xFFFFFFFE},
      {"lu", "%lu", RPC_T_ULONG, 0, 0xFFFFFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RpcParmList* list = nullptr;
    ASSERT_EQ(newParmList(1, &list), 0);
    ASSERT_EQ(rpc_PutParms(list, "t", c.format.c_str(), -2), 0);
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(list->entries[2].type, c.type);
    EXPECT_EQ(list->entries[2].count, c.count);
    uint64_t v = 0;
    // Copies just the width of the type; the rest of v stays zero, so the comparison needs no
    // mask.
    std::memcpy(&v, list->entries[2].value, c.type == RPC_T_SHORT || c.type == RPC_T_USHORT ? 2 : 4);
    EXPECT_EQ(v, c.value);
    rpc_freeParmList(list);
  }

  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(6, &list), 0);
  const char* text = "abcdefgh";
  // White space around conversions is skipped. A width turns a string into a char array of that
  // length, and the star takes the width from the arguments, here 3, ahead of the text. Four
  // conversions and the two implicit entries make 6.
  ASSERT_EQ(rpc_PutParms(list, "t", " %f\t%s %5s %*s ", 2.5, "abc", text, 3, text), 0);
  ASSERT_EQ(list->count, 6);
  double d = 0;
  std::memcpy(&d, list->entries[2].value, 8);
  EXPECT_EQ(list->entries[2].type, RPC_T_DOUBLE);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(list->entries[3].type, RPC_T_STRING);
  EXPECT_EQ(list->entries[3].count, 4);  // the NUL counts
  EXPECT_EQ(list->entries[4].type, RPC_T_CHAR | RPC_F_ARRAY);
  EXPECT_EQ(list->entries[4].count, 5);  // regardless of the text's length
  // The entry holds the caller's own pointer, so the text must stay valid until the list has been
  // encoded.
  EXPECT_EQ(rpc_parmPointer(&list->entries[4]), text);
  EXPECT_EQ(list->entries[5].type, RPC_T_CHAR | RPC_F_ARRAY);
  EXPECT_EQ(list->entries[5].count, 3);
  rpc_freeParmList(list);
}

TEST_F(CallhubParmList, StringAndUnsignedShort) {
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(2, &list), 0);
  ASSERT_EQ(rpc_PutParms(list, "t", "%s %hu", "abc", 7), 0);
  EXPECT_EQ(list->entries[2].type, RPC_T_STRING);
  EXPECT_EQ(list->entries[2].count, 4);
  EXPECT_EQ(list->entries[3].type, RPC_T_USHORT);
  uint16_t v = 0;
  std::memcpy(&v, list->entries[3].value, 2);
  EXPECT_EQ(v, 7);
  rpc_freeParmList(list);
}

TEST_F(CallhubParmList, BadFormatsRecordErrorAndPosition) {
  struct Case {
    const char* format;
    uint16_t position;  // 1-based, the implicit two included
  };
  // The position is that of the conversion that failed: in "%hd %hd %ls" two implicit and two good
  // entries come first, so it is 5. A width is refused on d, and 99999 does not fit a 16-bit
  // count.
  const Case cases[] = {
      {"%x", 3},       {"%hd %hf", 4}, {"%hd %hd %ls", 5}, {"abc", 3},
      {"%hd %", 4},    {"%h", 3},      {"%5d", 3},         {"%hd %99999s", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    RpcParmList* list = nullptr;
    ASSERT_EQ(newParmList(4, &list), 0);
    EXPECT_EQ(rpc_PutParms(list, "t", c.format, 1, 2, "x"), RPC_S_INVALID);
    EXPECT_EQ(list->error, RPC_S_INVALID);
    EXPECT_EQ(list->errorPos, c.position);
    int16_t v = 1;
    // The error sticks: after it, even a valid append returns the recorded status.
    EXPECT_EQ(rpc_putParm(list, RPC_T_SHORT, &v, 0), RPC_S_INVALID);
    EXPECT_EQ(rpc_PutParms(list, "t", "%hd", 1), RPC_S_INVALID);
    // This is the last use of the list; no rpc_freeParmList follows it.
    EXPECT_EQ(ParmListErr(list, "t"), RPC_S_INVALID);
  }
}

TEST_F(CallhubParmList, InvalidTypeCodesAreRefused) {
  // 0 and 14 are no usable codes, and 16 and 0xFF lie above the highest one. Strings, byte blocks
  // and structure ends are valid alone but not as arrays.
  for (uint16_t type : {0, 14, 16, 0xFF, RPC_T_STRING | RPC_F_ARRAY, RPC_T_BYTES | RPC_F_ARRAY,
                        RPC_T_END | RPC_F_ARRAY}) {
    SCOPED_TRACE(type);
    RpcParmList* list = nullptr;
    ASSERT_EQ(newParmList(1, &list), 0);
    EXPECT_EQ(rpc_putParm(list, type, "x", 1), RPC_S_INVALID);
    // A refused parameter adds no entry, yet the error position names the place it would have
    // taken: 3, after the implicit two.
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->errorPos, 3);
    rpc_freeParmList(list);
  }
}

TEST_F(CallhubParmList, GetParmTakesEveryKind) {
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(8, &list), 0);
  char c = 'q';
  double d = -1.25;
  uint16_t arr[3] = {1, 2, 3};
  unsigned char block[4] = {9, 8, 7, 6};
  ASSERT_EQ(rpc_putParm(list, RPC_T_CHAR, &c, 0), 0);
  ASSERT_EQ(rpc_putParm(list, RPC_T_DOUBLE, &d, 0), 0);
  ASSERT_EQ(rpc_putParm(list, RPC_T_USHORT | RPC_F_ARRAY, arr, 3), 0);
  ASSERT_EQ(rpc_putParm(list, RPC_T_BYTES, block, 4), 0);
  ASSERT_EQ(rpc_putParm(list, RPC_T_STRING, nullptr, 0), 0);
  // Starts behind the implicit entries, so the first value taken is the char.
  list->cursor = 2;

  char gc = 0;
  RpcParm* e = nullptr;
  ASSERT_EQ(rpc_getParm(list, &gc, &e), 0);
  EXPECT_EQ(gc, 'q');
  EXPECT_EQ(e, &list->entries[2]);
  double gd = 0;
  ASSERT_EQ(rpc_getParm(list, &gd, nullptr), 0);
  EXPECT_EQ(gd, d);
  void* p = nullptr;
  uint16_t code = 0, elements = 0, bytes = 0;
  uint8_t is_array = 0;
  // The byte count is elements times element size, 3 x 2 = 6. Peeking does not advance, so the
  // following rpc_getParm takes the same array.
  ASSERT_EQ(rpc_peekNextParm(list, nullptr, &code, &is_array, &elements, &bytes), 0);
  EXPECT_EQ(code, RPC_T_USHORT);
  EXPECT_EQ(is_array, 1);
  EXPECT_EQ(elements, 3);
  EXPECT_EQ(bytes, 6);
  ASSERT_EQ(rpc_getParm(list, &p, nullptr), 0);
  EXPECT_EQ(p, arr);  // a whole pointer, not four bytes of one
  ASSERT_EQ(rpc_peekNextParm(list, nullptr, nullptr, nullptr, &elements, &bytes), 0);
  // A byte block counts as one element, whatever its length; its size shows in the byte count.
  EXPECT_EQ(elements, 1);
  EXPECT_EQ(bytes, 4);
  ASSERT_EQ(rpc_getParm(list, &p, nullptr), 0);
  EXPECT_EQ(p, block);
  // Loaded with a non-null address first, so that the null for the empty string can be told from
  // an untouched variable.
  p = &c;
  ASSERT_EQ(rpc_getParm(list, &p, nullptr), 0);
  EXPECT_EQ(p, nullptr);  // a string of count 0

  // Exhausted: 17 and the destination left alone.
  p = &c;
  EXPECT_EQ(rpc_getParm(list, &p, nullptr), RPC_S_NOMORE);
  EXPECT_EQ(p, &c);
  EXPECT_EQ(rpc_peekNextParm(list, nullptr, nullptr, nullptr, nullptr, nullptr), RPC_S_NOMORE);
  rpc_freeParmList(list);
}

#pragma pack(push, 1)
// Packed so that the size matches the descriptor's 4 + 2 bytes; normal alignment would pad it to
// 8.
struct Pair {
  int32_t a;
  uint16_t b;
};
#pragma pack(pop)
static_assert(sizeof(Pair) == 6);

const RpcParm kPairDesc[] = {
    {RPC_T_STRUCT, 0, 0, {}},
    {RPC_T_LONG, 0, 0, {}},
    {RPC_T_USHORT, 0, 0, {}},
    {RPC_T_END | RPC_F_LAST, 0, 0, {}},
};

// The structure takes four entries of the list, so with the implicit two and the short the count
// is 7. Taking it must move the cursor from 2 to 6 at once; otherwise the next value would be a
// member and not 42.
TEST_F(CallhubParmList, StructureIsTakenWhole) {
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(6, &list), 0);
  Pair pair{-5, 9};
  ASSERT_EQ(rpc_putStructParm(list, kPairDesc, &pair), 0);
  int16_t after = 42;
  ASSERT_EQ(rpc_putParm(list, RPC_T_SHORT, &after, 0), 0);
  EXPECT_EQ(list->count, 7);
  ASSERT_EQ(dpl_encodeNative(list, nullptr, nullptr), 0);  // computes the size
  EXPECT_EQ(list->entries[2].size, 6);
  list->cursor = 2;
  void* p = nullptr;
  ASSERT_EQ(rpc_getParm(list, &p, nullptr), 0);
  EXPECT_EQ(p, &pair);
  int16_t got = 0;
  ASSERT_EQ(rpc_getParm(list, &got, nullptr), 0);
  EXPECT_EQ(got, 42);
  rpc_freeParmList(list);
}

TEST_F(CallhubParmList, StructDescriptorsAreChecked) {
  // Two structures open and one end closes, so one is still open at the entry marked RPC_F_LAST.
  const RpcParm unbalanced[] = {
      {RPC_T_STRUCT, 0, 0, {}}, {RPC_T_STRUCT, 0, 0, {}}, {RPC_T_LONG, 0, 0, {}},
      {RPC_T_END | RPC_F_LAST, 0, 0, {}}};
  const RpcParm bad_code[] = {
      {RPC_T_STRUCT, 0, 0, {}}, {RPC_T_INVALID, 0, 0, {}}, {RPC_T_END | RPC_F_LAST, 0, 0, {}}};
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(2, &list), 0);
  EXPECT_EQ(rpc_putStructParm(list, unbalanced, nullptr), RPC_S_UNBALANCED);
  // The returned status tells the exact cause, while the list records the general RPC_S_INVALID
  // for later calls.
  EXPECT_EQ(list->error, RPC_S_INVALID);
  rpc_freeParmList(list);
  ASSERT_EQ(newParmList(2, &list), 0);
  EXPECT_EQ(rpc_putStructParm(list, bad_code, nullptr), RPC_S_INVALID);
  rpc_freeParmList(list);
  // A descriptor that is no structure appends one plain parameter.
  const RpcParm plain[] = {{RPC_T_BYTES, 3, 0, {}}};
  ASSERT_EQ(newParmList(2, &list), 0);
  EXPECT_EQ(rpc_putStructParm(list, plain, "abc"), 0);
  EXPECT_EQ(list->entries[2].type, RPC_T_BYTES);
  EXPECT_EQ(list->entries[2].count, 3);
  rpc_freeParmList(list);
}

TEST_F(CallhubParmList, SetParmListErrAndParmListErr) {
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(2, &list), 0);
  EXPECT_EQ(setParmListErr(list, -5007, 1), -5007);
  // The position given counts the caller's parameters, and the implicit two are added: 1 becomes
  // 3.
  EXPECT_EQ(list->errorPos, 3);
  EXPECT_EQ(rpc_putParm(list, RPC_T_STRING, "x", 0), -5007);
  EXPECT_EQ(ParmListErr(list, "t"), -5007);
  // A null list is reported as lack of memory, so the result of a failed newParmList can be passed
  // on as it is.
  EXPECT_EQ(ParmListErr(nullptr, "t"), RPC_S_NOMEMORY);
}

// Sends variables through one bind list and receives them through another, with an encoded message
// between them. The receiving list must name the same types in the same order, structure members
// and end included.
TEST_F(CallhubParmList, BindListsRoundTrip) {
  int16_t s = -3;
  uint32_t u = 0xCAFEF00D;
  double d = 6.5;
  char text[] = "hello";
  unsigned char block[6] = {1, 2, 3, 4, 5, 6};
  int32_t arr[2] = {100, -100};
  Pair pair{77, 88};

  // Room for 2 with ten entries bound below, so the list has to grow.
  RpcBindList* out = rpc_allocBindList(2);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(rpc_bindParm(out, RPC_T_SHORT, &s, 0), 0);
  ASSERT_EQ(rpc_bindParm(out, RPC_T_ULONG, &u, 0), 0);
  ASSERT_EQ(rpc_bindParm(out, RPC_T_DOUBLE, &d, 0), 0);
  ASSERT_EQ(rpc_bindParm(out, RPC_T_STRING, text, 0), 0);
  ASSERT_EQ(rpc_bindParm(out, RPC_T_BYTES, block, 6), 0);
  ASSERT_EQ(rpc_bindParm(out, RPC_T_INT | RPC_F_ARRAY, arr, 2), 0);
  // The structure entry carries the address of the whole; its members follow as entries of their
  // own up to the matching end.
  ASSERT_EQ(rpc_bindParm(out, RPC_T_STRUCT, &pair, 0), 0);
  ASSERT_EQ(rpc_bindParm(out, RPC_T_LONG, &pair.a, 0), 0);
  ASSERT_EQ(rpc_bindParm(out, RPC_T_USHORT, &pair.b, 0), 0);
  ASSERT_EQ(rpc_bindParm(out, RPC_T_END, nullptr, 0), 0);
  // The end that closes the outermost structure gets RPC_F_LAST without the caller asking; with
  // nothing left open, another end is refused.
  EXPECT_EQ(out->entries[9].type, RPC_T_END | RPC_F_LAST);
  EXPECT_EQ(rpc_bindParm(out, RPC_T_END, nullptr, 0), RPC_S_UNBALANCED);
  EXPECT_EQ(rpc_bindParm(out, RPC_T_INVALID, nullptr, 0), RPC_S_INVALID);

  RpcParmList* request = nullptr;
  ASSERT_EQ(newParmList(8, &request), 0);
  ASSERT_EQ(rpc_putBoundParms(out, request), 0);
  void* message = nullptr;
  uint16_t length = 0;
  ASSERT_EQ(dpl_encodeNative(request, &message, &length), 0);
  // The message belongs to request and goes with it on the next line, so the decoder is given a
  // copy, which received then owns.
  void* copy = Block(Bytes(message, length));
  rpc_freeParmList(request);

  RpcParmList* received = nullptr;
  ASSERT_EQ(dpl_decodeNative(&received, copy, length), 0);
  received->cursor = 2;

  int16_t s2 = 0;
  uint32_t u2 = 0;
  double d2 = 0;
  char* text2 = nullptr;
  unsigned char block2[6] = {};
  int32_t arr2[2] = {};
  Pair pair2{};
  RpcBindList* in = rpc_allocBindList(4);
  rpc_bindParm(in, RPC_T_SHORT, &s2, 0);
  rpc_bindParm(in, RPC_T_ULONG, &u2, 0);
  rpc_bindParm(in, RPC_T_DOUBLE, &d2, 0);
  // For a string the destination is a pointer variable, unlike the sending side, which binds the
  // text itself. Byte blocks, arrays and structures are copied into the caller's own storage. The
  // received list is freed only after the text has been checked.
  rpc_bindParm(in, RPC_T_STRING, &text2, 0);
  rpc_bindParm(in, RPC_T_BYTES, block2, 6);
  rpc_bindParm(in, RPC_T_INT | RPC_F_ARRAY, arr2, 2);
  rpc_bindParm(in, RPC_T_STRUCT, &pair2, 0);
  rpc_bindParm(in, RPC_T_LONG, &pair2.a, 0);
  rpc_bindParm(in, RPC_T_USHORT, &pair2.b, 0);
  rpc_bindParm(in, RPC_T_END, nullptr, 0);
  ASSERT_EQ(rpc_getBoundParms(in, received), 0);
  EXPECT_EQ(s2, s);
  EXPECT_EQ(u2, u);
  EXPECT_EQ(d2, d);
  ASSERT_NE(text2, nullptr);
  EXPECT_STREQ(text2, "hello");
  EXPECT_EQ(std::memcmp(block2, block, 6), 0);
  EXPECT_EQ(arr2[0], 100);
  EXPECT_EQ(arr2[1], -100);
  EXPECT_EQ(pair2.a, 77);
  EXPECT_EQ(pair2.b, 88);

  // A bound type that differs from the received one.
  received->cursor = 2;
  RpcBindList* wrong = rpc_allocBindList(1);
  // Short and unsigned short are equally wide, so the refusal shows that the type codes are
  // compared and not just the sizes.
  rpc_bindParm(wrong, RPC_T_USHORT, &s2, 0);
  EXPECT_EQ(rpc_getBoundParms(wrong, received), RPC_S_TYPEMISMATCH);

  rpc_freeBindList(wrong);
  rpc_freeBindList(in);
  rpc_freeBindList(out);
  rpc_freeBindList(nullptr);
  rpc_freeParmList(received);
}

}  // namespace
}  // namespace callhub_test
