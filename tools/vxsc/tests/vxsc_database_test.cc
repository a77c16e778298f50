// vxsc status with the database engine running as a service: it logs in as
// the catalog client does and tells the server's sessions and free space
// against its minimum.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "plat/child_process.h"
#include "plat/platform.h"
#include "plat/svc.h"
#include "plat/test_root.h"
#include "server_fixture.h"

namespace {

using quorbis_test::Root;

const std::string kBin = std::string(VAULTRIX_BINARY_DIR) + "/bin/";

struct Result {
  int exit_code = -1;
  std::string out;
};

Result RunVxsc(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kBin + "vxsc"};
  argv.insert(argv.end(), args.begin(), args.end());
  plat::ChildOptions options;
  options.output = Root() + "/vxsc.out";
  options.error_with_output = true;
  plat::ChildProcess child;
  if (!child.Start(argv, options)) return {};
  if (!child.Wait(60000)) child.Stop(0);
  return {child.exit_code(), plat::TestRoot::Read(options.output)};
}

class VxscDatabaseStatus : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::svc::ServiceManager manager(plat::Platform::Default());
    if (int pid = manager.ProcessId("vxdbengine"); pid > 0) kill(pid, SIGKILL);
  }
};

TEST_F(VxscDatabaseStatus, SessionsAndFreeSpaceAgainstTheMinimum) {
  quorbis_test::AddUser("admin", "mantle");
  quorbis_test::UseShippedSchemas();
  plat::svc::ServiceManager manager(plat::Platform::Default());
  ASSERT_EQ(manager.Create({"vxdbengine", "Vaultrix Database Engine", kBin + "quorbisd", {}}),
            plat::kSuccess);
  Result r = RunVxsc({"start", "vxdbengine"});
  ASSERT_EQ(r.exit_code, 0) << r.out;

  r = RunVxsc({"status"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("  VAULTRIX: 1 session(s), "), std::string::npos) << r.out;  // its own
  EXPECT_NE(r.out.find("bytes free, minimum none\n"), std::string::npos) << r.out;
  r = RunVxsc({"status", "--json"});
  EXPECT_NE(r.out.find("\"database\":{\"server\":\"VAULTRIX\",\"error\":null,\"sessions\":1,"),
            std::string::npos)
      << r.out;

  // A minimum no disk can meet.
  { std::ofstream(Root() + "/quorbis/quorbis.ini") << "[SERVER]\nMinFreeDiskSpace=999999999999999999\n"; }
  r = RunVxsc({"status"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("bytes free, below its minimum of 999999999999999999"), std::string::npos)
      << r.out;

  // The catalog client's password no longer works: the login's failure is named.
  quorbis_test::AddUser("admin", "other1");
  r = RunVxsc({"status"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("the database server cannot log in to VAULTRIX as admin: "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("(-1002)"), std::string::npos) << r.out;

  // The server's own messages are in the event log, syslog or not.
  ASSERT_EQ(RunVxsc({"stop", "vxdbengine"}).exit_code, 0);
  r = RunVxsc({"events", "--source", "quorbisd"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Information  quorbisd  (event 0)  stopped\n"), std::string::npos) << r.out;
}

}  // namespace
