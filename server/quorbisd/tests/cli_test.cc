// The quorbisd program's own options: help and usage errors, the user
// commands the installation runs, and a second server on a served pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callhub.h"
#include "plat/child_process.h"
#include "plat/test_root.h"
#include "server_fixture.h"

namespace {

using quorbis_test::Bin;
using quorbis_test::Root;
using quorbis_test::ServerProcess;

struct Result {
  int exit_code = -1;
  std::string out;
};

// Runs quorbisd with `args` and `input` (printf text, no %) on its standard input.
Result Quorbisd(const std::string& args, const std::string& input = "") {
  plat::ChildOptions options;
  options.output = Root() + "/cli.out";
  options.error_with_output = true;
  plat::ChildProcess child;
  std::string command = "printf '" + input + "' | '" + Bin() + "quorbisd' " + args;
  if (!child.Start({"/bin/sh", "-c", command}, options)) return {};
  if (!child.Wait(20000)) child.Stop(0);
  return {child.exit_code(), plat::TestRoot::Read(options.output)};
}

TEST(QuorbisCli, OptionsAndUsers) {
  struct Step {
    const char* args;
    const char* input;
    int exit_code;
    const char* says;
  } const steps[] = {
      {"--help", "", 0, "Usage: quorbisd"},
      {"--bogus", "", 2, "unknown or incomplete option"},
      {"--add-user", "", 2, "unknown or incomplete option"},
      {"--add-user ops", "", 1, "empty password"},
      {"--add-user ops", "first\\n", 0, "added"},
      {"--add-user ops", "second\\n", 0, "exists already"},
      {"--deny-login nobody", "", 1, "no user"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args);
    Result r = Quorbisd(s.args, s.input);
    EXPECT_EQ(r.exit_code, s.exit_code) << r.out;
    EXPECT_NE(r.out.find(s.says), std::string::npos) << r.out;
  }
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  auto login = [](const char* password) {
    int16_t session = 0;
    int16_t rc = s_login("VAULTRIX", "ops", password, &session);
    if (rc == 0) s_logout(session);
    return rc;
  };
  EXPECT_EQ(login("first"), 0) << "an existing user's password was replaced";
  EXPECT_EQ(Quorbisd("--set-password ops", "third\\n").exit_code, 0);
  EXPECT_EQ(login("third"), 0);
  EXPECT_EQ(Quorbisd("--deny-login ops").exit_code, 0);
  EXPECT_EQ(login("third"), -1003);
  EXPECT_EQ(Quorbisd("--allow-login ops").exit_code, 0);
  EXPECT_EQ(login("third"), 0);

  // A second server on the same pipe gives up with a clear message.
  Result second = Quorbisd("--foreground");
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_NE(second.out.find("another server serves it"), std::string::npos) << second.out;
}

}  // namespace
