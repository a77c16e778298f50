/*
 * Exercises the client transport through its public calls against pipe servers run inside the test
 * process, then the reply reader on its own. Each fixture test gets a temporary root with its own
 * pipes and registry, points the transport at it, calls n_init, logs in, sends requests, and
 * compares return codes with what the server recorded. A server accepts on one thread and serves
 * each connection on another, so its records are shared under a mutex. The platform must be chosen
 * before n_init, because the context is built on it, and n_term must come before the platform is
 * given back.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit.h"
#include "ncp_fixture.h"
#include "packet.h"
#include "pipelink.h"
#include "plat/pipe.h"
#include "plat/registry.h"
#include "plat/sysinfo.h"
#include "plat/test_root.h"
#include "transport.h"

namespace {

using ncp_fixture::Reply;

// A server thread on one pipe name: echoes and records every request, or
// answers each connection's first request with a malformed reply.
class Server {
 public:
  // The pipe is created before the constructor returns, so a test may log in at once, even if the
  // accept thread has not run yet.
  Server(const plat::Root& root, const std::string& name, Reply first = Reply::kEcho,
         unsigned instances = plat::kPipeUnlimitedInstances)
      : first_(first) {
    EXPECT_EQ(server_.Create(root, name, instances), plat::kSuccess);
    // Started in the body, not in the initialiser list: the loop uses connections_, fds_ and mu_,
    // which are declared after accept_ and so are built after it.
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  // The order matters. Shutdown makes Accept fail, which ends the accept thread; once that is
  // joined, fds_ and connections_ no longer grow and can be walked without a lock. The sockets are
  // shut down before the connection threads are joined, since a thread blocked reading from a
  // client that is still logged in would otherwise keep join waiting.
  ~Server() {
    server_.Shutdown();
    accept_.join();
    // Wake the connections a client still holds open.
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : connections_) t.join();
  }

  // Returns a copy taken under the lock, so a test can look through it while connection threads go
  // on adding requests.
  std::vector<ncp::Request> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  // The raw first message of the connection after the last request.
  std::vector<std::vector<std::uint8_t>> goodbyes() {
    std::lock_guard<std::mutex> lock(mu_);
    return goodbyes_;
  }

 private:
  // Runs on accept_ until Accept fails, which is how the destructor stops it. Each connection gets
  // its own thread, so several sessions can be open to one server at the same time.
  void AcceptLoop() {
    for (;;) {
      plat::Pipe pipe;
      if (server_.Accept(&pipe) != plat::kSuccess) return;
      // The descriptor is noted before the pipe is moved into the thread's lambda, because
      // afterwards this pipe no longer holds it. The thread owns the pipe; fds_ keeps just the
      // number, for the destructor to shut down.
      fds_.push_back(pipe.fd());
      connections_.emplace_back([this, p = std::move(pipe)]() mutable { ServeOne(p); });
    }
  }

  // Serves one connection to its end. With a malformed first reply the fixture takes over the
  // whole connection and nothing is recorded; otherwise requests are echoed until the client
  // leaves.
  void ServeOne(plat::Pipe& pipe) {
    if (first_ != Reply::kEcho) {
      ncp_fixture::Serve(pipe, first_);
      return;
    }
    for (;;) {
      ncp::Request request;
      if (ncp::ReadRequest(pipe, &request) != ncp::ReadResult::kRequest) {
        std::lock_guard<std::mutex> lock(mu_);
        // Whatever ended the reading is kept: the bytes of the packet that was not a request, or
        // nothing when the pipe just closed. The logout test tells the two apart by this.
        goodbyes_.push_back(request.ending);
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        // Recorded before the echo goes out, so a client that has its reply can count on finding
        // its request in requests(). Recording afterwards would make the tests that look right
        // after a round trip fail now and then.
        requests_.push_back(request);
      }
      if (!ncp_fixture::Echo(pipe, request)) return;
    }
  }

  // Applies to each connection of this server, not just to the first one accepted.
  Reply first_;
  plat::PipeServer server_;
  std::thread accept_;
  std::vector<std::thread> connections_;
  std::vector<int> fds_;
  // Guards requests_ and goodbyes_. The accept thread alone touches connections_ and fds_ until
  // the destructor has joined it.
  std::mutex mu_;
  std::vector<ncp::Request> requests_;
  std::vector<std::vector<std::uint8_t>> goodbyes_;
};

// Bytes that differ from packet to packet: byte 0 is 7, while byte 8000, where a second packet
// starts, is (8000 * 31 + 7) mod 256 = 199. A packet lost, repeated or out of order therefore
// shows in a comparison of the contents.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> v(size);
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return v;
}

// Gives each test its own root and a platform made of that root's files and events with the real
// clock. Tests that must wait out long time-outs switch to the root's own platform, whose clock is
// fake, before they call n_init.
class TransportTest : public ::testing::Test {
 protected:
  // The real clock: a failed reply is drained while its packets keep coming.
  TransportTest() : platform_(root_.platform().root(), plat::Clock::Default(), root_.events()) {}
  void SetUp() override { pipelink::UsePlatform(&platform_); }
  void TearDown() override {
    // The result is ignored: a test that has already called n_term, or never got through n_init,
    // has no context left, and the call just reports that.
    n_term();
    pipelink::UsePlatform(nullptr);
  }

  const plat::Root& root() { return root_.platform().root(); }

  // A round trip; returns the code and the reply.
  uint16_t Trans(uint16_t session, const std::vector<std::uint8_t>& request,
                 std::vector<std::uint8_t>* reply, uint8_t cls = NCP_CLASS_NORMAL) {
    void* buf = nullptr;
    uint16_t len = 0;
    // The size parameter has 16 bits, so requests passed here must not exceed 65535 bytes or the
    // cast would silently shorten them.
    uint16_t rc = n_trans(request.data(), static_cast<uint16_t>(request.size()), &buf, &len,
                          session, cls, 5);
    // Cleared even on failure, so a test that reuses one vector cannot take the previous call's
    // answer for this one's.
    reply->clear();
    if (rc == NCP_RC_SUCCESS) {
      auto* p = static_cast<std::uint8_t*>(buf);
      reply->assign(p, p + len);
      n_freeBuf(buf);
    }
    return rc;
  }

  // Declared before platform_, which is built from this root's parts and must be destroyed before
  // them.
  plat::TestRoot root_;
  plat::Platform platform_;
};

TEST_F(TransportTest, InitialisesOnceInClientModeOnly) {
  uint16_t session = 0;
  uint8_t type = 9;
  // Without a context each of these calls is refused before its session number matters:
  // n_logout(0) gives the invalid operation code here, but the invalid session code once a context
  // exists.
  EXPECT_EQ(n_login("Q", nullptr, &session, 0, 0), NCP_RC_INVALID_OPERATION);
  EXPECT_EQ(n_logout(0), NCP_RC_INVALID_OPERATION);
  EXPECT_EQ(n_getRemoteSysType(0, &type), NCP_RC_INVALID_OPERATION);
  EXPECT_EQ(n_term(), NCP_RC_INVALID_OPERATION);

  // A refused mode must leave no context behind, or the valid n_init two lines further on would be
  // refused as a second one.
  EXPECT_EQ(n_init("", 4, NCP_MODE_SERVER, "", 0, 0), NCP_RC_INVALID_MODE);
  EXPECT_EQ(n_init("", 4, 0, "", 0, 0), NCP_RC_INVALID_MODE);
  ASSERT_EQ(n_init("", 4, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  EXPECT_EQ(n_init("", 4, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_INVALID_OPERATION);
  pipelink::ContextView view;
  ASSERT_TRUE(pipelink::InspectContext(&view));
  EXPECT_EQ(view.send_size, 8006);
  EXPECT_EQ(view.receive_size, 8006);
  EXPECT_EQ(view.max_sessions, 4);
  EXPECT_EQ(n_term(), NCP_RC_SUCCESS);
  EXPECT_FALSE(pipelink::InspectContext(&view));
}

TEST_F(TransportTest, LocalNameWithHostNamesTheNameServer) {
  // The local name is cut at the '@': what follows becomes the name server, with two backslashes
  // put in front, and wins over the separate name server argument. Without an '@' that argument is
  // used as it stands.
  ASSERT_EQ(n_init("client@srvhost", 2, NCP_MODE_CLIENT, "ignored", 0, 0), NCP_RC_SUCCESS);
  pipelink::ContextView view;
  ASSERT_TRUE(pipelink::InspectContext(&view));
  EXPECT_EQ(view.local_name, "client");
  EXPECT_EQ(view.name_server, "\\\\srvhost");
  n_term();
  ASSERT_EQ(n_init("plain", 2, NCP_MODE_CLIENT, "\\\\names", 0, 0), NCP_RC_SUCCESS);
  ASSERT_TRUE(pipelink::InspectContext(&view));
  EXPECT_EQ(view.local_name, "plain");
  EXPECT_EQ(view.name_server, "\\\\names");
}

TEST_F(TransportTest, ServerListComesFromLnname) {
  char* list = reinterpret_cast<char*>(0x1);  // must stay untouched
  uint16_t count = 7;
  ASSERT_EQ(n_init("", 2, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  // With no LNNAME the call still succeeds: the count is set to 0 and the list pointer is not
  // written, so callers must go by the count.
  EXPECT_EQ(n_getServerList(0, &list, &count), NCP_RC_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list, reinterpret_cast<char*>(0x1));
  n_term();

  rm_putLocalEnv("LNNAME=workstation-seventeen");
  ASSERT_EQ(n_init("", 2, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  pipelink::ContextView view;
  ASSERT_TRUE(pipelink::InspectContext(&view));
  EXPECT_EQ(view.lnname, "WORKSTATION-SEVE");  // the first 16 characters
  list = nullptr;
  EXPECT_EQ(n_getServerList(0, &list, &count), NCP_RC_SUCCESS);
  ASSERT_EQ(count, 1);
  // The context keeps 16 characters of the name, but the list entry holds just the first 12 of
  // those.
  EXPECT_STREQ(list, "WORKSTATION-");
  rm_freeMemory(list, 0);
  // A name without '=' takes the setting away, so tests that run later in this process do not pick
  // it up.
  rm_putLocalEnv("LNNAME");
}

TEST_F(TransportTest, SessionNumbersAndSlots) {
  Server server(root(), "slots");
  ASSERT_EQ(n_init("", 2, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  uint16_t a = 99, b = 99, c = 99;
  // Slots are handed out from the lowest number up. The limit of 2 given to n_init makes 0 and 1
  // the valid numbers, and a third login is refused while both are taken.
  ASSERT_EQ(n_login("slots", nullptr, &a, 0, 0), NCP_RC_SUCCESS);
  ASSERT_EQ(n_login("slots", nullptr, &b, 0, 0), NCP_RC_SUCCESS);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(n_login("slots", nullptr, &c, 0, 0), NCP_RC_SESSIONS_EXCEEDED);

  std::vector<std::uint8_t> reply;
  uint8_t type = 9;
  // 2 is the first number past the limit, so it is invalid whether or not a session is open.
  EXPECT_EQ(Trans(2, {1, 2}, &reply), NCP_RC_INVALID_SESSION_ID);
  EXPECT_EQ(n_logout(2), NCP_RC_INVALID_SESSION_ID);
  EXPECT_EQ(n_getRemoteSysType(2, &type), NCP_RC_INVALID_SESSION_ID);
  EXPECT_EQ(n_getRemoteSysType(1, &type), NCP_RC_SUCCESS);
  EXPECT_EQ(type, 0);

  EXPECT_EQ(n_logout(0), NCP_RC_SUCCESS);
  EXPECT_EQ(n_logout(0), NCP_RC_INVALID_SESSION_ID);
  // For a slot in range but closed, n_trans answers differently from n_logout and
  // n_getRemoteSysType: it reports an invalid operation, not an invalid session.
  EXPECT_EQ(Trans(0, {1}, &reply), NCP_RC_INVALID_OPERATION);
  EXPECT_EQ(n_getRemoteSysType(0, &type), NCP_RC_INVALID_SESSION_ID);
  ASSERT_EQ(n_login("slots", nullptr, &c, 0, 0), NCP_RC_SUCCESS);
  EXPECT_EQ(c, 0);  // the freed slot is taken again
}

// Each packet carries a 6-byte header and up to 8000 bytes of data. 20000 bytes split into 8000,
// 8000 and 4000, which travel as 8006, 8006 and 4006. An exact 8000 needs no second packet, and an
// empty request still sends its header alone.
TEST_F(TransportTest, RequestsTravelInPacketsOfAtMost8000Bytes) {
  Server server(root(), "split");
  ASSERT_EQ(n_init("", 1, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  uint16_t s = 0;
  ASSERT_EQ(n_login("split", nullptr, &s, 0, 0), NCP_RC_SUCCESS);
  struct Case {
    std::size_t size;
    uint8_t cls;
    std::vector<std::size_t> packets;  // whole packet sizes, header included
  } cases[] = {
      {0, 1, {6}},
      {1, 2, {7}},
      {8000, 1, {8006}},
      {8001, 1, {8006, 7}},
      {20000, 2, {8006, 8006, 4006}},
      {60000, 1, {8006, 8006, 8006, 8006, 8006, 8006, 8006, 4006}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<std::uint8_t> request = Pattern(c.size), reply;
    ASSERT_EQ(Trans(s, request, &reply, c.cls), NCP_RC_SUCCESS);
    // A reply with a total of zero counts as malformed, so the server answers an empty request
    // with the single byte 'E' instead of an empty echo.
    std::vector<std::uint8_t> expected = c.size ? request : std::vector<std::uint8_t>{'E'};
    EXPECT_EQ(reply, expected);
    ncp::Request seen = server.requests().back();
    EXPECT_EQ(seen.packet_sizes, c.packets);
    EXPECT_EQ(seen.call_class, c.cls);
    EXPECT_EQ(seen.data, request);
  }
}

// n_logout sends a disconnect packet before it closes the pipe, whereas n_term closes the sessions
// still open without a word. One session is ended each way.
TEST_F(TransportTest, LogoutSaysGoodbyeAndTermDoesNot) {
  Server server(root(), "bye");
  ASSERT_EQ(n_init("", 2, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  uint16_t a = 0, b = 0;
  ASSERT_EQ(n_login("bye", nullptr, &a, 0, 0), NCP_RC_SUCCESS);
  ASSERT_EQ(n_login("bye", nullptr, &b, 0, 0), NCP_RC_SUCCESS);
  std::vector<std::uint8_t> reply;
  ASSERT_EQ(Trans(a, {1}, &reply), NCP_RC_SUCCESS);  // both connections accepted by now
  ASSERT_EQ(Trans(b, {1}, &reply), NCP_RC_SUCCESS);
  EXPECT_EQ(n_logout(a), NCP_RC_SUCCESS);
  EXPECT_EQ(n_term(), NCP_RC_SUCCESS);
  // Up to a minute for the server's threads on a loaded machine.
  for (int i = 0; i < 12000 && server.goodbyes().size() < 2; ++i) usleep(5000);
  auto goodbyes = server.goodbyes();
  ASSERT_EQ(goodbyes.size(), 2u);
  // The connections are served by separate threads, so their endings may be recorded in either
  // order; the test counts kinds rather than positions. A disconnect is a bare 6-byte header, a
  // plain close leaves no bytes.
  std::size_t disconnects = 0, closes = 0;
  for (const auto& g : goodbyes) {
    if (g.size() == 6 && g[0] == NCP_PKT_DISCONNECT) ++disconnects;
    if (g.empty()) ++closes;
  }
  EXPECT_EQ(disconnects, 1u);
  EXPECT_EQ(closes, 1u);
}

TEST_F(TransportTest, MessageBuffers) {
  void* buf = nullptr;
  // Buffer sizes run from 1 to 65000, the same upper limit as for a request; both neighbours of
  // that range are refused.
  EXPECT_EQ(n_getBuf(0, &buf), NCP_RC_INVALID_MSG_SIZE);
  EXPECT_EQ(n_getBuf(65001, &buf), NCP_RC_INVALID_MSG_SIZE);
  ASSERT_EQ(n_getBuf(65000, &buf), NCP_RC_SUCCESS);
  std::memset(buf, 0, 65000);
  EXPECT_EQ(n_freeBuf(buf), NCP_RC_SUCCESS);
  EXPECT_EQ(n_freeBuf(nullptr), NCP_RC_SUCCESS);

  // Four spare bytes past the official size are filled with '#', so a write beyond
  // NCP_ADDRESS_SIZE would be noticed.
  char address[NCP_ADDRESS_SIZE + 4];
  std::memset(address, '#', sizeof address);
  EXPECT_EQ(NnmsGetServerAddress("", "a-server-name-of-twenty", address), NCP_RC_SUCCESS);
  // The server name is cut to its first 16 characters and ended with a null.
  EXPECT_STREQ(address, "a-server-name-of");
  EXPECT_EQ(address[NCP_ADDRESS_SIZE], '#');
}

TEST_F(TransportTest, LoginTriesNodeThenLocalThenServerAddress) {
  plat::TestRoot node_root;
  // Both servers use the pipe name "db" but live under different roots, so the server that records
  // a request shows which machine the login reached.
  Server local(root(), "db");
  Server remote(node_root.platform().root(), "db");
  plat::RegKey hosts;
  ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, plat::kPipeHostsKey,
                                                   "", 0, plat::KEY_ALL_ACCESS, &hosts),
            plat::kSuccess);
  ASSERT_EQ(hosts.SetString("NODE2", plat::PipeDirectory(node_root.platform().root())),
            plat::kSuccess);
  // Seven logins below succeed and none is logged out, so the limit of 8 keeps slots from running
  // out before the end.
  ASSERT_EQ(n_init("", 8, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);

  std::vector<std::uint8_t> reply;
  // Sends one byte and sees whose request count went up. This works because a server records a
  // request before it answers, so the count has moved by the time Trans returns.
  auto served_by = [&](uint16_t session) {
    std::size_t before_local = local.requests().size();
    std::size_t before_remote = remote.requests().size();
    EXPECT_EQ(Trans(session, {42}, &reply), NCP_RC_SUCCESS);
    if (remote.requests().size() > before_remote) return std::string("node");
    if (local.requests().size() > before_local) return std::string("local");
    return std::string("none");
  };
  uint16_t s = 0;
  ASSERT_EQ(n_login("db", "NODE2", &s, 0, 0), NCP_RC_SUCCESS);
  EXPECT_EQ(served_by(s), "node");
  ASSERT_EQ(n_login("db", nullptr, &s, 0, 0), NCP_RC_SUCCESS);
  EXPECT_EQ(served_by(s), "local");
  // A node that cannot be reached fails, and the server of this machine
  // never sees a request meant for it: neither an unknown machine nor a
  // mapped one whose server is down.
  plat::TestRoot down_root;
  ASSERT_EQ(hosts.SetString("DOWN", plat::PipeDirectory(down_root.platform().root())), plat::kSuccess);
  for (const char* node : {"FARAWAY", "DOWN"}) {
    SCOPED_TRACE(node);
    // An unlikely session number that must survive: a failed login does not write to its output.
    uint16_t untouched = 77;
    EXPECT_EQ(n_login("db", node, &untouched, 3, 0), NCP_RC_INTERNAL_ERROR);
    EXPECT_EQ(untouched, 77);
    rm_putLocalEnv((std::string("RNNAME=") + node).c_str());
    EXPECT_EQ(n_login("db", nullptr, &untouched, 3, 0), NCP_RC_INTERNAL_ERROR);
    rm_putLocalEnv("RNNAME");
    EXPECT_EQ(untouched, 77);
  }
  EXPECT_EQ(pipelink::LastSystemError(), plat::kErrFileNotFound) << "the mapped machine's pipe is not served";
  // A node that names this machine is this machine's pipe, however it is named.
  ASSERT_EQ(hosts.SetString("SELF", plat::PipeDirectory(root()) + "/"), plat::kSuccess);
  ASSERT_EQ(hosts.SetString("LOOP", "127.0.0.1"), plat::kSuccess);
  // SELF is mapped to this root's own pipe directory with a slash added, so it matches only if
  // directories are not compared letter by letter.
  for (const char* node : {".", "localhost", "SELF", "LOOP"}) {
    SCOPED_TRACE(node);
    ASSERT_EQ(n_login("db", node, &s, 0, 0), NCP_RC_SUCCESS);
    EXPECT_EQ(served_by(s), "local");
  }
  // RNNAME stands in for a node name not given.
  rm_putLocalEnv("RNNAME=node2");
  // The setting is in lower case while the registry entry is NODE2, so the lookup must not depend
  // on case.
  ASSERT_EQ(n_login("db", nullptr, &s, 0, 0), NCP_RC_SUCCESS);
  EXPECT_EQ(served_by(s), "node");
  rm_putLocalEnv("RNNAME");

  // No server anywhere: the last try, on the server name as a machine, fails
  // as unreachable.
  uint16_t before = 77;
  EXPECT_EQ(n_login("nosuch", nullptr, &before, 3, 0), NCP_RC_INTERNAL_ERROR);
  EXPECT_EQ(before, 77);
  EXPECT_EQ(pipelink::LastSystemError(), plat::kErrBadNetPath);
  EXPECT_EQ(n_login("bad/name", nullptr, &before, 0, 0), NCP_RC_INTERNAL_ERROR);
}

// A mapped host may have a second registry value, its name followed by ".SystemType", which
// n_getRemoteSysType reports. A host without one, and this machine itself, report 0.
TEST_F(TransportTest, MappedHostTellsItsSystemType) {
  Server local(root(), "db");
  plat::RegKey hosts;
  ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, plat::kPipeHostsKey,
                                                   "", 0, plat::KEY_ALL_ACCESS, &hosts),
            plat::kSuccess);
  ASSERT_EQ(hosts.SetString("PORTABLE", "localhost"), plat::kSuccess);
  ASSERT_EQ(hosts.SetDword("PORTABLE.SystemType", 1), plat::kSuccess);
  ASSERT_EQ(hosts.SetString("PLAIN", "localhost"), plat::kSuccess);
  ASSERT_EQ(n_init("", 8, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  struct Case {
    const char* node;
    // PLAIN and the unnamed node come after PORTABLE in the same slot, so a type left over from
    // the earlier session would show up as 1 instead of 0.
    std::uint8_t type;
  } const cases[] = {{"PORTABLE", 1}, {"PLAIN", 0}, {nullptr, 0}, {"PORTABLE", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node ? c.node : "this machine");
    uint16_t s = 0;
    ASSERT_EQ(n_login("db", c.node, &s, 0, 0), NCP_RC_SUCCESS);
    std::uint8_t type = 9;
    EXPECT_EQ(n_getRemoteSysType(s, &type), NCP_RC_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(n_logout(s), NCP_RC_SUCCESS);  // the slot is reused by the next case
  }
}

TEST_F(TransportTest, BusyPipeIsWaitedForThenUnavailable) {
  pipelink::UsePlatform(&root_.platform());  // the fake clock: waits cost nothing
  plat::PipeServer server;
  ASSERT_EQ(server.Create(root(), "full", 1), plat::kSuccess);
  plat::PipeClient squatter(root_.platform());
  plat::Pipe held;
  ASSERT_EQ(squatter.Open("\\\\.\\PIPE\\full", &held), plat::kSuccess);  // takes the one place

  plat::RegKey hosts;
  ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, plat::kPipeHostsKey,
                                                   "", 0, plat::KEY_ALL_ACCESS, &hosts),
            plat::kSuccess);
  ASSERT_EQ(hosts.SetString("full", "127.0.0.1"), plat::kSuccess);  // the last try comes here too
  ASSERT_EQ(n_init("", 2, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  std::uint64_t before = root_.clock().MonotonicMs();
  uint16_t s = 0;
  // A busy pipe has a code of its own: the server exists but has no free place. A pipe that is
  // missing or a machine that cannot be reached gives NCP_RC_INTERNAL_ERROR instead.
  EXPECT_EQ(n_login("full", nullptr, &s, 2, 0), NCP_RC_SERVER_UNAVAILABLE);
  EXPECT_EQ(pipelink::LastSystemError(), plat::kErrPipeBusy);
  // 2 attempts on "\\.\PIPE\full" and 3 on "\\full\PIPE\full", each waited for.
  EXPECT_GE(root_.clock().MonotonicMs() - before, 5u * plat::kPipeDefaultWaitMs);

  // Once the server takes the waiting client, the next login gets in.
  plat::Pipe accepted;
  ASSERT_EQ(server.Accept(&accepted), plat::kSuccess);
  EXPECT_EQ(n_login("full", nullptr, &s, 2, 0), NCP_RC_SUCCESS);
}

TEST_F(TransportTest, PipeThatRefusesAccessRejectsTheSession) {
  plat::PipeServer server;
  ASSERT_EQ(server.Create(root(), "locked", 4, 0600), plat::kSuccess);
  // Only the last try's result counts, so the server name leads here too.
  plat::RegKey hosts;
  ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, plat::kPipeHostsKey,
                                                   "", 0, plat::KEY_ALL_ACCESS, &hosts),
            plat::kSuccess);
  ASSERT_EQ(hosts.SetString("locked", "127.0.0.1"), plat::kSuccess);
  chmod(root_.dir().c_str(), 0755);  // the other user may read the settings, not the pipe
  // The login runs in a child process because giving up the user's rights cannot be undone in the
  // test itself. The child reports through its exit status and uses _exit, so it runs no test
  // clean-up that belongs to the parent.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // File modes do not stop root, so root must become another user first. The group goes before
    // the user, since after setuid the process may no longer change its group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    // When not run as root, the child is still the pipe's owner and mode 0600 would let it in, so
    // all permissions are taken off.
    if (geteuid() != 0) chmod(server.path().c_str(), 0);
    uint16_t s = 0;
    if (n_init("", 2, NCP_MODE_CLIENT, "", 0, 0) != 0) _exit(98);
    // An exit status keeps 8 bits, which is enough for the code expected here. 98 and 99 mark a
    // child that failed before it could try the login.
    _exit(n_login("locked", nullptr, &s, 0, 0));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), NCP_RC_SESSION_REJECT);
}

// Each mode has a server and a pipe of its own, yet all share one context with a single slot, so
// every case must log out properly before the next can log in.
TEST_F(TransportTest, MalformedRepliesFailTheTransactionOnly) {
  struct Case {
    const char* mode;
    uint16_t rc;
  } cases[] = {
      {"oversized", NCP_RC_INTERNAL_ERROR},       {"count-past-packet", NCP_RC_INTERNAL_ERROR},
      {"count-over-max", NCP_RC_INTERNAL_ERROR},  {"total-changes", NCP_RC_INTERNAL_ERROR},
      {"more-than-total", NCP_RC_INTERNAL_ERROR}, {"zero-total", NCP_RC_INVALID_MSG_SIZE},
      {"total-over-max", NCP_RC_INVALID_MSG_SIZE}, {"short-packet", NCP_RC_INTERNAL_ERROR},
      {"close-mid-reply", NCP_RC_INTERNAL_ERROR},
  };
  ASSERT_EQ(n_init("", 1, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Reply mode;
    ASSERT_TRUE(ncp_fixture::ParseReply(c.mode, &mode));
    Server server(root(), std::string("bad-") + c.mode, mode);
    uint16_t s = 0;
    ASSERT_EQ(n_login((std::string("bad-") + c.mode).c_str(), nullptr, &s, 0, 0), NCP_RC_SUCCESS);
    // A marker rather than null, to show that a failed call leaves the caller's pointer alone
    // instead of clearing it.
    void* reply = reinterpret_cast<void*>(0x1);
    uint16_t len = 0;
    std::vector<std::uint8_t> request = Pattern(300);
    EXPECT_EQ(n_trans(request.data(), 300, &reply, &len, s, 1, 0), c.rc);
    EXPECT_EQ(reply, reinterpret_cast<void*>(0x1));  // no half reply handed out
    // The session stays open; the rest of the bad reply was drained, so the
    // next answer is the right one (unless the server hung up).
    std::vector<std::uint8_t> echo;
    uint16_t next = Trans(s, request, &echo);
    if (std::string(c.mode) == "close-mid-reply") {
      EXPECT_EQ(next, NCP_RC_INTERNAL_ERROR);
    } else {
      EXPECT_EQ(next, NCP_RC_SUCCESS);
      EXPECT_EQ(echo, request);
    }
    // Logout succeeds even where the server hung up in mid-reply, unlike after a time-out, which
    // marks the session as disconnected.
    EXPECT_EQ(n_logout(s), NCP_RC_SUCCESS);
  }
}

TEST_F(TransportTest, RequestOverTheMessageLimitIsRefusedUnsent) {
  Server server(root(), "limit");
  ASSERT_EQ(n_init("", 1, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  uint16_t s = 0;
  ASSERT_EQ(n_login("limit", nullptr, &s, 0, 0), NCP_RC_SUCCESS);
  std::vector<std::uint8_t> reply;
  EXPECT_EQ(Trans(s, Pattern(65001), &reply), NCP_RC_INVALID_MSG_SIZE);
  EXPECT_EQ(Trans(s, Pattern(65535), &reply), NCP_RC_INVALID_MSG_SIZE);
  // The size is checked before anything is written to the pipe. The count of 1 after the accepted
  // request confirms it: a refused one that had been sent would have been recorded first.
  EXPECT_TRUE(server.requests().empty());
  ASSERT_EQ(Trans(s, Pattern(65000), &reply), NCP_RC_SUCCESS);
  EXPECT_EQ(reply, Pattern(65000));
  EXPECT_EQ(server.requests().size(), 1u);
}

// Values are whole seconds from 1 to 86400, kept as milliseconds: "20" becomes 20000. Anything
// else, such as "0", "86401" or "5s", falls back to the default of 300 seconds for a reply and 30
// for a packet.
TEST_F(TransportTest, TimeOutSettings) {
  struct Case {
    const char* reply;
    const char* packet;
    std::uint32_t reply_ms, packet_ms;
  } cases[] = {
      {nullptr, nullptr, 300000, 30000}, {"20", "5", 20000, 5000},
      {"86400", "1", 86400000, 1000},    {"0", "86401", 300000, 30000},
      {"ten", "5s", 300000, 30000},      {"", "-1", 300000, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply ? c.reply : "unset");
    rm_putLocalEnv(c.reply ? (std::string("QDS_REPLY_TIMEOUT=") + c.reply).c_str() : "QDS_REPLY_TIMEOUT");
    rm_putLocalEnv(c.packet ? (std::string("QDS_PACKET_TIMEOUT=") + c.packet).c_str() : "QDS_PACKET_TIMEOUT");
    // The settings are read by n_init, so each case needs a new context, and the n_term at the end
    // of the loop makes room for the next.
    ASSERT_EQ(n_init("", 1, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
    pipelink::ContextView view;
    ASSERT_TRUE(pipelink::InspectContext(&view));
    EXPECT_EQ(view.reply_timeout_ms, c.reply_ms);
    EXPECT_EQ(view.packet_timeout_ms, c.packet_ms);
    n_term();
  }
  rm_putLocalEnv("QDS_REPLY_TIMEOUT");
  rm_putLocalEnv("QDS_PACKET_TIMEOUT");
}

TEST_F(TransportTest, ReplyThatStopsOrNeverComesEndsTheSessionInTime) {
  pipelink::UsePlatform(&root_.platform());  // the fake clock: the waits cost little
  rm_putLocalEnv("QDS_REPLY_TIMEOUT=20");
  rm_putLocalEnv("QDS_PACKET_TIMEOUT=5");
  ASSERT_EQ(n_init("", 1, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  // The settings can go as soon as n_init has returned, since the context keeps the values it
  // read; removing them here also covers a test that stops early.
  rm_putLocalEnv("QDS_REPLY_TIMEOUT");
  rm_putLocalEnv("QDS_PACKET_TIMEOUT");
  struct Case {
    const char* mode;
    // The reply time-out covers the wait for a first packet and the packet time-out the gap after
    // one. A server that stalls in mid-reply therefore costs 5 seconds, not 20.
    std::uint64_t waited_ms;  // the time-out that applies
  } cases[] = {{"no-reply", 20000}, {"stall-mid-reply", 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Reply mode;
    ASSERT_TRUE(ncp_fixture::ParseReply(c.mode, &mode));
    Server server(root(), c.mode, mode);
    uint16_t s = 0;
    ASSERT_EQ(n_login(c.mode, nullptr, &s, 0, 0), NCP_RC_SUCCESS);
    std::vector<std::uint8_t> reply;
    std::uint64_t before = root_.clock().MonotonicMs();
    EXPECT_EQ(Trans(s, Pattern(300), &reply), NCP_RC_SESSION_DISCONNECTED);
    // At least the time-out that applies, at most both (a slow first
    // packet costs clock time too) and one step of the fake clock.
    std::uint64_t waited = root_.clock().MonotonicMs() - before;
    EXPECT_GE(waited, c.waited_ms);
    EXPECT_LE(waited, 20000u + 5000u + 1000u);
    EXPECT_EQ(pipelink::LastSystemError(), plat::kErrSemTimeout);
    // The session is over: nothing the server sends later can answer the
    // next call, which is told so at once.
    before = root_.clock().MonotonicMs();
    EXPECT_EQ(Trans(s, Pattern(10), &reply), NCP_RC_SESSION_DISCONNECTED);
    EXPECT_EQ(root_.clock().MonotonicMs(), before);
    // The first logout reports that the session was lost but still frees its slot, which the
    // second one finds empty. With a limit of one session, the next case could not log in
    // otherwise.
    EXPECT_EQ(n_logout(s), NCP_RC_SESSION_DISCONNECTED);
    EXPECT_EQ(n_logout(s), NCP_RC_INVALID_SESSION_ID);
  }
}

TEST_F(TransportTest, StrayPacketsNeverAnswerTheNextCall) {
  Server server(root(), "stray", Reply::kStrayAfterError);
  ASSERT_EQ(n_init("", 1, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  uint16_t s = 0;
  ASSERT_EQ(n_login("stray", nullptr, &s, 0, 0), NCP_RC_SUCCESS);
  std::vector<std::uint8_t> reply;
  EXPECT_EQ(Trans(s, Pattern(300), &reply), NCP_RC_INTERNAL_ERROR);
  // At once, while the second stray is still to come.
  for (std::size_t size : {7u, 8000u, 20000u}) {
    SCOPED_TRACE(size);
    // The sizes give a reply smaller than a packet, one that fills a packet exactly and one of
    // three packets, so a stray packet mixed in at any of these would change the length or the
    // bytes.
    ASSERT_EQ(Trans(s, Pattern(size), &reply), NCP_RC_SUCCESS);
    EXPECT_EQ(reply, Pattern(size));
  }
  EXPECT_EQ(n_logout(s), NCP_RC_SUCCESS);
}

TEST(ReplyReaderTest, TracksTheFirstPacketsTotal) {
  auto packet = [](uint16_t total, uint16_t count) {
    // Room for the 6-byte header plus the data; the filler under the header is overwritten by
    // EncodeHeader.
    std::vector<std::uint8_t> p(6 + count, 0xAB);
    pipelink::PacketHeader h;
    h.total = total;
    h.count = count;
    pipelink::EncodeHeader(h, p.data());
    return p;
  };
  pipelink::ReplyReader reader;
  // The first packet is fed twice and stands for the second as well: 8000 + 8000 + 4000 = 20000.
  // The reader must count the bytes against the total and report completion only after the last
  // packet.
  auto p1 = packet(20000, 8000), p3 = packet(20000, 4000);
  EXPECT_EQ(reader.Feed(p1.data(), p1.size(), false), NCP_RC_SUCCESS);
  EXPECT_EQ(reader.Feed(p1.data(), p1.size(), false), NCP_RC_SUCCESS);
  EXPECT_FALSE(reader.complete());
  EXPECT_EQ(reader.Feed(p3.data(), p3.size(), false), NCP_RC_SUCCESS);
  ASSERT_TRUE(reader.complete());
  uint16_t len = 0;
  // Release hands the buffer over to the caller, who frees it with n_freeBuf like any reply from
  // n_trans.
  void* reply = reader.Release(&len);
  EXPECT_EQ(len, 20000);
  n_freeBuf(reply);

  pipelink::PacketHeader decoded;
  // Five bytes are one short of a header, so decoding must refuse them.
  EXPECT_FALSE(pipelink::DecodeHeader(p1.data(), 5, &decoded));
  ASSERT_TRUE(pipelink::DecodeHeader(p1.data(), 6, &decoded));
  EXPECT_EQ(decoded.total, 20000);
  EXPECT_EQ(decoded.count, 8000);
  // The total sits at offset 2 of the header. 20000 is 0x4E20, so the bytes are 0x20 and then
  // 0x4E.
  EXPECT_EQ(p1[2], 20000 & 0xFF);  // little-endian on the wire
  EXPECT_EQ(p1[3], 20000 >> 8);
}

}  // namespace
