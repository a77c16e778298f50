// Runs the vxnet program on a temporary root and reads the map it wrote.
#include <gtest/gtest.h>

#include <string>

#include "plat/netmap.h"
#include "plat/test_root.h"

namespace {

// Each test gets its own root, runs the vxnet binary on it and compares two views: the text the
// tool prints, and the map read directly through the platform library.
class VxnetTest : public ::testing::Test {
 protected:
  // Runs the tool on this root with `args`, feeding `input`; returns its exit code.
  int Run(const std::string& args, std::string* out = nullptr, const std::string& input = "") {
    return root_.RunTool("vxnet", args, out, input);
  }

  plat::TestRoot root_;
  // Declared after root_ because members are initialized in order and this one takes its registry
  // from root_.
  plat::NetworkMap map_{root_.platform().registry()};
};

TEST_F(VxnetTest, BuildsAndListsTheMap) {
  std::string empty;
  ASSERT_EQ(Run("list", &empty), 0);
  // Matches only at position 0, so the notice must open the output.
  EXPECT_EQ(empty.rfind("The network map is empty", 0), 0u) << empty;
  ASSERT_EQ(Run("provider add 'Other Net'"), 0);
  ASSERT_EQ(Run("domain add SALES"), 0);
  // OFFICE was never added as a domain: adding a machine is enough to bring its domain into the
  // map.
  ASSERT_EQ(Run("machine add OFFICE PRINTSRV 127.0.0.1"), 0);
  ASSERT_EQ(Run("machine add OFFICE ALPHA"), 0);
  ASSERT_EQ(Run("machine add LAB GAMMA 10.0.0.7 --provider 'Other Net'"), 0);
  // After C++ escaping and the quotes, the tool receives \\printsrv\LASER. The lower-case machine
  // name is deliberate, as the queue must still land under PRINTSRV.
  ASSERT_EQ(Run("queue add '\\\\printsrv\\LASER' ipp://127.0.0.1:631/printers/laser"), 0);
  // No target is given, so this queue falls back to a spool directory, here spool/PRINTSRV/FILES
  // under the root.
  ASSERT_EQ(Run("queue add '\\\\PRINTSRV\\FILES'"), 0);

  plat::NetQueue queue;
  ASSERT_TRUE(map_.FindQueue("\\\\PRINTSRV\\LASER", &queue));
  EXPECT_EQ(queue.target, "ipp://127.0.0.1:631/printers/laser");
  plat::NetMachine gamma;
  ASSERT_TRUE(map_.FindMachine("gamma", &gamma));
  EXPECT_EQ(gamma.provider, "Other Net");
  EXPECT_EQ(gamma.address, "10.0.0.7");

  std::string out;
  ASSERT_EQ(Run("list", &out), 0);
  EXPECT_NE(out.find("Microsoft Windows Network\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  SALES\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    PRINTSRV  127.0.0.1\n"), std::string::npos) << out;
  // The indentation is part of the check: provider at the margin, then domain, machine and queue,
  // each two spaces deeper.
  EXPECT_NE(out.find("      \\\\PRINTSRV\\LASER  -> ipp ipp://127.0.0.1:631/printers/laser\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("      \\\\PRINTSRV\\FILES  -> spool " + root_.dir() + "/spool/PRINTSRV/FILES\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("    ALPHA\n"), std::string::npos) << out;

  ASSERT_EQ(Run("resolve '\\\\PRINTSRV\\FILES'", &out), 0);
  EXPECT_EQ(out, "spool " + root_.dir() + "/spool/PRINTSRV/FILES\n");

  ASSERT_EQ(Run("queue remove '\\\\PRINTSRV\\LASER'"), 0);
  EXPECT_FALSE(map_.FindQueue("\\\\PRINTSRV\\LASER", &queue));
  ASSERT_EQ(Run("machine remove OFFICE ALPHA"), 0);
  EXPECT_FALSE(map_.FindMachine("ALPHA", &gamma));
  ASSERT_EQ(Run("provider remove 'Other Net'"), 0);
  // GAMMA was not removed by itself; it has to vanish along with its provider.
  EXPECT_FALSE(map_.FindMachine("GAMMA", &gamma));
  ASSERT_EQ(Run("domain remove SALES"), 0);
  // Compares the whole list, so it shows both that SALES is gone and that OFFICE outlives the
  // removal of one of its machines.
  EXPECT_TRUE(map_.Domains(plat::kDefaultProvider) == std::vector<std::string>{"OFFICE"});
}

TEST_F(VxnetTest, ConnectReadsThePasswordFromStandardInput) {
  ASSERT_EQ(Run("machine add OFFICE PRINTSRV"), 0);
  ASSERT_EQ(Run("queue add '\\\\PRINTSRV\\FILES'"), 0);
  std::string out;
  EXPECT_EQ(Run("connect '\\\\PRINTSRV\\FILES' --user printer", &out, "pw\n"), 0);
  // The full output is compared, which leaves no room for a prompt or an echoed password.
  EXPECT_EQ(out, "connected to \\\\PRINTSRV\\FILES\n");
  // The machine is not in the map, so the command is well formed but fails, giving 1 and not 2.
  EXPECT_EQ(Run("connect '\\\\NOSUCH\\FILES'", &out, "pw\n"), 1);
  EXPECT_EQ(out, "vxnet: cannot connect to \\\\NOSUCH\\FILES: the machine cannot be reached\n");
  EXPECT_EQ(out.find("pw"), std::string::npos);
}

TEST_F(VxnetTest, RefusesBadInput) {
  // PRINTSRV must be in the map so that the queue cases fail for their own reason and not for an
  // unknown machine.
  ASSERT_EQ(Run("machine add OFFICE PRINTSRV"), 0);
  // Code 2 goes with a malformed command, name, option or target; code 1 goes with queue names
  // that are refused and with things the map does not hold.
  struct Case {
    const char* args;
    int code;
    const char* message;
  } cases[] = {
      {"", 2, "vxnet: missing command"},
      {"--help", 0, "usage: vxnet"},
      {"frobnicate", 2, "unknown or incomplete command"},
      {"machine add OFFICE", 2, "unknown or incomplete command"},
      {"machine add OFFICE ..", 2, "invalid domain or machine name"},
      {"domain add a/b", 2, "invalid domain name"},
      {"provider add ..", 2, "invalid provider name"},
      {"list --bogus", 2, "unknown option --bogus"},
      {"list --provider", 2, "--provider needs a value"},
      {"queue add '\\\\PRINTSRV\\Q' relative/dir", 2, "a target is an ipp://"},
      {"queue add '\\\\NOSUCH\\Q'", 1, "no machine NOSUCH in the network map"},
      {"queue add PRINTSRV", 1, "a queue is named"},
      {"queue add '\\\\PRINTSRV\\Q\\deeper'", 1, "a queue is named"},
      {"resolve '\\\\PRINTSRV\\NONE'", 1, "does not resolve"},
      {"machine remove OFFICE NONE", 1, "cannot remove machine NONE of domain OFFICE: not found"},
  };
  for (const Case& c : cases) {
    // Adds the arguments to any failure message, since all cases share the same two checks.
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(Run(c.args, &out), c.code);
    // The message need only occur somewhere in the output, so the table holds just the telling
    // part of each one.
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

}  // namespace
