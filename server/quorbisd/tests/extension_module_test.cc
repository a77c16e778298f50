// Extension modules through the server: what the host table tells a module
// about its client session; values of every type through the module host;
// modules that crash, abort, exit, never answer or do not load.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "callhub.h"
#include "catalog.h"
#include "plat/child_process.h"
#include "plat/clock.h"
#include "plat/file.h"
#include "recstub.h"
#include "module_registration.h"
#include "server_fixture.h"

namespace {

using namespace quorbis_test;

constexpr const char* kServer = "VAULTRIX";

void AddPlainUser(const std::string& user, const std::string& password) {
  quorbis::Catalog catalog;
  std::string error;
  ASSERT_TRUE(catalog.Open(Root() + "/db", &error)) << error;
  quorbis::UserInfo info;
  info.name = user;
  ASSERT_EQ(catalog.AddUser(info, password), 0);
}

// One client session with the echo module attached.
class EchoClient {
 public:
  explicit EchoClient(const char* user = "admin", const char* password = "mantle") {
    EXPECT_EQ(s_login(kServer, user, password, &session_), 0);
    EXPECT_EQ(rpc_emAttach("echo", &handle_, session_), 0);
  }
  ~EchoClient() {
    rpc_freeParmList(reply_);
    s_logout(session_);
  }
  EchoClient(const EchoClient&) = delete;
  EchoClient& operator=(const EchoClient&) = delete;
  int16_t session() const { return session_; }
  int16_t handle() const { return handle_; }

  // Calls `function` with `args` (may be null; freed here); the reply's
  // values stay in *reply (freed by the next call). Returns the call result
  // or the function status.
  int16_t Call(uint16_t function, RpcParmList* args = nullptr) {
    rpc_freeParmList(reply_);
    reply_ = nullptr;
    int16_t status = 0;
    int16_t rc = rpc_emCall(handle_, function, args, &reply_, &status, session_);
    rpc_freeParmList(args);
    return rc != 0 ? rc : status;
  }
  int16_t CallText(uint16_t function, const char* text) { return Call(function, Args("%s", text)); }
  template <typename... T>
  static RpcParmList* Args(const char* format, T... values) {
    RpcParmList* list = nullptr;
    EXPECT_EQ(newParmList(4, &list), 0);
    EXPECT_EQ(rpc_PutParms(list, "test", format, values...), 0);
    return list;
  }
  // The next text of the last reply, or "<none>".
  std::string Text() {
    const char* text = nullptr;
    if (!reply_ || rpc_getParm(reply_, &text, nullptr) != 0 || !text) return "<none>";
    return text;
  }
  RpcParmList* reply() { return reply_; }

 private:
  int16_t session_ = 0;
  int16_t handle_ = 0;
  RpcParmList* reply_ = nullptr;
};

// The processes whose parent is `pid`, each as "<pid> <state>". A process
// may end between the listing and the read of its entry (the read then fails
// with ESRCH or ENOENT): it is no longer a child and is skipped.
std::vector<std::string> ChildrenOf(pid_t pid) {
  std::vector<std::string> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* d = readdir(proc)) {
    if (d->d_name[0] < '1' || d->d_name[0] > '9') continue;
    std::string stat;
    if (plat::ReadWholeFile(std::string("/proc/") + d->d_name + "/stat", &stat) != plat::kSuccess) continue;
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent && parent == pid) children.push_back(std::string(d->d_name) + " " + state);
  }
  closedir(proc);
  return children;
}

class QuorbisExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    AddUser("admin", "mantle");
    UseShippedSchemas();
    SetServerString("ModuleDirectory", TestModuleDirectory());
    ASSERT_TRUE(server_.Start()) << server_.Errors();
    int16_t session = 0;
    ASSERT_EQ(s_login(kServer, "admin", "mantle", &session), 0);
    int16_t registered = RegisterEcho(session);
    ASSERT_TRUE(registered == 0 || registered == -1016) << registered;  // -1016: by an earlier test
    s_logout(session);
  }
  static int16_t RegisterEcho(int16_t session) { return Register(session, "echo", "echomod"); }
  static int16_t Register(int16_t session, const char* name, const char* library) {
    return quorbis_test::RegisterModule(session, name, library);
  }
  // Module host processes the server has not reaped, or still runs.
  std::vector<std::string> Hosts() { return ChildrenOf(server_.child().pid()); }
  // The hosts as one line for a failure message; listed anew, so it may
  // differ from what the check saw.
  std::string HostList() {
    std::vector<std::string> hosts = Hosts();
    std::string list = std::to_string(hosts.size()) + " module hosts:";
    for (const std::string& host : hosts) list += " " + host;
    return list;
  }
  bool NoHostsWithin(int ms) {
    return plat::Clock::Default().WaitUntil([&] { return Hosts().empty(); }, ms, 20);
  }
  ServerProcess server_;
};

TEST_F(QuorbisExtension, HostTableAnswersForTheClientSession) {
  EchoClient client;
  int16_t engine = 0;
  ASSERT_EQ(rpc_emAttach("_eqdm", &engine, client.session()), 0);
  uint32_t object = 0, tape = 0;
  ASSERT_EQ(d_open("vxobject", "s", client.session(), &object), 0);
  ASSERT_EQ(d_open("VXTAPE", "r", client.session(), &tape), 0);
  uint32_t remote_object = rpc_remoteDb(object);
  uint32_t remote_tape = rpc_remoteDb(tape);
  uint32_t other_session = remote_object ^ 0x00010000u;
  struct Case {
    const char* what;
    uint32_t handle;
    int16_t status;
    const char* name;
  } const cases[] = {
      {"the first database", remote_object, 0, "vxobject"},
      {"the second, in its file's name", remote_tape, 0, "vxtape"},
      {"a number not open", (remote_object & 0xFFFF0000u) | 9, 1, "<none>"},
      {"another session's handle", other_session, 1, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(client.Call(3, EchoClient::Args("%lu", c.handle)), c.status);
    EXPECT_EQ(client.Text(), c.name);
  }
  ASSERT_EQ(d_close(client.session()), 0);
  EXPECT_EQ(client.Call(3, EchoClient::Args("%lu", remote_object)), 1) << "closed, still named";

  EXPECT_EQ(client.Call(5), 0);
  EXPECT_EQ(client.Text(), Root() + "/db");
  EXPECT_EQ(client.Text(), std::string(VAULTRIX_SOURCE_DIR) + "/server/quorbisd/schemas");
}

TEST_F(QuorbisExtension, CheckOpenFollowsTheUsersRights) {
  AddPlainUser("plain", "pebble");
  EchoClient admin;
  EchoClient plain("plain", "pebble");
  struct Case {
    EchoClient* client;
    const char* name;
    int16_t status;
  } const cases[] = {
      {&admin, "vxobject", 0},
      {&admin, "VXTAPE", 0},
      {&admin, "nosuch", -21},
      {&admin, "", -21},
      {&plain, "vxobject", -1023},
      {&plain, "nosuch", -21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.client == &admin ? "admin/" : "plain/") + c.name);
    EXPECT_EQ(c.client->CallText(4, c.name), c.status);
  }
}

// The values a module gets and gives back, of every type the runtime
// carries, arrive as they were sent.
TEST_F(QuorbisExtension, ValuesOfEveryTypeMakeTheRoundTrip) {
  struct Value {
    const char* what;
    uint16_t type;
    std::string bytes;  // a scalar's value or a block's data
    uint16_t count;     // blocks: bytes or elements
  };
  auto raw = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  const int16_t shorts[3] = {1, -2, 3};
  const unsigned char packed[6] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12};  // a short, then a long
  const std::vector<Value> values = {
      {"char", RPC_T_CHAR, "x", 0},
      {"unsigned char", RPC_T_UCHAR, std::string(1, '\xC8'), 0},
      {"short", RPC_T_SHORT, raw(int16_t{-12345}), 0},
      {"unsigned short", RPC_T_USHORT, raw(uint16_t{54321}), 0},
      {"int", RPC_T_INT, raw(int32_t{-100000}), 0},
      {"unsigned int", RPC_T_UINT, raw(uint32_t{4000000000u}), 0},
      {"long", RPC_T_LONG, raw(int32_t{-7}), 0},
      {"unsigned long", RPC_T_ULONG, raw(uint32_t{0xFFFFFFFEu}), 0},
      {"float", RPC_T_FLOAT, raw(1.5f), 0},
      {"double", RPC_T_DOUBLE, raw(-2.25e300), 0},
      {"text", RPC_T_STRING, std::string("text\0", 5), 5},
      {"empty text", RPC_T_STRING, std::string("\0", 1), 1},
      {"byte block", RPC_T_BYTES, std::string("\x01\x02\0\xFF", 4), 4},
      {"empty byte block", RPC_T_BYTES, "", 0},
      {"array of shorts", RPC_T_SHORT | RPC_F_ARRAY, std::string(reinterpret_cast<const char*>(shorts), 6), 3},
      {"structure", RPC_T_STRUCT, std::string(reinterpret_cast<const char*>(packed), 6), 0},
  };
  EchoClient client;
  RpcParmList* args = nullptr;
  ASSERT_EQ(newParmList(static_cast<uint16_t>(values.size() + 4), &args), 0);
  const RpcParm structure[] = {{RPC_T_STRUCT, 0, 0, {}}, {RPC_T_SHORT, 0, 0, {}}, {RPC_T_LONG, 0, 0, {}},
                               {RPC_T_END | RPC_F_LAST, 0, 0, {}}};
  for (const Value& v : values) {
    if (v.type == RPC_T_STRUCT) {
      ASSERT_EQ(rpc_putStructParm(args, structure, v.bytes.data()), 0);
    } else if (v.type == RPC_T_STRING || v.type == RPC_T_BYTES || (v.type & RPC_F_ARRAY)) {
      ASSERT_EQ(rpc_putParm(args, v.type, v.count ? v.bytes.data() : nullptr, v.count), 0) << v.what;
    } else {
      ASSERT_EQ(rpc_putParm(args, v.type, v.bytes.data(), 0), 0) << v.what;
    }
  }
  ASSERT_EQ(client.Call(6, args), 0);
  for (const Value& v : values) {
    SCOPED_TRACE(v.what);
    void* data = nullptr;
    RpcParm* e = nullptr;
    ASSERT_EQ(rpc_getParm(client.reply(), &data, &e), 0);
    EXPECT_EQ(e->type & ~(RPC_F_NODATA | RPC_F_LAST), v.type);
    bool block = v.type == RPC_T_STRING || v.type == RPC_T_BYTES || (v.type & RPC_F_ARRAY) || v.type == RPC_T_STRUCT;
    if (!block) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->value), v.bytes.size()), v.bytes);
      continue;
    }
    if (v.type != RPC_T_STRUCT) {
      EXPECT_EQ(e->count, v.count);
    }
    std::string got = data ? std::string(static_cast<const char*>(data), v.bytes.size()) : std::string();
    EXPECT_EQ(got, v.bytes);
  }
  EXPECT_EQ(rpc_getParm(client.reply(), nullptr, nullptr), RPC_S_NOMORE);
}

// A module that fails in a call fails only that call of that session: the
// next call gets a fresh module session, another session of the same
// module goes on, and so does the server.
TEST_F(QuorbisExtension, AFailingModuleCostsOneCall) {
  struct Case {
    const char* what;
    uint16_t function;
  } const cases[] = {{"a null pointer", 7}, {"abort", 8}, {"_exit", 9}};
  EchoClient failing;
  EchoClient other;
  int16_t other_calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(failing.Call(2), 0);
    EXPECT_EQ(failing.Call(c.function), -1031);
    EXPECT_EQ(failing.CallText(1, "again"), 0) << "the next call was not served";
    EXPECT_EQ(failing.Text(), "again");
    EXPECT_EQ(failing.Call(2), 0);
    int16_t calls = 0;
    rpc_getParm(failing.reply(), &calls, nullptr);
    EXPECT_EQ(calls, 2) << "not a fresh module session";
    ASSERT_EQ(other.Call(2), 0);
    rpc_getParm(other.reply(), &calls, nullptr);
    EXPECT_EQ(calls, ++other_calls) << "the other session's module session was touched";
  }
  EchoClient later;
  EXPECT_EQ(later.CallText(1, "up"), 0);
  EXPECT_EQ(later.Text(), "up");
  std::string log = server_.Errors();
  // How each ended is logged (a sanitizer build turns the null pointer's
  // signal into an exit of its own).
  for (const char* line : {"failed in function 7", "failed in function 8", "signal 6 (Aborted)",
                           "failed in function 9 (it closed the exchange; its process exited with status 3)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " not in\n" << log;
}

TEST_F(QuorbisExtension, LibrariesThatDoNotLoadAreRefused) {
  int16_t session = 0;
  ASSERT_EQ(s_login(kServer, "admin", "mantle", &session), 0);
  ASSERT_EQ(Register(session, "gone", "nosuchlib"), 0);
  ASSERT_EQ(Register(session, "plain", "plainmod"), 0);
  for (const char* name : {"gone", "plain"}) {
    SCOPED_TRACE(name);
    int16_t handle = 0;
    EXPECT_EQ(rpc_emLoad(name, &handle, session), -1025);
    EXPECT_EQ(rpc_emAttach(name, &handle, session), -1025);
  }
  int16_t handle = 0;
  EXPECT_EQ(rpc_emAttach("echo", &handle, session), 0) << "the server stopped serving modules";
  EXPECT_EQ(s_logout(session), 0);
  EXPECT_TRUE(Hosts().empty()) << HostList();
}

// A module that crashes while attaching refuses that session only, and a
// module session that never ends its detach is cut short: neither leaves a
// process behind.
TEST_F(QuorbisExtension, FailuresAtAttachAndDetachLeaveNoProcess) {
  AddPlainUser("crasher", "pebble");
  int16_t session = 0, handle = 0;
  ASSERT_EQ(s_login(kServer, "crasher", "pebble", &session), 0);
  EXPECT_EQ(rpc_emAttach("echo", &handle, session), -1025);
  EXPECT_TRUE(Hosts().empty());
  EXPECT_EQ(s_logout(session), 0);

  EchoClient hanging;
  EchoClient other;
  ASSERT_EQ(hanging.Call(11), 0);
  plat::Clock& clock = plat::Clock::Default();
  std::uint64_t start = clock.MonotonicMs();
  EXPECT_EQ(rpc_emDetach(hanging.handle(), hanging.session()), 0);
  EXPECT_LT(clock.MonotonicMs() - start, 10000u);
  EXPECT_EQ(Hosts().size(), 1u) << "the hanging host is left, or the other one went";
  EXPECT_EQ(other.CallText(1, "still"), 0);
  EXPECT_EQ(other.Text(), "still");
}

// Many sessions each with a module session of their own at once; every
// module host ends with its session, and none is left unreaped.
TEST_F(QuorbisExtension, ManySessionsAtOnceLeaveNoProcessBehind) {
  constexpr int kSessions = 16;  // the client runtime's sessions per process are fewer than 20
  std::vector<std::unique_ptr<EchoClient>> clients;
  for (int i = 0; i < kSessions; ++i) clients.push_back(std::make_unique<EchoClient>());
  EXPECT_EQ(Hosts().size(), static_cast<std::size_t>(kSessions));
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kSessions; ++i) {
      std::string text = "s" + std::to_string(i) + "r" + std::to_string(round);
      ASSERT_EQ(clients[i]->CallText(1, text.c_str()), 0);
      EXPECT_EQ(clients[i]->Text(), text);
    }
  }
  // Ways to end a module session: detach, unload, logout.
  EXPECT_EQ(rpc_emDetach(clients[0]->handle(), clients[0]->session()), 0);
  EXPECT_EQ(rpc_emUnload(clients[1]->handle(), clients[1]->session()), 0);
  EXPECT_EQ(Hosts().size(), static_cast<std::size_t>(kSessions - 2));
  clients.clear();
  EXPECT_TRUE(Hosts().empty()) << HostList();
}

// A call that never returns lasts until its client goes away; its module
// host is then killed and reaped, and the server goes on.
TEST_F(QuorbisExtension, AClientGoneEndsACallThatNeverReturns) {
  plat::ChildProcess stalled;
  plat::ChildOptions options;
  options.output_to_pipe = true;
  ASSERT_TRUE(stalled.Start({Bin() + "quorbis_test_client", "stall", kServer, "admin", "mantle", "echo", "10"},
                            options));
  ASSERT_NE(stalled.ReadOutputUntil("calling", 60000).find("calling"), std::string::npos);
  EchoClient other;
  EXPECT_EQ(other.CallText(1, "meanwhile"), 0);
  stalled.Stop(0);
  other.Call(99);  // the other session's host stays
  EXPECT_TRUE(plat::Clock::Default().WaitUntil([&] { return Hosts().size() == 1; }, 60000, 20))
      << HostList();
  EXPECT_EQ(other.CallText(1, "after"), 0);
  EXPECT_EQ(other.Text(), "after");
}

}  // namespace
