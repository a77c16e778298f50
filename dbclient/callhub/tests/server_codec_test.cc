// The server's side of the codec against the client's.
#include <gtest/gtest.h>

#include <cstring>

#include "callhub.h"
#include "parm_test_util.h"

namespace callhub_test {
namespace {

using CallhubServerCodec = RuntimeTest;

// Every pass crosses both directions: a request built with the client's functions goes to the
// server's decoder, then a server reply goes to the client's decoder. Sys 0 takes the native
// layout, sys 3 the portable one.
TEST_F(CallhubServerCodec, RequestInReplyOut) {
  for (uint16_t sys : {0, 3}) {
    SCOPED_TRACE(sys);
    RpcParmList* request = nullptr;
    ASSERT_EQ(newParmList(2, &request), 0);
    // Module 1 and function 62 travel apart from the two explicit parameters; the decoder hands
    // them back through its own output arguments.
    SetImplicit(request, 1, 62);
    ASSERT_EQ(rpc_PutParms(request, "t", "%s %hu", "vxtape", 3), 0);
    void* message = nullptr;
    uint16_t length = 0;
    if (sys == 0)
      ASSERT_EQ(dpl_encodeNative(request, &message, &length), 0);
    else
      ASSERT_EQ(dpl_encode(request, &message, &length, 0, sys, nullptr), DPL_OK);

    RpcParmList* got = nullptr;
    uint16_t module = 0, function = 0;
    ASSERT_EQ(rpc_srvDecodeRequest(message, length, sys, 0, &got, &module, &function), 0);
    // Message and request are both released before the values are read, so the decoded list has to
    // stand without them.
    if (sys != 0) rm_freeMemory(message, 0);
    rpc_freeParmList(request);
    EXPECT_EQ(module, 1);
    EXPECT_EQ(function, 62);
    const char* name = nullptr;
    uint16_t session = 0;
    ASSERT_EQ(rpc_getParm(got, &name, nullptr), 0);
    ASSERT_EQ(rpc_getParm(got, &session, nullptr), 0);
    EXPECT_STREQ(name, "vxtape");
    EXPECT_EQ(session, 3);
    rpc_freeParmList(got);

    RpcParmList* reply = nullptr;
    ASSERT_EQ(rpc_srvNewReply(1, &reply), 0);
    // Only this value counts towards the size given to rpc_srvNewReply. The encoder puts result 0
    // and status -7 in front of it, so the client reads three parameters.
    int16_t dbnum = 4;
    rpc_putParm(reply, RPC_T_SHORT, &dbnum, 0);
    void* out = nullptr;
    ASSERT_EQ(rpc_srvEncodeReply(reply, 0, -7, sys, 0, &out, &length), 0);
    rpc_freeParmList(reply);

    RpcParmList* back = nullptr;
    if (sys == 0) {
      ASSERT_EQ(dpl_decodeNative(&back, out, length), 0);
    } else {
      ASSERT_EQ(dpl_decode(&back, out, length, 0), DPL_OK);
      rm_freeMemory(out, 0);
    }
    // Each start value differs from the expected one (1 against 0, 0 against -7, 0 against 4), so
    // a read that stores nothing is noticed.
    int16_t result = 1, status = 0, value = 0;
    rpc_getParm(back, &result, nullptr);
    rpc_getParm(back, &status, nullptr);
    rpc_getParm(back, &value, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(status, -7);
    EXPECT_EQ(value, 4);
    rpc_freeParmList(back);
  }
}

TEST(CallhubServerCodecPlain, RequestWithoutModuleAndFunctionIsRefused) {
  const uint8_t only_string[] = {1, 0, 15, 0, 2, 0, 'a', 0};
  // The pointer starts non-null to show that a refused decode clears it.
  RpcParmList* got = reinterpret_cast<RpcParmList*>(1);
  EXPECT_EQ(rpc_srvDecodeRequest(only_string, sizeof only_string, 0, 0, &got, nullptr, nullptr), RPC_S_INVALID);
  EXPECT_EQ(got, nullptr);
  const uint8_t truncated[] = {2, 0, 11, 0};
  EXPECT_EQ(rpc_srvDecodeRequest(truncated, sizeof truncated, 0, 0, &got, nullptr, nullptr), RPC_S_INVALID);
}

TEST(CallhubDictCache, PutGetAndFree) {
  RpcParm desc[3] = {Entry(RPC_T_STRUCT, 0, 15), Entry(RPC_T_SHORT), Entry(RPC_T_END | RPC_F_LAST)};
  uint16_t count = 0, size = 0;
  RpcParm* got = nullptr;
  const uint32_t db = (2u << 16) | 1;
  EXPECT_EQ(getCacheDD(2, 7, &count, &size, &got, db), RPC_S_NOTFOUND);
  RpcParm* mine = desc;
  ASSERT_EQ(putCacheDD(2, 7, 3, &size, &mine, db), 0);
  EXPECT_NE(mine, desc);  // now the cached copy
  EXPECT_EQ(size, 15);
  ASSERT_EQ(getCacheDD(2, 7, &count, &size, &got, db), 0);
  EXPECT_EQ(got, mine);
  EXPECT_EQ(count, 3);
  // The same id 7 under another first argument misses, so both numbers belong to the cache key.
  EXPECT_EQ(getCacheDD(3, 7, &count, &size, &got, db), RPC_S_NOTFOUND);
  EXPECT_EQ(getCacheDD(4, 7, &count, &size, &got, db), RPC_S_NOTFOUND);

  struct SizeCase {
    RpcParm entry;
    uint16_t size;
  };
  // These entries carry no byte size of their own, so putCacheDD has to work it out: the array of
  // 6 longs gives 6 x 4 = 24.
  const SizeCase sizes[] = {
      {Entry(RPC_T_CHAR), 1},       {Entry(RPC_T_UCHAR), 1},  {Entry(RPC_T_DOUBLE), 8},
      {Entry(RPC_T_SHORT), 2},      {Entry(RPC_T_USHORT), 2}, {Entry(RPC_T_BYTES, 40), 40},
      {Entry(RPC_T_ULONG), 4},      {Entry(RPC_T_FLOAT), 4},
      {Entry(RPC_T_LONG | RPC_F_ARRAY, 6), 24},
  };
  uint32_t key = 100;
  for (const SizeCase& c : sizes) {
    // putCacheDD redirects the pointer it is given, so each case works on its own copy of the
    // entry.
    RpcParm one = c.entry;
    RpcParm* p = &one;
    ASSERT_EQ(putCacheDD(3, key++, 1, &size, &p, db), 0);
    EXPECT_EQ(size, c.size) << c.entry.type;
  }
  ASSERT_EQ(getCacheDD(3, 100, &count, &size, &got, db), 0);
  freeCache(2);
  EXPECT_EQ(getCacheDD(2, 7, &count, &size, &got, db), RPC_S_NOTFOUND);
  // The entry must be stored again, from desc, because freeCache dropped it; without this the miss
  // after freeCacheDB would prove nothing.
  mine = desc;
  ASSERT_EQ(putCacheDD(2, 7, 3, &size, &mine, db), 0);
  freeCacheDB(db);
  EXPECT_EQ(getCacheDD(2, 7, &count, &size, &got, db), RPC_S_NOTFOUND);
}

}  // namespace
}  // namespace callhub_test
