// The status block the server keeps for the catalog client on this machine.
#include <gtest/gtest.h>

#include "callhub.h"
#include "plat/backup_daemon_map.h"
#include "plat/shared_block.h"
#include "server_fixture.h"

namespace {

using quorbis_test::AddUser;
using quorbis_test::Root;
using quorbis_test::ServerProcess;

plat::BackupDaemonStatus Status() {
  plat::BackupDaemonStatus status;
  EXPECT_TRUE(plat::ReadBackupDaemonMap(plat::Root::At(Root()), &status));
  return status;
}

TEST(QuorbisDaemonMap, CountsSessionsAndCallsUntilTheServerStops) {
  AddUser("admin", "mantle");
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  plat::BackupDaemonStatus start = Status();
  EXPECT_EQ(start.state, 4u);
  EXPECT_EQ(start.sessions, 0u);

  int16_t first = 0;
  ASSERT_EQ(s_login("VAULTRIX", "admin", "mantle", &first), 0);
  plat::BackupDaemonStatus in = Status();
  EXPECT_EQ(in.sessions, 1u);
  const std::uint32_t login_calls = in.calls - start.calls;
  EXPECT_GE(login_calls, 1u);
  ASSERT_EQ(s_logout(first), 0);
  plat::BackupDaemonStatus out = Status();
  EXPECT_EQ(out.sessions, 0u);
  const std::uint32_t logout_calls = out.calls - in.calls;
  EXPECT_GE(logout_calls, 1u);

  // Three at once, then their ends: every call counted, none twice.
  int16_t sessions[3] = {};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(s_login("VAULTRIX", "admin", "mantle", &sessions[i]), 0);
    EXPECT_EQ(Status().sessions, static_cast<std::uint32_t>(i + 1));
  }
  EXPECT_EQ(Status().calls, out.calls + 3 * login_calls);
  EXPECT_EQ(s_login("VAULTRIX", "admin", "wrong", &first), -1002);  // refused: no session
  EXPECT_EQ(Status().sessions, 3u);
  for (int16_t s : sessions) ASSERT_EQ(s_logout(s), 0);
  plat::BackupDaemonStatus after = Status();
  EXPECT_EQ(after.sessions, 0u);
  EXPECT_GE(after.calls, out.calls + 3 * (login_calls + logout_calls) + 1);

  // A reader that has the block mapped sees the server stop; later readers
  // find nothing.
  plat::SharedBlock view;
  ASSERT_EQ(plat::SharedBlock::OpenRead(plat::Root::At(Root()), plat::kBackupDaemonMapName, &view),
            0u);
  server.child().Stop();
  ASSERT_TRUE(server.Ended(10000));
  EXPECT_EQ(view.Load32(plat::kDaemonMapState), 1u);
  EXPECT_EQ(view.Load32(plat::kDaemonMapSessions), 0u);
  plat::BackupDaemonStatus gone;
  EXPECT_FALSE(plat::ReadBackupDaemonMap(plat::Root::At(Root()), &gone));
  EXPECT_EQ(gone.state, 0u);

  // A server killed outright leaves no block that reads as running.
  ASSERT_TRUE(server.Start()) << server.Errors();
  EXPECT_EQ(Status().state, 4u);
  server.child().Stop(0);
  ASSERT_TRUE(server.Ended(10000));
  EXPECT_FALSE(plat::ReadBackupDaemonMap(plat::Root::At(Root()), &gone));
}

}  // namespace
