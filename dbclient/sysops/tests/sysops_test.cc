// The administrative stubs against the recording fixture server, over real
// pipes, natively and in the portable form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "basekit.h"
#include "callhub.h"
#include "fixture_server_process.h"
#include "plat/pipe.h"
#include "plat/registry.h"
#include "plat/root.h"
#include "server_names.h"
#include "sysops.h"

namespace {

using callhub_fixture::Arguments;
using callhub_fixture::ServerProcess;

// Stays above kRootEnv, which takes its address during static initialisation.
std::string g_root;

// Registered from a static initialiser, so the environment is in place before the tests start
// without a main here. GoogleTest owns the object and deletes it.
const auto* const kRootEnv =
    ::testing::AddGlobalTestEnvironment(new callhub_fixture::RootEnvironment(&g_root));

constexpr const char* kPortableHost = "xdrhost";
constexpr int kPortableType = 3;

// Has to run before the first portable Bench, whose login target names this host. The host
// resolves to localhost, so only the data representation is foreign.
void MapPortableHost() {
  plat::Registry registry(plat::Root::At(g_root).RegistryDir());
  plat::RegKey key;
  ASSERT_EQ(registry.CreateKey(plat::Hive::kLocalMachine, plat::kPipeHostsKey, "", 0, plat::KEY_ALL_ACCESS,
                               &key, nullptr),
            plat::kSuccess);
  ASSERT_EQ(key.SetString(kPortableHost, "localhost"), plat::kSuccess);
  ASSERT_EQ(key.SetDword(std::string(kPortableHost) + ".SystemType", kPortableType), plat::kSuccess);
}

// A server and a logged-in session on it; `portable` reaches it through a
// host of the portable representation.
struct Bench {
  // Both ends have to agree on the representation: the server learns it from --system-type, the
  // client from the registry entry of the host. The process id keeps the pipes of parallel test
  // runs apart.
  Bench(const std::string& name, const std::string& script, bool portable)
      : pipe(name + std::to_string(getpid())),
        type(portable ? kPortableType : 0),
        server(pipe, script, g_root,
               portable ? std::vector<std::string>{"--system-type", std::to_string(kPortableType)}
                        : std::vector<std::string>{}) {
    // The fifth case, for example, logs in to "sysops4_<pid>@xdrhost"; a native one uses the pipe
    // name alone.
    const std::string target = portable ? pipe + "@" + kPortableHost : pipe;
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(s_login(target.c_str(), "u", "p", &session), 0);
  }
  // The body runs before the members are destroyed, so the logout still finds the server running.
  ~Bench() { s_logout(session); }
  size_t Sent(int function) const { return server.Calls(0, function).size(); }
  // The arguments of the first request of `function` (the caller frees them).
  RpcParmList* Args(int function) const {
    // Null when no such request was recorded. The bench's own type is passed on so that the
    // arguments are decoded in the form they were sent in.
    auto calls = server.Calls(0, function);
    return calls.empty() ? nullptr : Arguments(calls[0], static_cast<uint16_t>(type));
  }
  // The declaration order matters: server is constructed from pipe and type, so both have to come
  // first.
  std::string pipe;
  int type;
  ServerProcess server;
  int16_t session = 0;
};

// Three server names of 13 bytes, from a source the test controls.
uint16_t ThreeServers(uint32_t, char** list, uint16_t* count) {
  // Taken from the rm_ allocator because ShowServers releases the list with rm_zFreeMemory.
  auto* names = static_cast<char*>(rm_cGetMemory(3 * SYS_SERVER_ENTRY, 0));
  std::strcpy(names, "ALPHA");
  std::strcpy(names + SYS_SERVER_ENTRY, "BRAVO");
  std::strcpy(names + 2 * SYS_SERVER_ENTRY, "CHARLIE");
  *list = names;
  *count = 3;
  return 0;
}

struct EdgeCase {
  const char* name;
  bool portable;
  std::string script;
  std::function<void(Bench&)> check;
};

// Runs each row against a fresh server and session. In a script line the second number is the
// function, the third the transport status and the fourth the function's own result; the output
// values follow.
TEST(SysopsEdge, Cases) {
  MapPortableHost();
  const EdgeCase cases[] = {
      {"a refused-login text needs no call", false, "",
       [](Bench& b) {
         // Room for 9 characters and the terminator, so both texts below are cut: "Invalid p",
         // "Login has".
         char text[10];
         EXPECT_EQ(s_errinfo(-1002, text, sizeof text, b.session), 0);
         EXPECT_STREQ(text, "Invalid p");
         // Session 0 will do, as this text is made without the server.
         EXPECT_EQ(s_errinfo(-1003, text, sizeof text, 0), 0);
         EXPECT_STREQ(text, "Login has");
         EXPECT_EQ(b.Sent(26), 0u);
       }},
      {"a transport status has the transport's text", false, "",
       [](Bench& b) {
         char text[64];
         EXPECT_EQ(s_errinfo(-2009, text, sizeof text, b.session), 0);
         EXPECT_STREQ(text, "The session is disconnected");
         EXPECT_EQ(b.Sent(26), 0u);
       }},
      {"a failed call names the status", false, "0 26 -2009 0\n",
       [](Bench& b) {
         char text[64];
         // The script makes the lookup itself fail with -2009, yet the text names -77, the status
         // asked about, and the result is still 0.
         EXPECT_EQ(s_errinfo(-77, text, sizeof text, b.session), 0);
         EXPECT_STREQ(text, "Can't get info from server on error -77");
         EXPECT_EQ(b.Sent(26), 1u);
       }},
      {"the server's text", false, "0 26 0 0 s:database locked\n",
       [](Bench& b) {
         // "database" and its terminator fill the 9 bytes exactly; " locked" is dropped.
         char text[9];
         EXPECT_EQ(s_errinfo(-77, text, sizeof text, b.session), 0);
         EXPECT_STREQ(text, "database");
       }},
      {"file entries of a database, portable", true, "",
       [](Bench& b) {
         SysDatabase db = {};
         std::strcpy(db.name, "vxtape");
         SysDbFile files[3] = {};
         // Marks the last entry, which starts at 2 * 26 = 52 bytes; the check on got + 52 looks
         // for it there.
         std::strcpy(files[2].name, "third");
         // The size argument is in bytes: 78 / 26 gives an array of 3 entries, while 26 gives a
         // single one.
         ASSERT_EQ(s_dbAdd(&db, files, 78, b.session), 0);
         ASSERT_EQ(s_dbAdd(&db, files, 26, b.session), 0);
         auto calls = b.server.Calls(0, 7);
         ASSERT_EQ(calls.size(), 2u);
         const uint16_t expected_counts[] = {3, 1};
         for (int i = 0; i < 2; ++i) {
           RpcParmList* args = Arguments(calls[i], kPortableType);
           ASSERT_NE(args, nullptr);
           RpcParm* e = nullptr;
           uint16_t code = 0, bytes = 0;
           uint8_t array = 0;
           // Peeking leaves the parameter in place; the rpc_getParm with null targets then steps
           // over it.
           ASSERT_EQ(rpc_peekNextParm(args, &e, &code, &array, nullptr, &bytes), 0);
           EXPECT_EQ(code, RPC_T_STRUCT);
           EXPECT_EQ(bytes, 42);
           rpc_getParm(args, nullptr, nullptr);
           uint16_t elements = 0;
           ASSERT_EQ(rpc_peekNextParm(args, &e, &code, &array, &elements, &bytes), 0);
           EXPECT_EQ(code, RPC_T_STRUCT);
           // A single entry travels as a plain structure without the array mark, though its
           // element count still reads 1.
           EXPECT_EQ(array != 0, i == 0);
           EXPECT_EQ(elements, expected_counts[i]);
           EXPECT_EQ(bytes, 26 * expected_counts[i]);
           const char* got = nullptr;
           rpc_getParm(args, &got, nullptr);
           if (i == 0) { EXPECT_STREQ(got + 52, "third"); }
           int16_t length = 0;
           rpc_getParm(args, &length, nullptr);
           EXPECT_EQ(length, i == 0 ? 78 : 26);
           rpc_freeParmList(args);
         }
       }},
      {"file entries of a database, native", false, "",
       [](Bench& b) {
         SysDatabase db = {};
         SysDbFile files[3] = {};
         ASSERT_EQ(s_dbAdd(&db, files, 78, b.session), 0);
         RpcParmList* args = b.Args(7);
         uint16_t code = 0, bytes = 0;
         // Steps over the database record to reach the files.
         rpc_getParm(args, nullptr, nullptr);
         ASSERT_EQ(rpc_peekNextParm(args, nullptr, &code, nullptr, nullptr, &bytes), 0);
         // Natively the same 78 bytes go as one raw block, with no structure or element count.
         EXPECT_EQ(code, RPC_T_BYTES);
         EXPECT_EQ(bytes, 78);
         rpc_freeParmList(args);
       }},
      {"a system log line without a text", false, "",
       [](Bench& b) {
         ASSERT_EQ(s_systemLogWrite(nullptr, b.session), 0);
         auto calls = b.server.Calls(0, 57);
         ASSERT_EQ(calls.size(), 1u);
         EXPECT_EQ(calls[0].call_class, 2);
         RpcParmList* args = Arguments(calls[0]);
         const char* text = nullptr;
         ASSERT_EQ(rpc_getParm(args, &text, nullptr), 0);
         EXPECT_STREQ(text, "");
         int16_t more = 0;
         // Nothing follows the text, so it is the only argument.
         EXPECT_EQ(rpc_getParm(args, &more, nullptr), RPC_S_NOMORE);
         rpc_freeParmList(args);
       }},
      {"server names beyond the maximum", false, "",
       [](Bench&) {
         char buffer[3 * SYS_SERVER_ENTRY];
         // The filler shows up any write beyond the one entry allowed.
         std::memset(buffer, '#', sizeof buffer);
         uint16_t count = 0;
         ASSERT_EQ(sysops::ShowServers(ThreeServers, 1, buffer, &count), 0);
         EXPECT_EQ(count, 3);
         EXPECT_STREQ(buffer, "ALPHA");
         EXPECT_EQ(buffer[SYS_SERVER_ENTRY], '#');
       }},
      {"dictionary file names", false,
       "0 62 0 0 b:" + std::string("61") + std::string(30, '0') + "62" + std::string(30, '0') + " hd:2\n",
       [](Bench& b) {
         char* names = nullptr;
         int16_t count = 0;
         // Refused on the client, so no request is recorded. The null second argument in the next
         // call is accepted.
         EXPECT_EQ(s_getDbdFilenames("", "", "vxtape", &names, &count, b.session), RPC_S_NULLARG);
         EXPECT_EQ(b.Sent(62), 0u);
         ASSERT_EQ(s_getDbdFilenames("vxtape", nullptr, "vxtape", &names, &count, b.session), 0);
         EXPECT_EQ(b.Sent(62), 1u);
         ASSERT_EQ(count, 2);
         EXPECT_STREQ(names, "a");
         // Each scripted name is one letter and 15 zero bytes, which puts the second name 16 bytes
         // in.
         EXPECT_STREQ(names + SYS_DBD_ENTRY, "b");
         rm_freeMemory(names, 0);
       }},
      {"dictionary file names sent as a scalar", false, "0 62 0 0 ld:1234567 hd:2\n",
       [](Bench& b) {
         char* names = nullptr;
         int16_t count = 0;
         ASSERT_EQ(s_getDbdFilenames("vxtape", nullptr, "vxtape", &names, &count, b.session), 0);
         ASSERT_EQ(count, 2);
         // No more than the scalar's 4 bytes arrived.
         EXPECT_EQ(std::string(names + 4, 2 * SYS_DBD_ENTRY - 4), std::string(2 * SYS_DBD_ENTRY - 4, '\0'));
         rm_freeMemory(names, 0);
       }},
      {"a count of dictionary file names past 16 bits", false,
       "0 62 0 0 b:" + std::string("61") + std::string(30, '0') + " ld:268435456\n",
       [](Bench& b) {
         char* names = nullptr;
         int16_t count = 0;
         ASSERT_EQ(s_getDbdFilenames("vxtape", nullptr, "vxtape", &names, &count, b.session), 0);
         // 268435456 is 2^28: cut to 16 bits it would be 0, and multiplied by 16 it would wrap 32
         // bits to 0. The count is capped at 32767 instead.
         ASSERT_EQ(count, INT16_MAX);
         EXPECT_STREQ(names, "a");
         // Reads the last entry the capped count promises, so the block has to be allocated and
         // zeroed that far although one name arrived.
         EXPECT_EQ(names[(INT16_MAX - 1) * SYS_DBD_ENTRY], '\0');
         rm_freeMemory(names, 0);
       }},
      {"a database user without a user name", false, "",
       [](Bench& b) {
         EXPECT_EQ(s_dbUserDel(nullptr, "u", b.session), RPC_S_NULLARG);
         EXPECT_EQ(b.Sent(60), 0u);
         ASSERT_EQ(s_dbUserDel("vxtape", nullptr, b.session), 0);
         RpcParmList* args = b.Args(60);
         const char* db = nullptr;
         // Starts non-null, so the null seen below must come from the decoded argument.
         const char* user = "unset";
         rpc_getParm(args, &db, nullptr);
         RpcParm* e = nullptr;
         ASSERT_EQ(rpc_getParm(args, &user, &e), 0);
         EXPECT_STREQ(db, "vxtape");
         // The low byte holds the type code; the mask drops the flags.
         EXPECT_EQ(e->type & 0xff, RPC_T_STRING);
         // A missing user stays null on the wire, unlike the missing log text above, which arrives
         // as an empty string.
         EXPECT_EQ(user, nullptr);
         rpc_freeParmList(args);
       }},
      {"a listing shorter than the buffer", false, "0 44 0 0 b:0102030405 hd:1\n",
       [](Bench& b) {
         unsigned char buffer[20];
         std::memset(buffer, 0xee, sizeof buffer);
         int16_t count = 0;
         ASSERT_EQ(s_showDbs(0, 0, buffer, sizeof buffer, &count, b.session), 0);
         EXPECT_EQ(count, 1);
         EXPECT_EQ(buffer[4], 5);
         // Only the 5 received bytes are written; the rest of the buffer is not cleared.
         EXPECT_EQ(buffer[5], 0xee);
       }},
      {"an INI value longer than the buffer, and a failed version", false,
       "0 69 0 0 s:a-long-value\n0 64 0 -1020\n",
       [](Bench& b) {
         char value[5];
         ASSERT_EQ(s_iniGet("SERVER", "MinFreeDiskSpace", value, sizeof value, 0, b.session), 0);
         // Four characters and the terminator fit into 5 bytes.
         EXPECT_STREQ(value, "a-lo");
         // A non-null start proves that the failing call itself resets the pointer.
         char* version = reinterpret_cast<char*>(1);
         EXPECT_EQ(s_version(&version, b.session), -1020);
         EXPECT_EQ(version, nullptr);
       }},
      {"a received block longer than its stated length", false, "0 41 0 0 b:0102030405060708 hd:3\n",
       [](Bench& b) {
         unsigned char buffer[8] = {};
         int16_t length = 0;
         ASSERT_EQ(s_recvfile("", "f", 0, buffer, sizeof buffer, &length, b.session), 0);
         // The stated length wins over the 8 bytes that arrived: 3 are copied and the fourth keeps
         // its initial zero.
         EXPECT_EQ(length, 3);
         EXPECT_EQ(buffer[2], 3);
         EXPECT_EQ(buffer[3], 0);
         EXPECT_EQ(s_recvfile(nullptr, "f", 0, buffer, sizeof buffer, &length, b.session), RPC_S_NULLARG);
       }},
  };
  for (const EdgeCase& c : cases) {
    // Names the row in failure messages. A failed ASSERT in a check leaves only that lambda, so
    // the remaining rows still run.
    SCOPED_TRACE(c.name);
    // Numbers the pipes, giving each row a name of its own.
    static int n = 0;
    Bench bench("sysops" + std::to_string(n++) + "_", c.script, c.portable);
    c.check(bench);
  }
}

}  // namespace
