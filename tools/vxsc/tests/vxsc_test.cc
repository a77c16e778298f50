// vxsc end to end: the real tool against the test service on a private root.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/child_process.h"
#include "plat/eventlog.h"
#include "plat/file.h"
#include "plat/svc.h"
#include "plat/test_root.h"

namespace {

// Runs the built vxsc binary as a child process and judges it by its exit code, standard output
// and standard error. The fixture's Run passes the root's directory to RunVxsc, which hands it to
// the child as VAULTRIX_ROOT. What one run leaves for the next is the files under that root and
// the service processes still alive, so the steps inside a test depend on their order. TearDown
// kills the services still registered, before the root itself goes away.
const std::string kBin = std::string(VAULTRIX_BINARY_DIR) + "/bin/";
const std::string kVxsc = kBin + "vxsc";
const std::string kTestService = kBin + "svc_test_service";

// exit_code starts at -1, so a vxsc that could not be started matches none of the expected codes
// 0, 1 and 2.
struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs vxsc with VAULTRIX_ROOT at `root`; killed after 20 seconds.
Result RunVxsc(const std::string& root, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kVxsc};
  argv.insert(argv.end(), args.begin(), args.end());
  plat::ChildOptions options;
  options.env = {"VAULTRIX_ROOT=" + root};
  // Dropped so that a value set in the shell running the tests cannot reach the child.
  options.unset = {"VAULTRIX_RUNTIME"};
  // The file names are the same for each run, so runs on one root have to follow one another, with
  // the output read before the next begins.
  options.output = root + "/vxsc.out";
  options.error_output = root + "/vxsc.err";
  plat::ChildProcess child;
  if (!child.Start(argv, options)) return {};
  // The limit is shorter than vxsc's own default wait of 30 seconds, so a service stuck in a
  // pending state ends the run here first.
  if (!child.Wait(20000)) child.Stop(0);
  Result r;
  r.exit_code = child.exit_code();
  r.out = plat::TestRoot::Read(options.output);
  r.err = plat::TestRoot::Read(options.error_output);
  return r;
}

class VxscTest : public ::testing::Test {
 protected:
  // Services outlive the vxsc that started them, so they are ended here while root_ still exists.
  // The names come from the registry: a test that deletes a service has to stop it itself.
  void TearDown() override {
    plat::Platform platform(root_.platform().root(), plat::Clock::Default(), root_.events());
    plat::svc::ServiceManager mgr(platform);
    for (const std::string& name : mgr.List()) {
      // The check on pid matters: kill() with 0 would signal the test's own process group. SIGKILL
      // also ends a service that refuses the stop control.
      if (int pid = mgr.ProcessId(name); pid > 0) kill(pid, SIGKILL);
    }
  }
  Result Run(const std::vector<std::string>& args) { return RunVxsc(root_.dir(), args); }

  plat::TestRoot root_;
};

// One service goes through its whole life, and each step needs the state the step before left.
// ASSERT is used where the later steps would mean nothing after a failure.
TEST_F(VxscTest, FullCycle) {
  Result r = Run({"create", "Demo", kTestService, "--display", "Demo Service"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // The name is typed in lower case, yet the output must show the spelling it was registered with.
  r = Run({"query", "demo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("SERVICE_NAME: Demo\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DISPLAY_NAME: Demo Service"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("STATE              : 1  STOPPED"), std::string::npos) << r.out;

  // vxsc passes slowstop=300 on to the service as a start parameter without interpreting it.
  r = Run({"start", "Demo", "slowstop=300"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("4  RUNNING"), std::string::npos) << r.out;

  r = Run({"start", "Demo"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("1056"), std::string::npos) << r.err;

  r = Run({"pause", "Demo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("7  PAUSED"), std::string::npos) << r.out;
  r = Run({"query"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("7  PAUSED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(STOPPABLE, PAUSABLE)"), std::string::npos) << r.out;
  r = Run({"continue", "Demo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("4  RUNNING"), std::string::npos) << r.out;

  r = Run({"stop", "Demo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Both positions are checked against npos before they are compared. npos is the largest size_t,
  // so a missing STOPPED line would otherwise pass the EXPECT_LT.
  std::size_t pending = r.out.find("3  STOP_PENDING");
  std::size_t stopped = r.out.find("1  STOPPED");
  ASSERT_NE(pending, std::string::npos) << r.out;
  ASSERT_NE(stopped, std::string::npos) << r.out;
  EXPECT_LT(pending, stopped);

  r = Run({"stop", "Demo"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("1062: The service has not been started."), std::string::npos) << r.err;

  r = Run({"delete", "Demo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = Run({"query", "Demo"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("1060"), std::string::npos) << r.err;
}

// Exit code 2 means the command line was wrong, 1 that the operation itself failed.
TEST_F(VxscTest, ErrorsAreClearAndNonZero) {
  // The table below needs this service twice: registered, so that creating it again gives 1073,
  // and running, so that its refusal of the stop control gives 1052.
  ASSERT_EQ(Run({"create", "NoStop", kTestService}).exit_code, 0);
  ASSERT_EQ(Run({"start", "NoStop", "nostop"}).exit_code, 0);
  // `message` is looked for as a part of standard error. The timeout of 0 lies just below the
  // accepted minimum of 1.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } cases[] = {
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"stop"}, 2, "missing arguments"},
      {{"stop", "a", "b"}, 2, "unexpected argument"},
      {{"stop", "a", "--timeout", "0"}, 2, "--timeout needs"},
      {{"query", "--bogus"}, 2, "unknown option"},
      {{"create", "x"}, 2, "missing arguments"},
      {{"stop", "nosuch"}, 1,
       "stop nosuch failed: 1060: The specified service does not exist as an installed service."},
      {{"start", "nosuch"}, 1, "1060"},
      {{"create", "NoStop", kTestService}, 1, "1073"},
      {{"create", "bad/name", kTestService}, 1, "123"},
      {{"stop", "NoStop"}, 1, "1052: The requested control is not valid for this service."},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A service that stops during its start: vxsc says why, shows the end of
// its log and fails; query keeps the codes afterwards.
TEST_F(VxscTest, StartThatStopsExplainsItself) {
  ASSERT_EQ(Run({"create", "Refuser", kTestService}).exit_code, 0);
  // "say=lock held" is a single argument, so its space has to survive the way to the service and
  // back through the log.
  Result r = Run({"start", "Refuser", "say=lock held", "failstart"});
  EXPECT_EQ(r.exit_code, 1);
  // Here 1056 is the exit code the service left behind, printed by ExplainFailedStart. In
  // FullCycle the same number comes from a start that was refused.
  EXPECT_NE(r.err.find("start Refuser: the service stopped before it was running: 1056: An "
                       "instance of the service is already running."),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the last lines of its log " + root_.dir() + "/log/Refuser.log:\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  stderr: lock held\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  svc_test_service: another instance is running\n"), std::string::npos)
      << r.err;

  // The value of --arg may itself begin with dashes; vxsc takes the next word as it is.
  ASSERT_EQ(Run({"create", "NoDispatcher", kTestService, "--arg", "--no-dispatcher"}).exit_code, 0);
  r = Run({"start", "NoDispatcher"});
  EXPECT_EQ(r.exit_code, 1);
  // This start fails in ServiceManager::Start rather than while waiting, so the message comes from
  // Fail, and the log tail follows because the code is the request timeout.
  EXPECT_NE(r.err.find("1053"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("is empty"), std::string::npos) << r.err;
  r = Run({"query", "NoDispatcher"});
  EXPECT_NE(r.out.find("WIN32_EXIT_CODE    : 1053  (0x41d)  The service did not respond"),
            std::string::npos)
      << r.out;
}

// The event log as an administrator reads it: the latest events, of one
// source when asked, kept in the root whether or not syslog exists.
TEST_F(VxscTest, EventsShowsTheEventLog) {
  // An empty log is a normal answer with exit code 0, not an error.
  Result r = Run({"events"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("No events in " + root_.dir() + "/log/eventlog.txt."), std::string::npos)
      << r.out;
  // The events are written straight into the directory vxsc reads. The last path is one the test
  // does not create, so the file has to be filled without it.
  plat::SystemEventLog log(root_.dir() + "/log", root_.clock(), root_.dir() + "/no-syslog");
  for (int i = 1; i <= 3; ++i) {
    log.Report("catclient", plat::EventType::kError, 0, 4000 + i, {"catalog event", std::to_string(i)});
    log.Report("quorbisd", plat::EventType::kInformation, 0, 0, {"server line " + std::to_string(i)});
  }
  // The source filter must come before the count. The log ends with catclient 3 and quorbisd 3, so
  // cutting to two events first would leave one line instead of two.
  r = Run({"events", "--source", "CATCLIENT", "-n", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "2000-01-01T00:00:00Z  Error        catclient  (event 4002)  catalog event 2\n"
            "2000-01-01T00:00:00Z  Error        catclient  (event 4003)  catalog event 3\n");
  r = Run({"events"});
  EXPECT_NE(r.out.find("Information  quorbisd  (event 0)  server line 3\n"), std::string::npos)
      << r.out;
  // A count below the minimum, an option without its value and a stray operand. The type spelled
  // out on the first element gives the list its element type.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"events", "-n", "0"}, {"events", "--source"}, {"events", "x"}}) {
    EXPECT_EQ(Run(bad).exit_code, 2);
  }
}

// One command for "is everything all right?": healthy with the service
// running and nothing waiting; a stopped service, an alert waiting for an
// hour and a failed delivery each need attention and are named.
TEST_F(VxscTest, StatusSaysWhatNeedsAttention) {
  const std::string home = root_.dir() + "/drive_c/ALERT";
  ASSERT_EQ(plat::CreateDirectories(home + "/LOG"), plat::kSuccess);
  ASSERT_EQ(Run({"create", "Demo", kTestService}).exit_code, 0);
  ASSERT_EQ(Run({"start", "Demo"}).exit_code, 0);
  Result r = Run({"status"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Demo"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RUNNING"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Alert queue:\n  empty\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Healthy.\n"), std::string::npos) << r.out;
  r = Run({"status", "--json"});
  EXPECT_EQ(r.exit_code, 0);
  // rfind with position 0 can match at the very start only, so this tests for a prefix.
  EXPECT_EQ(r.out.rfind("{\"healthy\":true,", 0), 0u) << r.out;

  ASSERT_EQ(Run({"stop", "Demo"}).exit_code, 0);
  // Two files make one alert: the count expected below is 1. Only the .ACF file is aged, so the 60
  // minutes have to come from its time.
  const std::string marker = root_.Write("drive_c/ALERT/OLD.ACF", "");
  root_.Write("drive_c/ALERT/OLD.DAT", "");
  // utimes takes the access time and then the modification time; both go back 3600 seconds.
  struct timeval hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes(marker.c_str(), hour_ago), 0);
  r = Run({"status"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("Needs attention:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("service \"Demo\" is STOPPED; start it with: vxsc start \"Demo\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("the oldest of 1 queued alert(s) has waited 60 min"), std::string::npos)
      << r.out;
  r = Run({"status", "--json"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("\"alert_queue\":{\"installed\":true,\"count\":1,"), std::string::npos)
      << r.out;

  // These three lines describe one failed delivery, so the count must be 1. The (3) in the log
  // must come back with its meaning added in brackets.
  root_.Write("drive_c/ALERT/LOG/ALERT.LOG",
              "Sending E-Mail.\r\nFailed to Login to Email as ops. (3)\r\n"
              "Please Verify User and Make Sure That MS Mail Is Running.\r\n");
  r = Run({"status"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Delivery failures in the last hour: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the latest: \"Failed to Login to Email as ops. (3)   [3: The mail server "
                       "refused the login"),
            std::string::npos)
      << r.out;
}

TEST_F(VxscTest, EveryCommandHasHelp) {
  // The names repeat those in vxsc's command table; a new command has to be added here to be
  // covered.
  for (const char* command :
       {"create", "delete", "start", "stop", "pause", "continue", "query", "events", "status"}) {
    Result r = Run({command, "--help"});
    EXPECT_EQ(r.exit_code, 0) << command;
    EXPECT_EQ(r.out.rfind(std::string("usage: vxsc ") + command, 0), 0u) << r.out;
  }
  Result r = Run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Commands:"), std::string::npos);
}

}  // namespace
