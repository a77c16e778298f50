// The transport, as its callers link it, against a server process of its
// own over a real pipe.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipelink.h"
#include "plat/child_process.h"
#include "plat/clock.h"
#include "plat/process_root.h"

namespace {

// The library maps its pipes under VAULTRIX_ROOT: give this process a
// temporary one before anything reads it, without the client's name settings.
const std::string& Root() {
  static const std::string& root = [] () -> const std::string& {
    const std::string& dir = plat::ProcessTestRoot();
    unsetenv("RNNAME");
    unsetenv("LNNAME");
    return dir;
  }();
  return root;
}
const bool kRootReady = !Root().empty();

// Starts ncp_fixture_server on `pipe` and waits until it listens (a minute at
// most: a loaded machine may take seconds to start a process).
class FixtureServer {
 public:
  FixtureServer(const std::string& pipe, const std::string& reply) {
    std::string program = std::string(VAULTRIX_BINARY_DIR) + "/bin/ncp_fixture_server";
    std::string runtime = Root() + "/run";
    plat::ChildOptions options;
    options.output_to_pipe = true;
    if (!child_.Start({program, "--runtime", runtime, "--pipe", pipe, "--reply", reply}, options))
      return;
    ready_ = child_.ReadOutputUntil("\n", 60000).rfind("ready", 0) == 0;
  }
  bool ready() const { return ready_; }

 private:
  plat::ChildProcess child_;
  bool ready_ = false;
};

class FixtureServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(n_init("", 4, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS); }
  void TearDown() override { n_term(); }
};

std::vector<unsigned char> Pattern(std::size_t size) {
  std::vector<unsigned char> v(size);
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<unsigned char>(i ^ (i >> 8));
  return v;
}

TEST_F(FixtureServerTest, SixtyThousandBytesThereAndBack) {
  FixtureServer server("quorbis", "echo");
  ASSERT_TRUE(server.ready());
  uint16_t s = 0;
  ASSERT_EQ(n_login("quorbis", nullptr, &s, 5, 0), NCP_RC_SUCCESS);
  for (std::size_t size : {60000u, 64u, 65000u}) {
    std::vector<unsigned char> request = Pattern(size);
    void* reply = nullptr;
    uint16_t len = 0;
    ASSERT_EQ(n_trans(request.data(), static_cast<uint16_t>(size), &reply, &len, s,
                      NCP_CLASS_PRIORITY, 5),
              NCP_RC_SUCCESS);
    ASSERT_EQ(len, size);
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(reply),
                                         static_cast<unsigned char*>(reply) + len),
              request);
    n_freeBuf(reply);
  }
  EXPECT_EQ(n_logout(s), NCP_RC_SUCCESS);
}

TEST_F(FixtureServerTest, HostileServerDoesNotHurtTheClient) {
  const char* modes[] = {"oversized",       "count-past-packet", "count-over-max",
                         "total-changes",   "more-than-total",   "zero-total",
                         "total-over-max",  "short-packet",      "close-mid-reply"};
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    FixtureServer server(std::string("hostile-") + mode, mode);
    ASSERT_TRUE(server.ready());
    uint16_t s = 0;
    ASSERT_EQ(n_login((std::string("hostile-") + mode).c_str(), nullptr, &s, 5, 0),
              NCP_RC_SUCCESS);
    std::vector<unsigned char> request = Pattern(60000);
    void* reply = nullptr;
    uint16_t len = 0;
    uint16_t rc = n_trans(request.data(), 60000, &reply, &len, s, NCP_CLASS_NORMAL, 5);
    EXPECT_TRUE(rc == NCP_RC_INTERNAL_ERROR || rc == NCP_RC_INVALID_MSG_SIZE) << rc;
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(n_logout(s), NCP_RC_SUCCESS);
  }
}

// Over a real pipe and the real clock, with one-second time-outs: each
// hostile server costs the client its time-out at most, and the next call
// on the session gets its own answer, never what the server sent late.
TEST_F(FixtureServerTest, TimeOutsAndStrayPacketsOverARealPipe) {
  n_term();
  setenv("QDS_REPLY_TIMEOUT", "1", 1);
  setenv("QDS_PACKET_TIMEOUT", "1", 1);
  ASSERT_EQ(n_init("", 4, NCP_MODE_CLIENT, "", 0, 0), NCP_RC_SUCCESS);
  unsetenv("QDS_REPLY_TIMEOUT");
  unsetenv("QDS_PACKET_TIMEOUT");
  plat::Clock& clock = plat::Clock::Default();
  struct Case {
    const char* mode;
    uint16_t rc, next_rc;
  } cases[] = {
      {"no-reply", NCP_RC_SESSION_DISCONNECTED, NCP_RC_SESSION_DISCONNECTED},
      {"stall-mid-reply", NCP_RC_SESSION_DISCONNECTED, NCP_RC_SESSION_DISCONNECTED},
      {"stray-after-error", NCP_RC_INTERNAL_ERROR, NCP_RC_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FixtureServer server(std::string("late-") + c.mode, c.mode);
    ASSERT_TRUE(server.ready());
    uint16_t s = 0;
    ASSERT_EQ(n_login((std::string("late-") + c.mode).c_str(), nullptr, &s, 5, 0), NCP_RC_SUCCESS);
    std::vector<unsigned char> request = Pattern(300);
    void* reply = nullptr;
    uint16_t len = 0;
    std::uint64_t start = clock.MonotonicMs();
    EXPECT_EQ(n_trans(request.data(), 300, &reply, &len, s, NCP_CLASS_NORMAL, 5), c.rc);
    EXPECT_LT(clock.MonotonicMs() - start, 4000u);  // one time-out, and room for a busy machine
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(n_trans(request.data(), 300, &reply, &len, s, NCP_CLASS_NORMAL, 5), c.next_rc);
    if (c.next_rc == NCP_RC_SUCCESS) {
      ASSERT_EQ(len, 300);
      EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(reply),
                                           static_cast<unsigned char*>(reply) + len),
                request);
      n_freeBuf(reply);
      EXPECT_EQ(n_logout(s), NCP_RC_SUCCESS);
    } else {
      EXPECT_EQ(n_logout(s), NCP_RC_SESSION_DISCONNECTED);
    }
  }
}

TEST_F(FixtureServerTest, NoServerAndUnknownMachine) {
  uint16_t s = 0;
  EXPECT_EQ(n_login("absent", nullptr, &s, 1, 0), NCP_RC_INTERNAL_ERROR);
  EXPECT_EQ(n_login("absent", "elsewhere", &s, 1, 0), NCP_RC_INTERNAL_ERROR);
  char text[64];
  uint16_t size = sizeof text;
  n_ncperrinfo(text, &size, -2008);
  EXPECT_STREQ(text, "NCP internal error: 53");  // the bad network path of the last try
}

}  // namespace
