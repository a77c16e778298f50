// The exchange with module host processes: frames and values that are not
// what they should be are refused by either side, never followed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "module_process.h"
#include "module_values.h"
#include "module_wire.h"
#include "plat/clock.h"
#include "server_fixture.h"

namespace {

using namespace quorbis::emwire;

// Feeds well-formed and deliberately broken bytes to each layer of the module exchange and checks
// that the broken ones are refused. The frame tests write into one end of a socket pair and read
// from the other, the payload and value tests decode plain byte vectors, and the last test sends
// frames to a real host process. The pair closes whichever ends are still open, so a test that
// closes one itself must set its entry to -1.
struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  // Writes and reads happen on one thread, which works because a bare header fits in the socket's
  // buffer. An empty vector writes nothing, as the "nothing at all" case needs.
  void Put(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(write(fd[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fd[2] = {-1, -1};
};

// EncodeHeader lays out the header, then bytes 6-7 and 8-11 are overwritten, low byte first, so a
// header can claim what its frame does not have. A length of 10 becomes 0A 00 00 00 with no
// payload behind it.
std::vector<std::uint8_t> Header(std::uint8_t kind, std::uint8_t flags, std::uint16_t reserved, std::uint32_t length) {
  Frame f;
  f.kind = static_cast<FrameKind>(kind);
  f.flags = flags;
  std::vector<std::uint8_t> h(kHeaderSize);
  EncodeHeader(f, h.data());
  h[6] = static_cast<std::uint8_t>(reserved);
  h[7] = static_cast<std::uint8_t>(reserved >> 8);
  for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  return h;
}

TEST(ModuleWire, FramesRoundTripAndBadOnesAreRefused) {
  {
    SocketPair pair;
    Frame out;
    out.kind = FrameKind::kReply;
    out.flags = kFlagNoValues;
    // The two bytes differ, so a swapped byte order would show; the negative status below does the
    // same for a lost sign.
    out.function = 0xBEEF;
    out.status = -1031;
    out.payload = {1, 2, 3};
    ASSERT_EQ(WriteFrame(pair.fd[0], out), IoResult::kOk);
    Frame in;
    ASSERT_EQ(ReadFrame(pair.fd[1], &in), IoResult::kOk);
    EXPECT_EQ(in.kind, out.kind);
    EXPECT_EQ(in.flags, out.flags);
    EXPECT_EQ(in.function, out.function);
    EXPECT_EQ(in.status, out.status);
    EXPECT_EQ(in.payload, out.payload);
  }
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool close_after;
    // The end of the stream before the first byte is an orderly kClosed; after a header that
    // promises 10 more bytes it is kMalformed.
    IoResult result;
  } const cases[] = {
      {"an unknown kind", Header(99, 0, 0, 0), false, IoResult::kMalformed},
      {"kind zero", Header(0, 0, 0, 0), false, IoResult::kMalformed},
      {"an unknown flag", Header(18, 0x80, 0, 0), false, IoResult::kMalformed},
      {"reserved bits", Header(18, 0, 1, 0), false, IoResult::kMalformed},
      {"a payload over the bound", Header(18, 0, 0, kMaxPayload + 1), false, IoResult::kMalformed},
      {"a payload cut short", Header(18, 0, 0, 10), true, IoResult::kMalformed},
      {"nothing at all", {}, true, IoResult::kClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SocketPair pair;
    pair.Put(c.bytes);
    // Where the writing end stays open, the reader must refuse on the header alone, since waiting
    // for a payload would never end. Closing it lets the cut-short cases reach the end of the
    // stream.
    if (c.close_after) {
      close(pair.fd[0]);
      pair.fd[0] = -1;
    }
    Frame in;
    EXPECT_EQ(ReadFrame(pair.fd[1], &in), c.result);
  }
}

TEST(ModuleWire, PayloadReadsStayInside) {
  std::vector<std::uint8_t> good;
  PayloadWriter w(&good);
  quorbis::OpenDatabases dbs = {{1, "vxobject"}, {7, "vxtape"}};
  PutDatabases(dbs, w);
  w.Text(std::string(kMaxText + 10, 'a'));  // cut at the bound
  {
    PayloadReader r(good);
    quorbis::OpenDatabases back;
    std::string text;
    ASSERT_TRUE(TakeDatabases(r, &back));
    EXPECT_EQ(back, dbs);
    ASSERT_TRUE(r.Text(&text));
    EXPECT_EQ(text.size(), kMaxText);
    // Nothing may be left over: the writer must have stored the cut length and not the original
    // one.
    EXPECT_TRUE(r.AtEnd());
  }
  // A list is a count byte, then for each database a two-byte number and a two-byte name length,
  // low byte first, and the name. The second row promises three databases but holds one; the third
  // claims a name of 0x0FFF = 4095 bytes and has one.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } const cases[] = {
      {"empty", {}},
      {"more databases than the bytes", {3, 1, 0, 1, 0, 'x'}},
      {"a name longer than the payload", {1, 1, 0, 0xFF, 0x0F, 'x'}},
      {"a name over the bound", [] {
         std::vector<std::uint8_t> b = {1, 1, 0, 0x01, 0x10};  // 4097
         // All 4097 bytes are really there, so only the bound on names can refuse this one.
         b.resize(b.size() + 4097, 'a');
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PayloadReader r(c.bytes);
    quorbis::OpenDatabases back;
    EXPECT_FALSE(TakeDatabases(r, &back));
    EXPECT_FALSE(r.ok());
    // A failure sticks: later reads must fail too, even if unread bytes remain.
    std::uint16_t v = 0;
    EXPECT_FALSE(r.U16(&v)) << "a failed reader read on";
  }
}

TEST(ModuleWire, ValuesThatAreNoMessageAreRefused) {
  // A message starts with a two-byte count, low byte first, and each value with a two-byte type.
  // The second row claims 65535 values with two bytes left; the text row gives length 3 and "abc",
  // with no closing zero among the three.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } const cases[] = {
      {"empty", {}},
      {"a count the bytes cannot hold", {0xFF, 0xFF, 6, 0}},
      {"an invalid type", {1, 0, 14, 0}},
      {"a short without its value", {1, 0, 6, 0}},
      {"an unterminated text", {1, 0, 15, 0, 3, 0, 'a', 'b', 'c'}},
      {"an end without a start", {1, 0, 13, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeValues(c.bytes.data(), c.bytes.size()), nullptr);
  }
}

// The module host ends (status 1) on an exchange it does not expect, and
// answers a library that does not load with a reason.
TEST(ModuleWire, TheHostRefusesWhatItDoesNotExpect) {
  std::string program = quorbis_test::Bin() + "quorbis-emhost";
  auto frame = [](FrameKind kind, std::vector<std::uint8_t> payload) {
    Frame f;
    f.kind = kind;
    f.payload = std::move(payload);
    return f;
  };
  std::vector<std::uint8_t> missing;
  // The temporary writer appends to `missing` through the pointer, so the bytes outlast it.
  PayloadWriter(&missing).Text("/nonexistent/libnothing.so");
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    // What Kill must report about how the process ended. A library that does not load is an
    // answered request, hence status 0; the broken exchanges end with 1.
    const char* end;
  } const cases[] = {
      {"a call before the load", {frame(FrameKind::kCall, {})}, "exited with status 1"},
      {"a host's own frame", {frame(FrameKind::kReply, {})}, "exited with status 1"},
      {"a load whose text runs past the payload", {frame(FrameKind::kLoad, {0xFF, 0, 'x'})},
       "exited with status 1"},
      {"a load with bytes after the path", {frame(FrameKind::kLoad, {1, 0, 'x', 0})}, "exited with status 1"},
      {"a library that does not load", {frame(FrameKind::kLoad, missing)}, "exited with status 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto process = quorbis::ModuleProcess::Start(program, plat::Clock::Default(), &error);
    ASSERT_TRUE(process) << error;
    for (const Frame& f : c.frames) ASSERT_EQ(process->Send(f, -1), IoResult::kOk);
    Frame answer;
    IoResult r = process->Receive(&answer, -1);
    // Only the library that does not load gets an answer, a kLoaded frame with status 1 and the
    // reason as text. The other cases close without one, so the second Receive brings both paths
    // to the same check.
    if (r == IoResult::kOk) {
      EXPECT_EQ(answer.kind, FrameKind::kLoaded);
      EXPECT_EQ(answer.status, 1);
      PayloadReader in(answer.payload);
      std::string why;
      EXPECT_TRUE(in.Text(&why));
      EXPECT_NE(why.find("libnothing.so"), std::string::npos) << why;
      r = process->Receive(&answer, -1);
    }
    EXPECT_EQ(r, IoResult::kClosed);
    EXPECT_EQ(process->Kill(), c.end);
  }
  std::string error;
  // A program that is not there must fail in Start itself, with a reason, and not later at the
  // first frame.
  EXPECT_FALSE(quorbis::ModuleProcess::Start(program + "-missing", plat::Clock::Default(), &error));
  EXPECT_NE(error.find("cannot be started"), std::string::npos) << error;
}

}  // namespace
