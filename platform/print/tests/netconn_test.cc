#include "plat/netconn.h"

#include <gtest/gtest.h>

#include <thread>

#include "plat/netmap.h"
#include "plat/test_root.h"
#include "print_peer.h"

namespace plat {
namespace {

using testing::IppPrinterPeer;

const NetMachine kServer{std::string(kDefaultProvider), "OFFICE", "PRINTSRV", "127.0.0.1"};

NetResource PrintQueue(const std::string& remote) {
  return NetResource{RESOURCETYPE_PRINT, "", remote, ""};
}

TEST(NetConnectionTest, EmptyNetworkMapMeansNoNetwork) {
  TestRoot root;
  EXPECT_EQ(WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\LASER"), "", "", 0),
            kErrNoNetwork);
}

TEST(NetConnectionTest, RefusedRequests) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  ASSERT_EQ(map.SetQueue(kServer, "LASER", ""), kSuccess);
  ASSERT_EQ(map.SetQueue(kServer, "ODD", "not/absolute"), kSuccess);
  struct Case {
    NetResource resource;
    Status status;
  } cases[] = {
      {{RESOURCETYPE_DISK, "", "\\\\PRINTSRV\\LASER", ""}, kErrBadDevType},
      {{RESOURCETYPE_PRINT, "LPT1:", "\\\\PRINTSRV\\LASER", ""}, kErrNotSupported},
      {PrintQueue("PRINTSRV\\LASER"), kErrBadNetName},
      {PrintQueue("\\\\PRINTSRV"), kErrBadNetName},
      {PrintQueue("\\\\NOSUCH\\LASER"), kErrBadNetPath},
      {PrintQueue("\\\\PRINTSRV\\NOSUCH"), kErrBadNetName},
      {PrintQueue("\\\\PRINTSRV\\ODD"), kErrBadNetName},
      {{RESOURCETYPE_PRINT, "", "\\\\PRINTSRV\\LASER", "Other Network"}, kErrBadNetPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource.remote_name);
    EXPECT_EQ(WNetAddConnection2A(root.platform(), c.resource, "pw", "user", 0), c.status);
    NetCredentials credentials;
    EXPECT_FALSE(FindNetConnection(c.resource.remote_name, &credentials));
  }
}

TEST(NetConnectionTest, SpoolQueueConnectsAndCancels) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  ASSERT_EQ(map.SetQueue(kServer, "LASER", ""), kSuccess);
  NetResource any{RESOURCETYPE_ANY, "", "\\\\PRINTSRV\\LASER", std::string(kDefaultProvider)};
  ASSERT_EQ(WNetAddConnection2A(root.platform(), any, "pw", "bob", 0), kSuccess);
  EXPECT_TRUE(IsDirectory(root.dir() + "/spool/PRINTSRV/LASER"));

  NetCredentials credentials;
  ASSERT_TRUE(FindNetConnection("\\\\printsrv\\laser", &credentials));
  EXPECT_EQ(credentials.user, "bob");
  EXPECT_EQ(credentials.password, "pw");

  // Connecting again takes the new credentials; null ones are empty.
  ASSERT_EQ(WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\LASER"), nullptr,
                                nullptr, 0),
            kSuccess);
  ASSERT_TRUE(FindNetConnection("\\\\PRINTSRV\\LASER", &credentials));
  EXPECT_EQ(credentials.user, "");

  EXPECT_EQ(WNetCancelConnectionA("\\\\PRINTSRV\\Laser", true), kSuccess);
  EXPECT_FALSE(FindNetConnection("\\\\PRINTSRV\\LASER", &credentials));
  EXPECT_EQ(WNetCancelConnectionA("\\\\PRINTSRV\\LASER", true), kErrNotConnected);
}

TEST(NetConnectionTest, SpoolDirectoryThatCannotExistIsABadPath) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  std::string file = root.Write("plain-file", "x");
  ASSERT_EQ(map.SetQueue(kServer, "BROKEN", file + "/spool"), kSuccess);
  EXPECT_EQ(WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\BROKEN"), "", "", 0),
            kErrBadNetPath);
}

TEST(NetConnectionTest, IppQueueThatDoesNotAnswerIsABadPath) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  int port = testing::FreePort(SOCK_STREAM);
  ASSERT_EQ(map.SetQueue(kServer, "GONE", "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print"),
            kSuccess);
  EXPECT_EQ(WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\GONE"), "", "", 0),
            kErrBadNetPath);
}

TEST(NetConnectionTest, IppPrinterWithoutAuthenticationAcceptsAnyone) {
  IppPrinterPeer printer;
  if (!printer.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  TestRoot root;
  NetworkMap map(root.platform().registry());
  ASSERT_EQ(map.SetQueue(kServer, "LASER", printer.uri()), kSuccess);
  EXPECT_EQ(WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\LASER"), "pw", "alice",
                                0),
            kSuccess);
  EXPECT_EQ(WNetCancelConnectionA("\\\\PRINTSRV\\LASER", false), kSuccess);
  // A path the printer does not serve is a queue the server lacks.
  ASSERT_EQ(map.SetQueue(kServer, "WRONG",
                         "ipp://127.0.0.1:" + std::to_string(printer.port()) + "/ipp/nothing"),
            kSuccess);
  EXPECT_EQ(WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\WRONG"), "", "", 0),
            kErrBadNetName);
}

// ippeveprinter -A checks HTTP Basic credentials with PAM; a service name
// that has no configuration of its own falls back to "other", which knows
// no such user, so every login is refused.
TEST(NetConnectionTest, IppPrinterRefusingThePassword) {
  IppPrinterPeer printer("vaultrix-test-no-such-service");
  if (!printer.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  TestRoot root;
  NetworkMap map(root.platform().registry());
  ASSERT_EQ(map.SetQueue(kServer, "LOCKED", printer.uri()), kSuccess);
  // PAM makes every refusal wait; ask both ways at once.
  Status with_user = kSuccess, without_user = kSuccess;
  std::thread a([&] {
    with_user = WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\LOCKED"), "wrong",
                                    "vaultrix-nobody", 0);
  });
  std::thread b([&] {
    without_user =
        WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\LOCKED"), "wrong", "", 0);
  });
  a.join();
  b.join();
  EXPECT_EQ(with_user, kErrLogonFailure) << printer.log();
  EXPECT_EQ(without_user, kErrInvalidPassword) << printer.log();
  NetCredentials credentials;
  EXPECT_FALSE(FindNetConnection("\\\\PRINTSRV\\LOCKED", &credentials));
  EXPECT_EQ(printer.log().find("wrong"), std::string::npos);
}

}  // namespace
}  // namespace plat
