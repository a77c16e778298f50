/*
 * Connects, looks up and cancels network connections against a network map each test fills itself.
 * A test's TestRoot supplies the platform whose registry holds the map, so WNetAddConnection2A
 * sees the queues set just before. FindNetConnection and WNetCancelConnectionA take no platform:
 * the held connections are shared by the process, so a test that connects also cancels before it
 * ends. Queues are backed by spool directories, by a closed port or by a real ippeveprinter on
 * loopback, and the tests that need that program are skipped without it.
 */
#include "plat/netconn.h"

#include <gtest/gtest.h>

#include <thread>

#include "plat/netmap.h"
#include "plat/test_root.h"
#include "print_peer.h"

namespace plat {
namespace {

using testing::IppPrinterPeer;

// The machine the queues below are registered under; "\\\\PRINTSRV\\LASER" in a request means
// queue LASER of this entry.
const NetMachine kServer{std::string(kDefaultProvider), "OFFICE", "PRINTSRV", "127.0.0.1"};

// Leaves the local name and the provider empty, so a request built here can fail only over its
// remote name or what stands behind it. Rows that test the other fields spell out the whole
// NetResource.
NetResource PrintQueue(const std::string& remote) {
  return NetResource{RESOURCETYPE_PRINT, "", remote, ""};
}

TEST(NetConnectionTest, EmptyNetworkMapMeansNoNetwork) {
  TestRoot root;
  // An empty map gives a result of its own; once the map has entries, an unknown server is
  // kErrBadNetPath instead.
  EXPECT_EQ(WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\LASER"), "", "", 0),
            kErrNoNetwork);
}

TEST(NetConnectionTest, RefusedRequests) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  ASSERT_EQ(map.SetQueue(kServer, "LASER", ""), kSuccess);
  // SetQueue takes a relative target without complaint. It is refused at connect time, where the
  // ODD row expects kErrBadNetName.
  ASSERT_EQ(map.SetQueue(kServer, "ODD", "not/absolute"), kSuccess);
  // Each row spoils one thing: the type, a local device name, the form of the remote name, the
  // server, the queue, the queue's target or the provider. An unknown server or provider is a bad
  // path, while a queue the known server lacks is a bad name.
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
    // A refused request must leave nothing behind. Three rows share the name \\PRINTSRV\LASER, so
    // an entry left by one of them would show up here.
    EXPECT_FALSE(FindNetConnection(c.resource.remote_name, &credentials));
  }
}

TEST(NetConnectionTest, SpoolQueueConnectsAndCancels) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  ASSERT_EQ(map.SetQueue(kServer, "LASER", ""), kSuccess);
  // A queue may also be asked for as RESOURCETYPE_ANY and with its provider named.
  NetResource any{RESOURCETYPE_ANY, "", "\\\\PRINTSRV\\LASER", std::string(kDefaultProvider)};
  ASSERT_EQ(WNetAddConnection2A(root.platform(), any, "pw", "bob", 0), kSuccess);
  // A queue with an empty target gets a directory named after server and queue under the root, and
  // connecting already creates it, before any job is sent.
  EXPECT_TRUE(IsDirectory(root.dir() + "/spool/PRINTSRV/LASER"));

  NetCredentials credentials;
  // The connection was made in capitals and is found in lower case, as names are compared without
  // regard to case.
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
  // Two connects were made but one cancel was enough, so connecting again replaces the entry
  // instead of stacking a second one.
  EXPECT_EQ(WNetCancelConnectionA("\\\\PRINTSRV\\LASER", true), kErrNotConnected);
}

// A log-on to a server's administrative share is checked against one of its
// queues and keeps only the credentials.
TEST(NetConnectionTest, AdministrativeShareOfAServerInTheMap) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  ASSERT_EQ(map.SetQueue(kServer, "LASER", ""), kSuccess);
  ASSERT_EQ(map.SetMachine({std::string(kDefaultProvider), "OFFICE", "EMPTYSRV", ""}), kSuccess);
  // C$ and SYS count as administrative shares when asked for as a disk or as any type. Another
  // drive, or a path below C$, is an ordinary disk request and refused as such, and asking for C$
  // as a printer fails because no queue has that name.
  struct Case {
    NetResource resource;
    Status status;
  } cases[] = {
      {{RESOURCETYPE_DISK, "", "\\\\PRINTSRV\\C$", ""}, kSuccess},
      {{RESOURCETYPE_DISK, "", "\\\\printsrv\\sys", ""}, kSuccess},
      {{RESOURCETYPE_ANY, "", "\\\\PRINTSRV\\C$", ""}, kSuccess},
      {{RESOURCETYPE_DISK, "", "\\\\EMPTYSRV\\C$", ""}, kErrDevNotExist},  // no queue to ask
      {{RESOURCETYPE_DISK, "", "\\\\NOSUCH\\C$", ""}, kErrBadNetPath},
      {{RESOURCETYPE_DISK, "", "\\\\PRINTSRV\\C$\\WINNT", ""}, kErrBadDevType},  // no files
      {{RESOURCETYPE_DISK, "", "\\\\PRINTSRV\\D$", ""}, kErrBadDevType},
      {{RESOURCETYPE_PRINT, "", "\\\\PRINTSRV\\C$", ""}, kErrBadNetName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource.remote_name);
    EXPECT_EQ(WNetAddConnection2A(root.platform(), c.resource, "pw", "bob", 0), c.status);
    NetCredentials credentials;
    // Checks both directions: a successful log-on is held under the share's own name, a failed one
    // is not held at all.
    EXPECT_EQ(FindNetConnection(c.resource.remote_name, &credentials), c.status == kSuccess);
    if (c.status == kSuccess) {
      EXPECT_EQ(credentials.user, "bob");
      // Needed between rows: the last one expects no connection under \\PRINTSRV\C$, and would
      // find the one from the first row if it were still held.
      EXPECT_EQ(WNetCancelConnectionA(c.resource.remote_name, true), kSuccess);
    }
  }
}

// One user per server for a log-on to it; queues keep their own users, as
// the service prints to several queues of a server as different users.
TEST(NetConnectionTest, LogOnToAServerHeldUnderAnotherUser) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  ASSERT_EQ(map.SetQueue(kServer, "LASER", ""), kSuccess);
  ASSERT_EQ(map.SetQueue(kServer, "COLOR", ""), kSuccess);
  const NetResource admin{RESOURCETYPE_DISK, "", "\\\\PRINTSRV\\C$", ""};
  ASSERT_EQ(WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\LASER"), "pw", "bob", 0),
            kSuccess);
  EXPECT_EQ(WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\COLOR"), "pw", "carol", 0),
            kSuccess);
  // Bob and carol may hold two queues side by side, but either of them blocks a log-on to the
  // server as alice. Both are cancelled before she tries again.
  EXPECT_EQ(WNetAddConnection2A(root.platform(), admin, "pw", "alice", 0), kErrSessionCredentialConflict);
  EXPECT_EQ(WNetCancelConnectionA("\\\\PRINTSRV\\LASER", true), kSuccess);
  EXPECT_EQ(WNetCancelConnectionA("\\\\PRINTSRV\\COLOR", true), kSuccess);

  ASSERT_EQ(WNetAddConnection2A(root.platform(), admin, "pw", "alice", 0), kSuccess);
  // Now alice holds the server through C$. Another user is refused for that share, for SYS and
  // even for a queue, so the conflict is judged by server and not by share.
  struct Case {
    NetResource resource;
    const char* user;
    Status status;
  } cases[] = {
      {admin, "bob", kErrSessionCredentialConflict},
      {{RESOURCETYPE_DISK, "", "\\\\PRINTSRV\\SYS", ""}, "bob", kErrSessionCredentialConflict},
      {PrintQueue("\\\\PRINTSRV\\LASER"), "bob", kErrSessionCredentialConflict},
      {PrintQueue("\\\\printsrv\\LASER"), "ALICE", kSuccess},  // names ignore case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource.remote_name + " " + c.user);
    EXPECT_EQ(WNetAddConnection2A(root.platform(), c.resource, "pw", c.user, 0), c.status);
  }
  NetCredentials credentials;
  // Still "alice" in lower case: neither the refused attempts nor the queue connection made as
  // "ALICE" changed the entry for the share.
  ASSERT_TRUE(FindNetConnection(admin.remote_name, &credentials));
  EXPECT_EQ(credentials.user, "alice");
  EXPECT_EQ(WNetCancelConnectionA("\\\\PRINTSRV\\LASER", true), kSuccess);
  EXPECT_EQ(WNetCancelConnectionA(admin.remote_name, true), kSuccess);
  // With alice's queue and share connections both cancelled, the server is free for another user.
  EXPECT_EQ(WNetAddConnection2A(root.platform(), admin, "pw", "bob", 0), kSuccess);
  EXPECT_EQ(WNetCancelConnectionA(admin.remote_name, true), kSuccess);
}

TEST(NetConnectionTest, SpoolDirectoryThatCannotExistIsABadPath) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  // A regular file stands where a parent directory is needed, so creating the spool directory
  // fails even for a user whom permissions would not stop.
  std::string file = root.Write("plain-file", "x");
  ASSERT_EQ(map.SetQueue(kServer, "BROKEN", file + "/spool"), kSuccess);
  EXPECT_EQ(WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\BROKEN"), "", "", 0),
            kErrBadNetPath);
}

TEST(NetConnectionTest, IppQueueThatDoesNotAnswerIsABadPath) {
  TestRoot root;
  NetworkMap map(root.platform().registry());
  // Must live until the connection attempt is over, since its destructor gives the port back.
  testing::ClosedPort gone;
  ASSERT_EQ(map.SetQueue(kServer, "GONE", gone.uri()), kSuccess);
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
  // The printer answered, so this is a bad name and not the bad path that a closed port gives.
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
  // This is the only queue in the map, so the log-on to C$ below has to be checked against it.
  ASSERT_EQ(map.SetQueue(kServer, "LOCKED", printer.uri()), kSuccess);
  // PAM makes every refusal wait; ask all ways at once. A log-on to the
  // server is checked against the queue.
  Status with_user = kSuccess, without_user = kSuccess, server = kSuccess;
  // Each thread writes a status variable of its own, and these are read only after the joins, so
  // they need no lock.
  std::thread c([&] {
    server = WNetAddConnection2A(root.platform(), {RESOURCETYPE_DISK, "", "\\\\PRINTSRV\\C$", ""},
                                 "wrong", "vaultrix-nobody", 0);
  });
  std::thread a([&] {
    with_user = WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\LOCKED"), "wrong",
                                    "vaultrix-nobody", 0);
  });
  std::thread b([&] {
    without_user =
        WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\LOCKED"), "wrong", "", 0);
  });
  // A user without a password is refused at once, before PAM is asked.
  EXPECT_EQ(WNetAddConnection2A(root.platform(), PrintQueue("\\\\PRINTSRV\\LOCKED"), "", "vaultrix-nobody", 0),
            kErrInvalidPassword)
      << printer.log();
  // The check above is an EXPECT because an ASSERT would return before these joins, and destroying
  // a joinable std::thread ends the program.
  a.join();
  b.join();
  c.join();
  NetCredentials credentials;
  EXPECT_EQ(with_user, kErrLogonFailure) << printer.log();
  EXPECT_EQ(server, kErrLogonFailure) << printer.log();
  EXPECT_FALSE(FindNetConnection("\\\\PRINTSRV\\C$", &credentials));
  // A password without a user gives kErrInvalidPassword, while a named user with a wrong password
  // gives kErrLogonFailure.
  EXPECT_EQ(without_user, kErrInvalidPassword) << printer.log();
  EXPECT_FALSE(FindNetConnection("\\\\PRINTSRV\\LOCKED", &credentials));
  // The password sent was "wrong"; it must not appear in the printer's log.
  EXPECT_EQ(printer.log().find("wrong"), std::string::npos);
}

}  // namespace
}  // namespace plat
