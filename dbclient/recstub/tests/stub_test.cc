// The database stubs against the recording fixture server, over real pipes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callhub.h"
#include "fixture_server_process.h"
#include "recstub.h"

namespace {

using callhub_fixture::Arguments;
using callhub_fixture::ServerProcess;

// Shared with the environment object below through its address, and read by each Bench when it
// starts a server.
std::string g_root;

// Registering during static initialization puts the environment in place before the tests run.
// GoogleTest takes ownership of the object, so it is not deleted here.
const auto* const kRootEnv =
    ::testing::AddGlobalTestEnvironment(new callhub_fixture::RootEnvironment(&g_root));

// The fixture server hands out remote session ids from 100.
constexpr uint32_t kRemoteDb = (100u << 16) | 1;
// A description of an 8-byte record: one byte-block entry.
constexpr const char* kEightByteRecord = "1 108 0 0 hd:1 hd:8 b:0700080000000000000000000000\n";

// A server, a logged-in session on it and a database handle of that session.
struct Bench {
  // The process id in the pipe name keeps test runs that overlap on one machine from meeting on
  // the same pipe.
  explicit Bench(const std::string& name, const std::string& script)
      : pipe(name + std::to_string(getpid())), server(pipe, script, g_root) {
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow. A failed login is therefore recorded and the test goes on.
    EXPECT_EQ(s_login(pipe.c_str(), "u", "p", &session), 0);
    db = (static_cast<uint32_t>(session) << 16) | 1;
  }
  // The destructor body runs before the members are destroyed, so the server is still up to
  // receive the logout.
  ~Bench() { s_logout(session); }
  // Must stay declared before `server`: members are initialized in declaration order, and the
  // server is constructed from this name.
  std::string pipe;
  ServerProcess server;
  int16_t session = 0;
  uint32_t db = 0;
};

std::string Repeat(const std::string& text, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

// The callback is a plain function without captured state, so it leaves the status here for the
// test to read.
int g_callback_status = 0;
void RecordError(int16_t status, int16_t, uint32_t) { g_callback_status = status; }

// One scripted scenario. A script line gives module, function, call result and function status,
// followed by the results: "1 70 -2009 0" makes function 70 fail as a call, while "1 34 0 -3" lets
// the call succeed with function status -3.
struct EdgeCase {
  const char* name;
  std::string script;
  std::function<void(Bench&)> check;
};

TEST(RecstubEdge, Cases) {
  const EdgeCase cases[] = {
      {"address encoding", "",
       [](Bench&) {
         uint32_t address = 0;
         ASSERT_EQ(d_encode_dba(3, 17, &address), 0);
         // The file number sits above the low 24 bits, which hold the slot: 3 * 16777216 + 17 =
         // 50331665.
         EXPECT_EQ(address, 50331665u);
         int16_t file = 0;
         int32_t slot = 0;
         ASSERT_EQ(d_decode_dba(address, &file, &slot), 0);
         EXPECT_EQ(file, 3);
         EXPECT_EQ(slot, 17);
         // Decoding accepts null for either output, whereas encoding needs somewhere to put its
         // result.
         EXPECT_EQ(d_decode_dba(address, nullptr, nullptr), 0);
         EXPECT_EQ(d_encode_dba(3, 17, nullptr), RPC_S_NULLARG);
       }},
      {"open on the second session", "1 62 0 0 hd:1\n",
       [](Bench& b) {
         int16_t second = 0;
         ASSERT_EQ(s_login(b.pipe.c_str(), "u", "p", &second), 0);
         // Bench has already logged in once, so this login must yield the next local number.
         ASSERT_EQ(second, 2);
         // Starting from a non-zero value shows that d_open really stores the handle.
         uint32_t db = 7;
         ASSERT_EQ(d_open("vxtape", "s", second, &db), 0);
         // Local session 2 in the upper half and the scripted database number 1 in the lower half:
         // 2 * 65536 + 1.
         EXPECT_EQ(db, 131073u);
         RpcParmList* args = Arguments(b.server.Calls(1, 62).at(0));
         const char* name = nullptr;
         const char* mode = nullptr;
         uint16_t remote = 0;
         // Each rpc_getParm moves on to the next argument, so the reads must follow the order in
         // which the stub packed them.
         rpc_getParm(args, &name, nullptr);
         rpc_getParm(args, &mode, nullptr);
         rpc_getParm(args, &remote, nullptr);
         EXPECT_STREQ(name, "vxtape");
         EXPECT_STREQ(mode, "s");
         EXPECT_EQ(remote, rpc_remoteSess(second));
         rpc_freeParmList(args);
         EXPECT_EQ(d_open(nullptr, "s", second, &db), RPC_S_NULLARG);
         EXPECT_EQ(s_logout(second), 0);
       }},
      {"a described record is fetched once", std::string(kEightByteRecord) + "1 74 0 0\n",
       [](Bench& b) {
         const unsigned char record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         EXPECT_EQ(d_recwrite(10000, record, b.db), 0);
         EXPECT_EQ(d_recwrite(10000, record, b.db), 0);
         // Function 108 delivers the record description and 74 does the write. Two writes with one
         // description request show that the description is kept after its first use.
         EXPECT_EQ(b.server.Calls(1, 108).size(), 1u);
         EXPECT_EQ(b.server.Calls(1, 74).size(), 2u);
         EXPECT_EQ(d_recwrite(10000, nullptr, b.db), RPC_S_NULLARG);
       }},
      {"a field unknown to the dictionary", "1 108 0 2\n1 12 0 0 ld:5\n",
       [](Bench& b) {
         ASSERT_EQ(d_set_dberr(RecordError, 0, b.session), 0);
         // The variable outlives a single case, so it is cleared before the call under test.
         g_callback_status = 0;
         char buffer[8] = {};
         // The scripted status 2 for the description request has to surface as D_S_NOFIELD, both
         // as the return value and in the callback.
         EXPECT_EQ(d_crread(999, buffer, b.db), D_S_NOFIELD);
         EXPECT_EQ(g_callback_status, D_S_NOFIELD);
         EXPECT_EQ(b.server.Calls(1, 108).size(), 1u);
         // Function 12 is scripted to succeed, so a read sent in spite of the missing description
         // would show up in this count.
         EXPECT_EQ(b.server.Calls(1, 12).size(), 0u);
       }},
      {"error text of a transport failure", "1 70 -2009 0\n",
       [](Bench& b) {
         EXPECT_EQ(d_recnext(b.db), -2009);
         char text[64];
         // -2009 lies below the -2000 limit in d_errinfo, so the text comes from the transport and
         // the same status is returned.
         EXPECT_EQ(d_errinfo(text, sizeof text, b.session), -2009);
         EXPECT_STREQ(text, "The session is disconnected");
         // Asking again gives the same status, so reading the text does not clear it. Five bytes
         // leave room for four characters and the NUL.
         EXPECT_EQ(d_errinfo(text, 5, b.session), -2009);
         EXPECT_STREQ(text, "The ");
         // No request for function 34 may reach the server when the client can answer by itself.
         EXPECT_EQ(b.server.Calls(1, 34).size(), 0u);
       }},
      {"error text from the server", "1 34 0 -3 s:record locked\n",
       [](Bench& b) {
         char text[8];
         // The function status -3 and the text arrive together, which is why d_errinfo must not
         // drop the reply on a non-zero status.
         EXPECT_EQ(d_errinfo(text, sizeof text, b.session), -3);
         EXPECT_STREQ(text, "record");
       }},
      {"current-record table shorter than the buffer",
       "1 66 0 0 b:" + Repeat("5a", 40) + " hd:40\n",
       [](Bench& b) {
         // The zeroed buffer makes any byte written past the 40 received ones visible in the loop
         // below.
         unsigned char buffer[100] = {};
         int16_t received = 0;
         ASSERT_EQ(d_rdcurr(buffer, sizeof buffer, &received, b.db), 0);
         EXPECT_EQ(received, 40);
         for (int i = 0; i < 100; ++i) EXPECT_EQ(buffer[i], i < 40 ? 0x5a : 0) << i;
       }},
      {"a scalar where the current-record table belongs", "1 66 0 0 ld:1234567 hd:40\n",
       [](Bench& b) {
         unsigned char buffer[100] = {};
         int16_t received = 0;
         ASSERT_EQ(d_rdcurr(buffer, sizeof buffer, &received, b.db), 0);
         EXPECT_EQ(received, 40);
         // A 32-bit scalar supplies just four bytes, so everything from index 4 on must still be
         // zero, even though the second result claims 40.
         for (int i = 4; i < 100; ++i) EXPECT_EQ(buffer[i], 0) << i;  // no more than arrived
       }},
      {"one group lock request", "",
       [](Bench& b) {
         DbGroupLock request = {10000, 1, 50331665u, b.db, 0, 'w'};
         ASSERT_EQ(d_grplock(&request, 1, b.session), 0);
         auto calls = b.server.Calls(1, 42);
         ASSERT_EQ(calls.size(), 1u);
         // Lock requests travel in class 1, unlike the calls of class 2 that make up most of the
         // layout table.
         EXPECT_EQ(calls[0].call_class, 1);
         RpcParmList* args = Arguments(calls[0]);
         RpcParm* entry = nullptr;
         const unsigned char* block = nullptr;
         ASSERT_EQ(rpc_getParm(args, &block, &entry), 0);
         EXPECT_EQ(entry->type, RPC_T_BYTES);
         // One lock request is sent as a 15-byte block. The ASSERT ends the case here if the size
         // differs, before the block is copied.
         ASSERT_EQ(entry->count, 15);
         DbGroupLock sent;
         // Copying into a local object avoids reading the fields through a pointer into the
         // message, which need not be aligned for them.
         std::memcpy(&sent, block, sizeof sent);
         EXPECT_EQ(sent.item, 10000);
         EXPECT_EQ(sent.address, 50331665u);
         // The caller passed its local handle, and the block must carry the server's form: 100 *
         // 65536 + 1 = 6553601.
         EXPECT_EQ(sent.db, kRemoteDb);
         EXPECT_EQ(sent.lock_type, 'w');
         uint16_t count = 0, remote = 0;
         rpc_getParm(args, &count, nullptr);
         rpc_getParm(args, &remote, nullptr);
         EXPECT_EQ(count, 1);
         EXPECT_EQ(remote, 100);
         rpc_freeParmList(args);
       }},
  };
  int row = 0;
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a server of its own, so call counts and scripts do not mix. The row number
    // keeps the pipe names distinct within one process.
    Bench bench("edge" + std::to_string(++row) + "_", c.script);
    c.check(bench);
  }
}

// Request layouts, one function of each shape. "??" marks padding bytes,
// whose value is not defined.
struct Layout {
  const char* name;
  std::function<int16_t(uint32_t db, int16_t session)> call;
  int function;
  int call_class;
  const char* hex;
};

bool SameBytes(const std::vector<uint8_t>& got, const std::string& hex) {
  // Two characters stand for one byte, so a length mismatch is settled here and the substr calls
  // below stay in range.
  if (got.size() * 2 != hex.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::string pair = hex.substr(2 * i, 2);
    if (pair != "??" && got[i] != std::stoi(pair, nullptr, 16)) return false;
  }
  return true;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  // Two digits and the NUL that snprintf adds.
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

TEST(RecstubLayout, OneFunctionOfEachShape) {
  // Static storage lets the lambdas take this variable's address without capturing it.
  static const uint32_t kAddress = 50331665u;
  const Layout layouts[] = {
      {"16-bit value", [](uint32_t db, int16_t) { return d_findfm(20000, db); }, 38, 2,
       "0400" "0b000b0006000a00" "0100" "2600" "204e" "01006400"},
      {"handle only", [](uint32_t db, int16_t) { return d_disdel(db); }, 33, 2,
       "0300" "0b000b000a00" "0100" "2100" "01006400"},
      {"32-bit value", [](uint32_t db, int16_t) { return d_keylast(1018, db); }, 52, 2,
       "0400" "0b000b0005000a00" "0100" "3400" "fa030000" "01006400"},
      {"two 16-bit values", [](uint32_t db, int16_t) { return d_setom(20000, 20001, db); }, 84, 2,
       "0500" "0b000b00060006000a00" "0100" "5400" "204e" "214e" "01006400"},
      {"lock type", [](uint32_t db, int16_t) { return d_stlock(20000, "w", db); }, 80, 1,
       "0500" "0b000b0006000f0002000a00" "0100" "5000" "204e" "7700" "01006400"},
      {"32-bit address value", [](uint32_t db, int16_t) { return d_dbafree(kAddress, db); }, 28, 2,
       "0400" "0b000b0005000a00" "0100" "1c00" "11000003" "01006400"},
      {"address by pointer", [](uint32_t db, int16_t) { return d_crset(&kAddress, db); }, 13, 2,
       "0400" "0b000b0005000a00" "0100" "0d00" "11000003" "01006400"},
      {"16-bit value and address by pointer",
       [](uint32_t db, int16_t) { return d_csmset(20000, &kAddress, db); }, 21, 2,
       "0500" "0b000b00060005000a00" "0100" "1500" "204e" "11000003" "01006400"},
      {"16-bit and 32-bit values", [](uint32_t db, int16_t) { return d_recsetat(10000, 7, db); }, 110, 2,
       "0500" "0b000b00060005000a00" "0100" "6e00" "1027" "07000000" "01006400"},
      {"32-bit and 16-bit values", [](uint32_t db, int16_t) { return d_keydir(29, 1, db); }, 48, 2,
       "0500" "0b000b00050006000a00" "0100" "3000" "1d000000" "0100" "01006400"},
      {"record value",
       [](uint32_t db, int16_t) {
         // The description that d_recwrite needs for this record comes from the script given to
         // the bench below.
         const unsigned char record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         return d_recwrite(10000, record, db);
       },
       74, 2,
       "0500" "0b000b000600070008000a00" "0100" "4a00" "1027" "????????" "0102030405060708" "01006400"},
      {"session text values", [](uint32_t, int16_t session) { return d_trbegin("t1", session); }, 91, 2,
       "0400" "0b000b000f0003000b00" "0100" "5b00" "743100" "6400"},
  };
  // One server handles all rows. Only the record description is scripted, so the rows rely on the
  // fixture answering the other functions with status 0.
  Bench bench("layout", kEightByteRecord);
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(l.call(bench.db, bench.session), 0);
    auto calls = bench.server.Calls(1, l.function);
    // Calling back() on an empty vector is undefined, so the test stops here if the request never
    // arrived.
    ASSERT_FALSE(calls.empty());
    // The list grows with every call of that function, so the last element is the one this row has
    // just made.
    EXPECT_EQ(calls.back().call_class, l.call_class);
    // On a mismatch the received bytes are printed in the notation of the table, ready to compare
    // with the expected text.
    EXPECT_TRUE(SameBytes(calls.back().message, l.hex)) << Hex(calls.back().message);
  }
}

}  // namespace
