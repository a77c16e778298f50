// Sessions and calls against the fixture server over real pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "basekit.h"
#include "callhub.h"
#include "fixture_server_process.h"
#include "pipelink.h"
#include "plat/pipe.h"
#include "plat/platform.h"
#include "plat/registry.h"

namespace {

namespace fs = std::filesystem;

// RootEnvironment receives this string's address, and Server reads the string whenever no other
// root is named.
std::string g_root;  // this process's installation root

// The initialiser registers the environment before main runs the tests. The test framework owns
// the object and deletes it, so nothing here may free it.
const auto* const kRootEnv =
    ::testing::AddGlobalTestEnvironment(new callhub_fixture::RootEnvironment(&g_root));

using callhub_fixture::Arguments;
using callhub_fixture::LogLine;

// A fixture server on this process's root unless told otherwise.
class Server : public callhub_fixture::ServerProcess {
 public:
  // The default for root is evaluated at each construction, so it takes the value g_root holds
  // while the test runs.
  explicit Server(const std::string& pipe, const std::string& script = "", std::string root = g_root)
      : ServerProcess(pipe, script, std::move(root)) {}
};

// The process id keeps test processes that run at the same time off each other's pipes.
std::string PipeName(const char* base) { return std::string(base) + std::to_string(getpid()); }

class CallhubSession : public ::testing::Test {
 protected:
  // This runs even when an assertion ends the test body early, so a changed session limit can't
  // leak into the next test.
  void TearDown() override { unsetenv("QDS_MAX_SESSIONS"); }
};

TEST_F(CallhubSession, LoginWithHostSendsWholeTextAndConnectsToNamePart) {
  // The host's pipes live in a second installation, reached through the
  // pipe host map: only a connection made on the host can succeed.
  std::string other = g_root + "/other";
  fs::create_directories(other);
  plat::RegKey key;
  ASSERT_EQ(plat::Platform::Default().registry().CreateKey(plat::Hive::kLocalMachine, plat::kPipeHostsKey, "", 0,
                                                          plat::KEY_SET_VALUE, &key),
            plat::kSuccess);
  // The mapping has to exist before s_login, which looks up "dbhost" to find the pipe directory of
  // the second root.
  ASSERT_EQ(key.SetString("dbhost", plat::PipeDirectory(plat::Root::At(other))), plat::kSuccess);
  std::string pipe = PipeName("hostsrv");
  Server server(pipe, "", other);
  ASSERT_TRUE(server.running());

  std::string text = pipe + "@dbhost";
  int16_t session = 0;
  ASSERT_EQ(s_login(text.c_str(), "admin", "secret", &session), 0);
  EXPECT_EQ(session, 1);
  // Module 0 function 0 is the login call in the server's log, and function 1 the logout checked
  // at the end.
  auto logins = server.Calls(0, 0);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].call_class, 1);
  RpcParmList* args = Arguments(logins[0]);
  const char* sent[3] = {};
  int16_t one = 0;
  // Parameters come out in the order they were sent: three strings, then a 16-bit number. The
  // strings are received as pointers, so args is freed only after the comparisons.
  for (auto& s : sent) rpc_getParm(args, &s, nullptr);
  rpc_getParm(args, &one, nullptr);
  EXPECT_STREQ(sent[0], text.c_str());
  EXPECT_STREQ(sent[1], "admin");
  EXPECT_STREQ(sent[2], "secret");
  EXPECT_EQ(one, 1);
  rpc_freeParmList(args);
  EXPECT_EQ(s_logout(session), 0);
  EXPECT_EQ(server.Calls(0, 1).size(), 1u);
}

TEST_F(CallhubSession, TwoLoginsShareOneRuntime) {
  std::string pipe = PipeName("twosrv");
  Server server(pipe);
  int16_t first = 0, second = 0;
  ASSERT_EQ(s_login(pipe.c_str(), "u", "p", &first), 0);
  ASSERT_EQ(s_login(pipe.c_str(), "u", "p", &second), 0);
  // Handles are the client's own small numbers, given out from 1. The server's session ids behind
  // them are separate values, and the two logins must have different ones.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_NE(rpc_remoteSess(first), rpc_remoteSess(second));
  // A database id holds the session in its upper 16 bits and the database in the lower 16.
  // rpc_remoteDb replaces local handle 2 with the server's id for that session and keeps the 3.
  EXPECT_EQ(rpc_remoteDb((2u << 16) | 3), (static_cast<uint32_t>(rpc_remoteSess(2)) << 16) | 3);
  // Handle 9 was not given out, and the answer for an unknown session is 0.
  EXPECT_EQ(rpc_remoteDb((9u << 16) | 3), 0u);
  EXPECT_EQ(s_logout(first), 0);
  // The runtime still serves the second session.
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(0, &list), 0);
  int16_t status = 1;
  // RemProcCall takes the list over whether it succeeds or fails, so neither list in this test is
  // freed here. A null reply pointer is allowed when no reply values are wanted.
  EXPECT_EQ(RemProcCall(0, 40, second, 1, list, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s_logout(second), 0);
  // And stops with the last one.
  ASSERT_EQ(newParmList(0, &list), 0);  // made before the runtime: no implicit entries
  EXPECT_EQ(RemProcCall(0, 40, second, 1, list, nullptr, &status), RPC_S_NOSESSION);
  EXPECT_EQ(s_logout(second), RPC_S_NOSESSION);
}

TEST_F(CallhubSession, UnknownHandleFreesTheListAndReturns1003) {
  std::string pipe = PipeName("unksrv");
  Server server(pipe);
  int16_t session = 0;
  ASSERT_EQ(s_login(pipe.c_str(), "u", "p", &session), 0);
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(1, &list), 0);
  rpc_PutParms(list, "t", "%hd", 5);
  // A non-null start value shows that the failing call resets the reply pointer, so a caller can't
  // go on to use a stale one.
  RpcParmList* reply = reinterpret_cast<RpcParmList*>(1);
  int16_t status = 0;
  // The list is freed (the sanitizer build's leak check sees it otherwise).
  EXPECT_EQ(RemProcCall(1, 72, 77, 2, list, &reply, &status), RPC_S_NOSESSION);
  EXPECT_EQ(reply, nullptr);
  // Handle 77 was not given out by s_login. The other functions that take a session check it in
  // the same way and return the same status.
  EXPECT_EQ(ModRetCode(77), RPC_S_NOSESSION);
  EXPECT_EQ(d_set_dberr(nullptr, 0, 77), RPC_S_NOSESSION);
  EXPECT_EQ(s_logout(session), 0);
}

// The callback is a plain function that receives just a 32-bit user value, so its results go into
// globals. The counter adds up over calls, while the other three keep the latest one.
int16_t g_cb_status = 0;
int16_t g_cb_session = 0;
uint32_t g_cb_data = 0;
int g_cb_calls = 0;
void RecordError(int16_t status, int16_t session, uint32_t data) {
  g_cb_status = status;
  g_cb_session = session;
  g_cb_data = data;
  ++g_cb_calls;
}

TEST_F(CallhubSession, EngineIsAttachedOnceAndCallbacksSeeDatabaseErrors) {
  std::string pipe = PipeName("engsrv");
  // Each script line starts with module and function, and the last number before any values is the
  // status to return: -5 with a three-byte block, -8, and 3.
  Server server(pipe, "1 72 0 -5 b:0a0b0c\n1 23 0 -8\n1 9 0 3\n");
  int16_t session = 0;
  ASSERT_EQ(s_login(pipe.c_str(), "u", "p", &session), 0);
  // The user value 4242 is registered per session together with the callback and must come back
  // unchanged in g_cb_data.
  ASSERT_EQ(d_set_dberr(RecordError, 4242, session), 0);
  g_cb_calls = 0;
  // Two equal calls are made so that the attach count further down can tell attaching once from
  // attaching for every call.
  for (int i = 0; i < 2; ++i) {
    RpcParmList* list = nullptr;
    ASSERT_EQ(newParmList(2, &list), 0);
    // The server knows only its own session ids, so the database id is translated before it goes
    // into the request.
    rpc_PutParms(list, "d_recread", "%hd %lu", 3, rpc_remoteDb((static_cast<uint32_t>(session) << 16) | 1));
    RpcParmList* reply = nullptr;
    int16_t status = 0;
    // The return value tells whether the call itself worked, and status carries the database's
    // answer. Here the first is 0 while the second is -5.
    ASSERT_EQ(RemProcCall(1, 72, session, 2, list, &reply, &status), 0);
    EXPECT_EQ(status, -5);
    ASSERT_NE(reply, nullptr);
    unsigned char* data = nullptr;
    ASSERT_EQ(rpc_getParm(reply, &data, nullptr), 0);
    EXPECT_EQ(data[2], 0x0c);
    rpc_freeParmList(reply);
  }
  EXPECT_EQ(g_cb_calls, 2);
  EXPECT_EQ(g_cb_status, -5);
  EXPECT_EQ(g_cb_session, session);
  EXPECT_EQ(g_cb_data, 4242u);
  // A database status is no call failure, so the session's call return code stays 0 after two
  // answers of -5.
  EXPECT_EQ(ModRetCode(session), 0);

  // An expected status of the set navigation is no database error; a
  // positive status never is.
  for (uint16_t function : {23, 9}) {
    RpcParmList* list = nullptr;
    ASSERT_EQ(newParmList(0, &list), 0);
    int16_t status = 0;
    ASSERT_EQ(RemProcCall(1, function, session, 2, list, nullptr, &status), 0);
  }
  EXPECT_EQ(g_cb_calls, 2);
  // chk_callback passes the status through unchanged in both cases. -52 reaches the callback and
  // raises the count to 3, while -2009 leaves it there.
  EXPECT_EQ(chk_callback(-52, session), -52);
  EXPECT_EQ(g_cb_calls, 3);
  EXPECT_EQ(chk_callback(-2009, session), -2009);
  EXPECT_EQ(g_cb_calls, 3);

  auto attaches = server.Calls(0, 4);
  // Four calls went to module 1 above (72 twice, then 23 and 9), yet the server saw a single
  // attach.
  ASSERT_EQ(attaches.size(), 1u);
  RpcParmList* args = Arguments(attaches[0]);
  const char* name = nullptr;
  uint16_t remote = 0;
  rpc_getParm(args, &name, nullptr);
  rpc_getParm(args, &remote, nullptr);
  EXPECT_STREQ(name, "_eqdm");
  EXPECT_EQ(remote, static_cast<uint16_t>(rpc_remoteSess(session)));
  rpc_freeParmList(args);
  EXPECT_EQ(server.Calls(1, 72).size(), 2u);
  // The class in the server's log is the fourth argument given to RemProcCall.
  EXPECT_EQ(server.Calls(1, 72)[0].call_class, 2);

  // Logout detaches the engine by its handle.
  EXPECT_EQ(s_logout(session), 0);
  auto detaches = server.Calls(0, 5);
  ASSERT_EQ(detaches.size(), 1u);
  args = Arguments(detaches[0]);
  int16_t handle = 0;
  rpc_getParm(args, &handle, nullptr);
  // The handle is the module number that the engine calls above were sent to.
  EXPECT_EQ(handle, 1);
  rpc_freeParmList(args);
}

struct PingSeen {
  int calls = 0;
  // 99 is a value the callback is not expected to deliver, so a later 0 must have come from a real
  // call.
  uint16_t last_rc = 99;
  uint16_t sent = 0;
  uint16_t received = 0;
};
PingSeen g_ping;
int16_t RecordPing(uint16_t rc, uint16_t exchange, uint16_t sent, uint16_t received, uint32_t data) {
  ++g_ping.calls;
  g_ping.last_rc = rc;
  g_ping.sent = sent;
  g_ping.received = received;
  // With this return value s_ping carries on to the next exchange, which is how the test reaches
  // three calls.
  return 1;
}

TEST_F(CallhubSession, PingSendsThreeEchoMessages) {
  std::string pipe = PipeName("pingsrv");
  Server server(pipe);
  g_ping = PingSeen{};
  EXPECT_EQ(s_ping(pipe.c_str(), nullptr, 3, 100, RecordPing, 7), 0);
  EXPECT_EQ(g_ping.calls, 3);
  EXPECT_EQ(g_ping.last_rc, 0);
  EXPECT_EQ(g_ping.sent, 100);
  EXPECT_EQ(g_ping.received, 100);
  auto log = server.Log();
  ASSERT_EQ(log.size(), 3u);
  for (const LogLine& l : log) {
    EXPECT_EQ(l.kind, "echo");
    EXPECT_EQ(l.call_class, 2);
    ASSERT_EQ(l.message.size(), 100u);
    // A 100-byte message is four zero bytes followed by 96 bytes that each hold 100.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(l.message[k], 0);
    for (int k = 4; k < 100; ++k) EXPECT_EQ(l.message[k], 100) << k;
  }
  // Nobody there: the callback hears of it once, the result is 2.
  g_ping = PingSeen{};
  EXPECT_EQ(s_ping("nobodyhere", nullptr, 3, 100, RecordPing, 7), 2);
  EXPECT_EQ(g_ping.calls, 1);
  EXPECT_NE(g_ping.last_rc, 0);
}

TEST_F(CallhubSession, MaximumSessionsComeFromTheEnvironment) {
  std::string pipe = PipeName("maxsrv");
  Server server(pipe);
  struct Case {
    const char* setting;
    int sessions;
  };
  // "300" and "abc" both end up at 20 sessions, so an excessive number and a text that is no
  // number fall back alike. "3" is taken as it stands.
  for (const Case& c : {Case{"300", 20}, Case{"3", 3}, Case{"abc", 20}}) {
    SCOPED_TRACE(c.setting);
    // The variable must be set before the first login of a pass. The runtime stops with the last
    // logout, so the next pass starts a new one that sees the new setting.
    setenv("QDS_MAX_SESSIONS", c.setting, 1);
    std::vector<int16_t> handles;
    for (int i = 0; i < c.sessions; ++i) {
      int16_t h = 0;
      ASSERT_EQ(s_login(pipe.c_str(), "u", "p", &h), 0) << i;
      handles.push_back(h);
    }
    int16_t extra = 0;
    // Exactly c.sessions logins have succeeded by now, so this one is the first beyond the limit.
    EXPECT_EQ(s_login(pipe.c_str(), "u", "p", &extra), -2013);  // no free transport slot
    // Every handle must be closed here, or the runtime would live on into the next pass with the
    // old limit.
    for (int16_t h : handles) EXPECT_EQ(s_logout(h), 0);
  }
}

TEST_F(CallhubSession, RefusedLoginLeavesNothingBehind) {
  std::string pipe = PipeName("densrv");
  Server server(pipe);
  int16_t session = 0;
  // The four failures differ in where they arise: the server turns the user down, a null password
  // and an empty server name are bad arguments, and the last pipe has nobody behind it.
  EXPECT_EQ(s_login(pipe.c_str(), "denied", "p", &session), -1003);
  EXPECT_EQ(s_login(pipe.c_str(), "u", nullptr, &session), RPC_S_NULLARG);
  EXPECT_EQ(s_login("", "u", "p", &session), RPC_S_NULLARG);
  EXPECT_EQ(s_login("nobodyhere", "u", "p", &session), -2008);
  ASSERT_EQ(s_login(pipe.c_str(), "u", "p", &session), 0);
  // Getting handle 1 shows that none of the failed logins kept a slot.
  EXPECT_EQ(session, 1);
  EXPECT_EQ(s_logout(session), 0);
}

TEST_F(CallhubSession, ShutdownCallResultEightIsSuccess) {
  std::string pipe = PipeName("shutsrv");
  Server server(pipe);
  EXPECT_EQ(s_shutdown(pipe.c_str(), "admin", "pw"), 0);
  // Waiting for the process to end matters for the last check, where a server still shutting down
  // could otherwise answer the second request.
  EXPECT_TRUE(server.WaitExit());
  // This is function 72 of module 0, a different call from function 72 of module 1 that other
  // tests use.
  auto calls = server.Calls(0, 72);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call_class, 2);
  EXPECT_EQ(server.Calls(0, 0).size(), 0u);  // no login call
  EXPECT_EQ(s_shutdown(nullptr, "a", "b"), RPC_S_NULLARG);
  EXPECT_EQ(s_shutdown(pipe.c_str(), "admin", "pw"), -2008);  // nobody there any more
}

TEST_F(CallhubSession, ExtensionModulesAndDictionaryReads) {
  std::string pipe = PipeName("emsrv");
  // The first line answers function 3 of the extension module that gets handle 5 below. The second
  // supplies the block and the name that d_dict returns.
  Server server(pipe, "5 3 0 0 hd:77\n1 31 0 0 b:0102030405 s:tapes\n");
  int16_t session = 0;
  ASSERT_EQ(s_login(pipe.c_str(), "u", "p", &session), 0);
  int16_t handle = 0;
  ASSERT_EQ(rpc_emLoad("vxem", &handle, session), 0);
  EXPECT_EQ(handle, 5);
  int16_t looked = 0;
  EXPECT_EQ(rpc_emGetHandle("missing", &looked, session), -40);
  EXPECT_EQ(looked, 0);
  // The engine can be looked up by name like a loaded module and has handle 1.
  EXPECT_EQ(rpc_emGetHandle("_eqdm", &looked, session), 0);
  EXPECT_EQ(looked, 1);
  // The start value -1 makes sure that the 0 checked below was really written.
  int16_t type = -1;
  EXPECT_EQ(rpc_getRemSysType(rpc_remoteSess(session), &type), 0);
  EXPECT_EQ(type, 0);  // pipe sessions share the client's representation
  EXPECT_EQ(rpc_emAttach(nullptr, &looked, session), RPC_S_NULLARG);

  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(1, &list), 0);
  rpc_PutParms(list, "t", "%hd", 1);
  RpcParmList* reply = nullptr;
  int16_t status = 1;
  ASSERT_EQ(rpc_emPriorityCall(handle, 3, list, &reply, &status, session), 0);
  EXPECT_EQ(status, 0);
  int16_t value = 0;
  ASSERT_EQ(rpc_getParm(reply, &value, nullptr), 0);
  EXPECT_EQ(value, 77);
  rpc_freeParmList(reply);
  // The request stays with the caller of an extension call.
  ASSERT_EQ(rpc_emCall(handle, 3, list, nullptr, &status, session), 0);
  rpc_freeParmList(list);
  auto calls = server.Calls(5, 3);
  ASSERT_EQ(calls.size(), 2u);
  // The priority call went out as class 2 and the plain one as class 1, in the order they were
  // made.
  EXPECT_EQ(calls[0].call_class, 2);
  EXPECT_EQ(calls[1].call_class, 1);
  EXPECT_EQ(rpc_emUnload(handle, session), 0);
  EXPECT_EQ(rpc_emDetach(handle, session), 0);

  unsigned char dest[8] = {};
  char name[48];
  // The buffer is filled with 'x' and has no terminator, so the comparison with "tapes" passes
  // only if d_dict writes the closing NUL itself.
  std::memset(name, 'x', sizeof name);
  uint32_t db = (static_cast<uint32_t>(session) << 16) | 1;
  ASSERT_EQ(d_dict(2, 9, dest, name, db), 0);
  // The scripted block has five bytes, so dest[4] is the last one copied and dest[5] must keep its
  // zero.
  EXPECT_EQ(dest[4], 5);
  EXPECT_EQ(dest[5], 0);
  EXPECT_STREQ(name, "tapes");
  EXPECT_EQ(d_dict(2, 9, nullptr, name, db), RPC_S_NULLARG);
  EXPECT_EQ(s_logout(session), 0);
}

// A session id or module handle is 16 bits: a wider value in its place is
// refused, never copied over the 16-bit variable.
TEST_F(CallhubSession, HandlesOfAnotherTypeAreRefused) {
  std::string pipe = PipeName("widesrv");
  Server server(pipe);
  int16_t session = 0;
  // For this user the server answers with a session id wider than 16 bits, so the login fails
  // although the server accepted it.
  EXPECT_EQ(s_login(pipe.c_str(), "wide", "p", &session), RPC_S_INVALID);
  ASSERT_EQ(s_login(pipe.c_str(), "u", "p", &session), 0);
  EXPECT_EQ(session, 1) << "the refused login left a session behind";
  // The three functions share one signature, so a single loop covers them.
  for (auto call : {rpc_emLoad, rpc_emAttach, rpc_emGetHandle}) {
    int16_t handle = 7;
    EXPECT_EQ(call("wide", &handle, session), RPC_S_TYPEMISMATCH);
    // The handle keeps its start value 7, which shows that a refused answer writes nothing into
    // the caller's variable.
    EXPECT_EQ(handle, 7);
  }
  EXPECT_EQ(s_logout(session), 0);
}

TEST_F(CallhubSession, MalformedRepliesFailTheCallNotTheSession) {
  // A block claimed past the end; a reply with no status; an empty reply list.
  std::string pipe = PipeName("badsrv");
  Server server(pipe,
                "1 40 0 0 raw:03000600060007001000\n"
                "1 41 0 0 raw:01000600ffff\n"
                "1 42 0 0 raw:0000\n");
  int16_t session = 0;
  ASSERT_EQ(s_login(pipe.c_str(), "u", "p", &session), 0);
  for (uint16_t function : {40, 41, 42}) {
    SCOPED_TRACE(function);
    RpcParmList* list = nullptr;
    ASSERT_EQ(newParmList(0, &list), 0);
    RpcParmList* reply = nullptr;
    int16_t status = 0;
    EXPECT_EQ(RemProcCall(1, function, session, 2, list, &reply, &status), RPC_S_INVALID);
    EXPECT_EQ(reply, nullptr);
    // The decoding failure is also kept as the session's call return code, where a caller can ask
    // for it later.
    EXPECT_EQ(ModRetCode(session), RPC_S_INVALID);
  }
  RpcParmList* list = nullptr;
  ASSERT_EQ(newParmList(0, &list), 0);
  int16_t status = 1;
  // No script line covers this call. Its success shows that the three bad replies left the session
  // usable.
  EXPECT_EQ(RemProcCall(0, 50, session, 1, list, nullptr, &status), 0);
  EXPECT_EQ(s_logout(session), 0);
}

TEST(CallhubCall, TransportSessionOutOfRange) {
  // The 4 given here makes session 4 the first number out of range, so the checks below test the
  // boundary itself.
  ASSERT_EQ(rpc_init(0, 0, 0, 4), 0);
  EXPECT_EQ(rpc_callFcn(0, 1, 4, 1, nullptr, nullptr, nullptr), RPC_S_BADTRANSPORT);
  EXPECT_EQ(rpc_sessionInit(4, 1), RPC_S_BADTRANSPORT);
  int16_t type = 0;
  EXPECT_EQ(rpc_getRemSysType(55, &type), RPC_S_BADTRANSPORT);
  // On failure the type is set to -1, so the caller's 0 doesn't survive to look like a valid
  // system type.
  EXPECT_EQ(type, -1);
  // The tests above rely on s_login starting a runtime of its own, so the one started by hand is
  // ended here.
  rpc_term();
}

TEST(CallhubCall, NcpReturnCodesMapToClientStatuses) {
  // The index is the transport's return code: code 9 gives -2013, the status a login gets when no
  // transport slot is free. Codes without a status of their own give -2008.
  const int16_t expected[26] = {0,     -2008, -2008, -2008, -2001, -2015, -2008, -2010, -2009,
                                -2013, -2004, -2002, -2003, -2005, -2006, -2007, -2008, -2008,
                                -2008, -2008, -2008, -2016, -2008, -2008, -2008, -2008};
  for (uint16_t rc = 0; rc < 26; ++rc) EXPECT_EQ(rpc_mapNCPRetCode(rc), expected[rc]) << rc;
  // A code beyond the table gets the same general status as an unassigned one.
  EXPECT_EQ(rpc_mapNCPRetCode(900), -2008);
  EXPECT_EQ(rpc_getUserName(nullptr), 0);
  EXPECT_EQ(rpc_getServerName(), 0);
}

}  // namespace
