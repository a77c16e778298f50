// quorbisd as the engine service vxdbengine: registered as the installation
// registers it, started, paused and stopped with vxsc, serving in between.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "callhub.h"
#include "plat/backup_daemon_map.h"
#include "plat/child_process.h"
#include "plat/platform.h"
#include "plat/registry.h"
#include "plat/svc.h"
#include "plat/test_root.h"
#include "server_fixture.h"

namespace {

using quorbis_test::AddUser;
using quorbis_test::Bin;
using quorbis_test::Root;

struct ToolRun {
  int exit_code = -1;
  std::string out;
};

// The state the server shows in its status block, 0 when there is none.
std::uint32_t DaemonState() {
  plat::BackupDaemonStatus status;
  plat::ReadBackupDaemonMap(plat::Root::At(Root()), &status);
  return status.state;
}

// Runs a tool of the installation on this process's root.
ToolRun Tool(const std::vector<std::string>& argv) {
  plat::ChildOptions options;
  options.output = Root() + "/tool.out";
  options.error_with_output = true;
  plat::ChildProcess child;
  if (!child.Start(argv, options)) return {};
  if (!child.Wait(30000)) child.Stop(0);
  return {child.exit_code(), plat::TestRoot::Read(options.output)};
}

class QuorbisService : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::svc::ServiceManager manager(plat::Platform::Default());
    if (int pid = manager.ProcessId("vxdbengine"); pid > 0) kill(pid, SIGKILL);
  }
};

int16_t Login() {
  int16_t session = 0;
  int16_t rc = s_login("VAULTRIX", "admin", "mantle", &session);
  if (rc == 0) {
    EXPECT_EQ(s_logout(session), 0);
  }
  return rc;
}

TEST_F(QuorbisService, StartServePauseStop) {
  AddUser("admin", "mantle");
  // An installation from before the server, where the stand-in played the
  // database engine too: the server takes the registration over.
  plat::svc::ServiceManager manager(plat::Platform::Default());
  ASSERT_EQ(manager.Create({"vxdbengine", "Vaultrix Database Engine", Bin() + "vxengine", {}}), plat::kSuccess);
  ToolRun r = Tool({Bin() + "vxengine", "--install"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  plat::svc::ServiceConfig config;
  ASSERT_EQ(manager.Config("vxdbengine", &config), plat::kSuccess);
  EXPECT_EQ(config.image_path, Bin() + "quorbisd");

  r = Tool({Bin() + "vxsc", "start", "vxdbengine"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("RUNNING"), std::string::npos) << r.out;
  EXPECT_EQ(Login(), 0);

  // The start time is recorded as the engine stand-in records it.
  plat::RegKey key;
  std::uint32_t high = 0;
  ASSERT_EQ(plat::Platform::Default().registry().OpenKey(
                plat::Hive::kLocalMachine, "SOFTWARE\\Tamberly\\Vaultrix\\CurrentVersion\\Admin\\DatabaseEngine",
                plat::KEY_READ, &key),
            plat::kSuccess);
  EXPECT_EQ(key.QueryDword("StartTimeH", &high), plat::kSuccess);
  EXPECT_NE(high, 0u);

  r = Tool({Bin() + "vxsc", "pause", "vxdbengine"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Login(), -1003) << "a paused server took a login";
  EXPECT_EQ(DaemonState(), plat::svc::SERVICE_PAUSED);
  r = Tool({Bin() + "vxsc", "continue", "vxdbengine"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Login(), 0);
  EXPECT_EQ(DaemonState(), plat::svc::SERVICE_RUNNING);

  r = Tool({Bin() + "vxsc", "stop", "vxdbengine"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("STOPPED"), std::string::npos) << r.out;
  EXPECT_NE(Login(), 0) << "still serving after the stop";
  EXPECT_EQ(DaemonState(), 0u);
}

}  // namespace
