// The server's half of the packets: what a client may send, how replies are
// cut, and sessions that end with their connection or with Stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "ncp/listener.h"
#include "ncp/request.h"
#include "ncp/test_packet.h"
#include "plat/byte_order.h"
#include "plat/pipe.h"
#include "plat/test_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using ncp_test::Packet;
// A fixed class for the requests built here; the tests expect it back unchanged in
// Request::call_class.
constexpr std::uint8_t kCallClass = 2;

// A connected pair of pipe ends in a private root.
class PipePair {
 public:
  // One thread plays both ends, so the order matters: the pipe must exist before the client opens
  // it, and the client must have opened it before Accept can return.
  PipePair() : client_(root_.platform()) {
    EXPECT_EQ(server_.Create(root_.platform().root(), "pair", 4), plat::kSuccess);
    EXPECT_EQ(client_.Open("\\\\.\\PIPE\\pair", &client_end), plat::kSuccess);
    EXPECT_EQ(server_.Accept(&server_end), plat::kSuccess);
  }
  // client_ is built from root_, so root_ has to stay declared first; it is then also destroyed
  // last.
  plat::TestRoot root_;
  plat::PipeServer server_;
  plat::PipeClient client_;
  plat::Pipe client_end, server_end;
};

// Each case queues hand-made packets on a fresh pair and makes one ReadRequest call. The request
// ends when the counts add up to the total in the header, so 8000 + 8000 + 4000 completes 20000,
// while a packet that breaks a rule ends it at once as a violation.
TEST(NcpServerRequest, PacketRules) {
  struct Case {
    const char* what;
    std::vector<Bytes> packets;
    ncp::ReadResult result;
    std::size_t data = 0;
  };
  // Packet takes type, class, total, count and the number of bytes that really follow the 6-byte
  // header. The last two differ only where the header is meant to lie, as with a count of 100 over
  // 50 bytes.
  const Case cases[] = {
      {"one packet", {Packet(0, kCallClass, 10, 10, 10)}, ncp::ReadResult::kRequest, 10},
      {"empty message", {Packet(0, kCallClass, 0, 0, 0)}, ncp::ReadResult::kRequest, 0},
      {"three packets",
       {Packet(0, kCallClass, 20000, 8000, 8000), Packet(0, kCallClass, 20000, 8000, 8000),
        Packet(0, kCallClass, 20000, 4000, 4000)},
       ncp::ReadResult::kRequest, 20000},
      {"disconnect", {Packet(2, kCallClass, 0, 0, 0)}, ncp::ReadResult::kDisconnect},
      {"disconnect mid-request", {Packet(0, kCallClass, 20000, 8000, 8000), Packet(2, kCallClass, 0, 0, 0)},
       ncp::ReadResult::kDisconnect},
      {"short packet", {{0, 1, 10}}, ncp::ReadResult::kViolation},
      {"count past packet", {Packet(0, kCallClass, 100, 100, 50)}, ncp::ReadResult::kViolation},
      {"count over 8000", {Packet(0, kCallClass, 9000, 8001, 8001)}, ncp::ReadResult::kViolation},
      {"oversized packet", {Packet(0, kCallClass, 9000, 8000, 9000)}, ncp::ReadResult::kViolation},
      {"total changes", {Packet(0, kCallClass, 10000, 8000, 8000), Packet(0, kCallClass, 12000, 2000, 2000)},
       ncp::ReadResult::kViolation},
      {"more than total", {Packet(0, kCallClass, 10000, 8000, 8000), Packet(0, kCallClass, 10000, 8000, 8000)},
       ncp::ReadResult::kViolation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipePair pair;
    // The packets are written before anything reads them, so a case must fit into what the pipe
    // holds unread.
    for (const Bytes& p : c.packets) ASSERT_EQ(pair.client_end.Write(p.data(), p.size()), plat::kSuccess);
    ncp::Request request;
    EXPECT_EQ(ncp::ReadRequest(pair.server_end, &request), c.result);
    if (c.result == ncp::ReadResult::kRequest) {
      EXPECT_EQ(request.data.size(), c.data);
      EXPECT_EQ(request.call_class, kCallClass);
    }
  }
  PipePair closed;
  // 8006 is the 6-byte header and 8000 data bytes, the first part of 20000. Closing then leaves
  // the request unfinished, which must be told apart from both a violation and a polite
  // disconnect.
  closed.client_end.Write(Packet(0, kCallClass, 20000, 8000, 8000).data(), 8006);
  closed.client_end.Close();
  ncp::Request request;
  EXPECT_EQ(ncp::ReadRequest(closed.server_end, &request), ncp::ReadResult::kClosed);
}

TEST(NcpServerRequest, RepliesTravelInPacketsOfAtMost8000Bytes) {
  PipePair pair;
  Bytes reply(20000);
  // The values repeat after 256 bytes, and 8000 is no multiple of that: the second packet starts
  // with 192, the first with 0, so swapped or repeated packets show up in the comparison.
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(ncp::WriteReply(pair.server_end, reply.data(), reply.size(), 1));
  Bytes got;
  for (std::uint16_t want : {8000, 8000, 4000}) {
    std::uint8_t packet[8006];
    std::size_t done = 0;
    ASSERT_EQ(pair.client_end.Read(packet, sizeof packet, &done), plat::kSuccess);
    // This has to be an ASSERT: the insert below takes its end from done, which must not lie
    // before the header's end.
    ASSERT_EQ(done, 6u + want);
    EXPECT_EQ(packet[1], 1);
    EXPECT_EQ(plat::GetU16(packet + 2), 20000);
    EXPECT_EQ(plat::GetU16(packet + 4), want);
    got.insert(got.end(), packet + 6, packet + done);
  }
  EXPECT_EQ(got, reply);
  // The header's total has 16 bits, so 70000 cannot be announced. The buffer holds only 20000
  // bytes, so the call must refuse before it reads them.
  EXPECT_FALSE(ncp::WriteReply(pair.server_end, reply.data(), 70000, 1));
}

TEST(NcpServerRequest, EchoMessagesAreToldFromRequests) {
  EXPECT_TRUE(ncp::IsEcho({0, 0, 0, 0, 100, 100}));
  EXPECT_TRUE(ncp::IsEcho({0, 0}));
  EXPECT_FALSE(ncp::IsEcho({}));
  EXPECT_FALSE(ncp::IsEcho({2, 0, 0, 0}));    // a native list of two entries
  EXPECT_FALSE(ncp::IsEcho({0, 0, 0, 24}));   // a portable stream of 24 bytes
}

// The handler runs once for each connection and counts itself in ended when its read loop stops,
// whether because the client closed or because of Stop.
TEST(NcpServerListener, ServesManySessionsAndStopEndsThem) {
  plat::TestRoot root;
  ncp::Listener listener;
  ASSERT_EQ(listener.Listen(root.platform().root(), "many"), plat::kSuccess);
  std::atomic<int> ended{0};
  std::thread serving([&] {
    listener.Serve([&](plat::Pipe& pipe) {
      ncp::Request request;
      while (ncp::ReadRequest(pipe, &request) == ncp::ReadResult::kRequest)
        ncp::WriteReply(pipe, request.data.data(), request.data.size(), request.call_class);
      ++ended;
    });
  });
  plat::PipeClient client(root.platform());
  std::vector<plat::Pipe> clients(20);
  for (plat::Pipe& c : clients) {
    ASSERT_EQ(client.Open("\\\\.\\PIPE\\many", &c), plat::kSuccess);
    Bytes p = Packet(0, kCallClass, 3, 3, 3);
    ASSERT_EQ(c.Write(p.data(), p.size()), plat::kSuccess);
    std::uint8_t back[16];
    std::size_t done = 0;
    ASSERT_EQ(c.Read(back, sizeof back, &done), plat::kSuccess);
    // 6 header bytes and the 3 bytes echoed.
    EXPECT_EQ(done, 9u);
  }
  // Waits of up to a minute: the workers are threads a loaded machine may
  // not run for a while.
  for (int i = 0; i < 12000 && listener.active_sessions() < clients.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(listener.active_sessions(), clients.size());
  clients[0].Close();  // a session ends with its connection
  // Waiting here, before Stop, proves that the close alone ended this one session.
  for (int i = 0; i < 12000 && ended < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ended, 1);
  listener.Stop();  // the others end although their clients stay
  // Serve returns only after Stop, so joining earlier would hang. After the join the other 19
  // handlers must have finished, which makes the exact counts below valid without another wait.
  serving.join();
  EXPECT_EQ(ended, 20);
  EXPECT_EQ(listener.active_sessions(), 0u);
}

}  // namespace
