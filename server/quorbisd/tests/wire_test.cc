// The server against raw packets: malformed requests get a negative status
// and the session goes on; a client that breaks the packet rules or leaves
// in the middle of a request loses only its own session.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "basekit.h"
#include "callhub.h"
#include "catalog.h"
#include "ncp/request.h"
#include "ncp/test_packet.h"
#include "plat/child_process.h"
#include "plat/test_root.h"
#include "plat/clock.h"
#include "plat/pipe.h"
#include "plat/platform.h"
#include "server_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using quorbis_test::AddUser;
using quorbis_test::ServerProcess;

// A request and a reply share their shape, two leading 16-bit values, so
// the server's codec builds requests and reads replies here.
Bytes Request(std::uint16_t module, std::uint16_t function,
              const std::function<void(RpcParmList*)>& args = {}) {
  RpcParmList* list = nullptr;
  // Module and function are passed to the encoder in the places where a reply carries its result
  // and status.
  rpc_srvNewReply(4, &list);
  if (args) args(list);
  void* out = nullptr;
  std::uint16_t length = 0;
  EXPECT_EQ(rpc_srvEncodeReply(list, static_cast<std::int16_t>(module), static_cast<std::int16_t>(function), 0,
                               0, &out, &length),
            0);
  rpc_freeParmList(list);
  // The bytes are copied because the encoder's buffer is released on the next line.
  Bytes bytes(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + length);
  rm_freeMemory(out, 0);
  return bytes;
}

using ncp_test::Packet;
constexpr std::uint8_t kCallClass = 1;

class RawSession {
 public:
  RawSession() : client_(plat::Platform::Default()) {
    // Hundreds of connections at once may find every waiting place taken
    // for a moment: that is the pipe busy, which a client waits out.
    plat::Status st = plat::kErrPipeBusy;
    plat::Clock::Default().WaitUntil(
        [&] { return (st = client_.Open("\\\\.\\PIPE\\VAULTRIX", &pipe_)) != plat::kErrPipeBusy; }, 10000, 5);
    EXPECT_EQ(st, plat::kSuccess);
  }
  bool Send(const Bytes& packet) { return pipe_.Write(packet.data(), packet.size()) == plat::kSuccess; }
  // Sends a message in one packet and reads the reply; false when the
  // server ended the session.
  bool Exchange(const Bytes& message, Bytes* reply) {
    const auto size = static_cast<std::uint16_t>(message.size());
    Bytes p = Packet(0, kCallClass, size, size, 0);
    p.insert(p.end(), message.begin(), message.end());
    return Send(p) && ReadReply(reply);
  }
  bool ReadReply(Bytes* reply) {
    ncp::Request r;
    if (ncp::ReadRequest(pipe_, &r) != ncp::ReadResult::kRequest) return false;
    *reply = r.data;
    return true;
  }
  // The call result and status of a reply.
  static bool Statuses(const Bytes& reply, std::int16_t* result, std::int16_t* status) {
    RpcParmList* list = nullptr;
    std::uint16_t a = 0, b = 0;
    if (rpc_srvDecodeRequest(reply.data(), static_cast<std::uint16_t>(reply.size()), 0, 0, &list, &a, &b) != 0)
      return false;
    rpc_freeParmList(list);
    *result = static_cast<std::int16_t>(a);
    *status = static_cast<std::int16_t>(b);
    return true;
  }
  // The status of a request's reply, or 9999 when there is none.
  std::int16_t Status(const Bytes& message) {
    Bytes reply;
    std::int16_t result = 0, status = 0;
    if (!Exchange(message, &reply) || !Statuses(reply, &result, &status)) return 9999;
    return result != 0 ? result : status;
  }

 private:
  plat::PipeClient client_;
  plat::Pipe pipe_;
};

class QuorbisWire : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test talks to a server that did not
  // start.
  void SetUp() override {
    AddUser("admin", "mantle");
    ASSERT_TRUE(server_.Start()) << server_.Errors();
  }
  // A fresh session still gets its echo: the server is up.
  void ExpectServing() {
    RawSession fresh;
    Bytes reply;
    ASSERT_TRUE(fresh.Exchange({0, 0, 0, 0, 9, 9}, &reply));
    EXPECT_EQ(reply, (Bytes{0, 0, 0, 0, 9, 9}));
  }
  // gtest builds a new fixture for each test, and the destructor stops the child, so each test
  // gets its own server.
  ServerProcess server_;
};

TEST_F(QuorbisWire, MalformedRequestsGetANegativeStatusAndTheSessionGoesOn) {
  // All cases share this session and their order matters: the logout and engine cases need a
  // session that has not logged in, and the final login proves that it survived the rest.
  RawSession s;
  auto login = [](const char* user, const char* password) {
    return Request(0, 0, [=](RpcParmList* l) { rpc_PutParms(l, "t", "%s %s %s %hd", "VAULTRIX", user, password, 1); });
  };
  struct Case {
    const char* what;
    Bytes message;
    bool negative;
  } const cases[] = {
      {"no list at all", {7, 1, 2}, true},
      {"an empty message", {}, true},
      {"a list without the function number", {1, 0, 11, 0, 5, 0}, true},
      {"login with the wrong types", Request(0, 0, [](RpcParmList* l) { rpc_PutParms(l, "t", "%hd", 5); }), true},
      {"login without its flag", Request(0, 0, [](RpcParmList* l) { rpc_PutParms(l, "t", "%s %s %s", "V", "admin", "mantle"); }), true},
      {"logout before login", Request(0, 1, [](RpcParmList* l) { rpc_PutParms(l, "t", "%hd", 1); }), true},
      {"an unknown module", Request(9, 3), true},
      {"the engine before it is attached", Request(1, 5), true},
      {"an unknown function", Request(0, 200), true},
      {"login after all that", login("admin", "mantle"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int16_t status = s.Status(c.message);
    ASSERT_NE(status, 9999) << "no reply";
    if (c.negative)
      EXPECT_LT(status, 0);
    else
      EXPECT_EQ(status, 0);
  }
  Bytes echo;
  ASSERT_TRUE(s.Exchange({0, 0, 0, 0, 4, 4, 4}, &echo));
  EXPECT_EQ(echo, (Bytes{0, 0, 0, 0, 4, 4, 4}));
}

TEST_F(QuorbisWire, PacketViolationsEndOnlyThatSession) {
  // The last two cases need two packets. With a changing total, 8000 + 2000 bytes would complete
  // the 10000 first announced, so just the second header's 12000 is wrong. With more than the
  // total, the headers agree but 16000 bytes arrive for 10000.
  struct Case {
    const char* what;
    std::vector<Bytes> packets;
  } const cases[] = {
      {"a short packet", {{0, 1, 3}}},
      {"a packet over 8006 bytes", {Packet(0, kCallClass, 9000, 8000, 9000)}},
      {"a count over 8000", {Packet(0, kCallClass, 9000, 8001, 8001)}},
      {"a count past the packet", {Packet(0, kCallClass, 100, 100, 50)}},
      {"a total that changes",
       {Packet(0, kCallClass, 10000, 8000, 8000), Packet(0, kCallClass, 12000, 2000, 2000)}},
      {"more than the total",
       {Packet(0, kCallClass, 10000, 8000, 8000), Packet(0, kCallClass, 10000, 8000, 8000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawSession s;
    // The result of Send is ignored because the server may close the pipe before the last packet
    // is written.
    for (const Bytes& p : c.packets) s.Send(p);
    Bytes reply;
    EXPECT_FALSE(s.ReadReply(&reply)) << "the session went on";
    ExpectServing();
  }
}

TEST_F(QuorbisWire, DisconnectInTheMiddleOfARequest) {
  {
    RawSession s;
    // Announces 20000 bytes and sends 8000, so the server is left waiting for 12000 more when the
    // next packet arrives.
    ASSERT_TRUE(s.Send(Packet(0, kCallClass, 20000, 8000, 8000)));
    ASSERT_TRUE(s.Send(Packet(2, kCallClass, 0, 0, 0)));
    Bytes reply;
    EXPECT_FALSE(s.ReadReply(&reply));
  }
  {
    RawSession s;
    ASSERT_TRUE(s.Send(Packet(0, kCallClass, 20000, 8000, 8000)));
  }  // closed without a word
  // Checked after both ways of leaving, so neither half-finished request may have harmed the
  // server.
  ExpectServing();
}

}  // namespace

namespace {

Bytes Login(const char* user, const char* password) {
  return Request(0, 0, [=](RpcParmList* l) { rpc_PutParms(l, "t", "%s %s %s %hd", "VAULTRIX", user, password, 1); });
}

void AddOrdinaryUser(const std::string& user, const std::string& password) {
  quorbis::Catalog catalog;
  std::string error;
  ASSERT_TRUE(catalog.Open(quorbis_test::Root() + "/db", &error)) << error;
  ASSERT_EQ(catalog.AddUser({user, "staff", false}, password), 0);
}

constexpr std::int16_t kServerBusy = -1022;

// Sessions are the connections that logged in. Beyond MaxSessions a login
// gets "server busy" (-1022) as its status, and ordinary users stop short
// of the places kept for administrators.
TEST(QuorbisWireLimits, LoginsBeyondMaxSessionsAreToldTheServerIsBusy) {
  AddUser("admin", "mantle");
  AddOrdinaryUser("clerk", "pw");
  quorbis_test::SetServerDword("MaxSessions", 2);  // one of them kept for administrators
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  auto first = std::make_unique<RawSession>();
  RawSession second, third, fourth;
  EXPECT_EQ(first->Status(Login("clerk", "pw")), 0);
  EXPECT_EQ(second.Status(Login("clerk", "pw")), kServerBusy) << "an ordinary user took the administrators' place";
  EXPECT_EQ(third.Status(Login("admin", "mantle")), 0);
  EXPECT_EQ(fourth.Status(Login("admin", "mantle")), kServerBusy);
  const Bytes echo = {0, 0, 0, 0, 5, 5};
  Bytes reply;
  EXPECT_TRUE(fourth.Exchange(echo, &reply)) << "a refused login ended the connection";
  first.reset();  // its place is free once its worker has noticed
  bool served = plat::Clock::Default().WaitUntil([&] { return RawSession().Status(Login("admin", "mantle")) == 0; },
                                                 5000, 20);
  EXPECT_TRUE(served);
}

// Connections that have not logged in have bounds of their own, per client
// (this test process) too: one beyond them is told the server is busy.
// One that never logs in, or stops in the middle of a message, is closed
// after its time-out.
TEST(QuorbisWireLimits, ConnectionsThatDoNotLogInAreBoundedAndTimedOut) {
  AddUser("admin", "mantle");
  quorbis_test::SetServerDword("MaxPendingPerClient", 2);
  quorbis_test::SetServerDword("LoginTimeout", 2);
  quorbis_test::SetServerDword("PacketTimeout", 1);
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  RawSession idle, half;
  ASSERT_TRUE(half.Send(Packet(0, kCallClass, 20000, 8000, 8000)));
  {
    RawSession refused;
    EXPECT_EQ(refused.Status(Login("admin", "mantle")), kServerBusy);
  }
  // Both are closed within their time-outs (waited for generously).
  Bytes reply;
  plat::Clock& clock = plat::Clock::Default();
  const std::uint64_t start = clock.MonotonicMs();
  EXPECT_FALSE(half.ReadReply(&reply));
  EXPECT_FALSE(idle.ReadReply(&reply));
  EXPECT_LT(clock.MonotonicMs() - start, 20000u);
  // Their places are free again.
  bool served = clock.WaitUntil([&] { return RawSession().Status(Login("admin", "mantle")) == 0; }, 5000, 20);
  EXPECT_TRUE(served);
}

// 300 connections that send nothing and 20 that send only the first packet
// of a 20,000-byte message: the administrator, from another process, is
// served at once (best of three runs of vxqdb version within a second).
TEST(QuorbisWireLimits, IdleAndHalfSentConnectionsLeaveRoomForTheAdministrator) {
  AddUser("admin", "mantle");
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  std::vector<std::unique_ptr<RawSession>> hostile;
  for (int i = 0; i < 300; ++i) hostile.push_back(std::make_unique<RawSession>());
  for (int i = 0; i < 20; ++i) {
    hostile.push_back(std::make_unique<RawSession>());
    hostile.back()->Send(Packet(0, kCallClass, 20000, 8000, 8000));
  }
  plat::Clock& clock = plat::Clock::Default();
  std::uint64_t best = UINT64_MAX;
  for (int run = 0; run < 3; ++run) {
    plat::ChildOptions options;
    options.output = quorbis_test::Root() + "/vxqdb.out";
    options.error_with_output = true;
    plat::ChildProcess vxqdb;
    const std::uint64_t start = clock.MonotonicMs();
    ASSERT_TRUE(vxqdb.Start({"/bin/sh", "-c", "echo mantle | exec '" + quorbis_test::Bin() + "vxqdb' version"},
                            options));
    ASSERT_TRUE(vxqdb.Wait(60000));
    best = std::min(best, clock.MonotonicMs() - start);
    const std::string out = plat::TestRoot::Read(options.output);
    EXPECT_EQ(vxqdb.exit_code(), 0) << out;
    EXPECT_NE(out.find("Quorbis database server"), std::string::npos) << out;
  }
  EXPECT_LT(best, 1000u);
  RecordProperty("vxqdb_version_ms", static_cast<int>(best));
}

}  // namespace
