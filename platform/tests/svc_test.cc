#include "plat/svc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "../src/svc_wire.h"
#include "../src/unix_socket.h"
#include "plat/test_root.h"

namespace plat::svc {
namespace {

const std::string kTestService = std::string(VAULTRIX_BINARY_DIR) + "/bin/svc_test_service";

// True once `pid` has ended. A detached service is reaped by init, which may
// take its time, so a zombie counts as gone.
bool Gone(int pid) {
  // Signal 0 delivers nothing; it only asks whether the process can be signalled.
  if (kill(pid, 0) != 0) return true;
  std::string stat = TestRoot::Read("/proc/" + std::to_string(pid) + "/stat");
  // The command name in the stat line stands in parentheses and may itself contain spaces or a
  // closing parenthesis, so the search runs from the end. In "42 (a) b) Z 1" the last parenthesis
  // is the one after b, and the state letter is two characters further on. Text without a
  // parenthesis counts as gone.
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Bounded at 5000 ms, so a process that never ends cannot hang the run.
bool WaitGone(int pid) {
  return Clock::Default().WaitUntil([&] { return Gone(pid); }, 5000, 5);
}

// ---- wire codecs ----

TEST(SvcWireTest, RoundTrips) {
  wire::Request req{wire::kOpControl, 130};
  std::string bytes = wire::EncodeRequest(req);
  EXPECT_EQ(bytes.size(), wire::kRequestSize);
  wire::Request got;
  ASSERT_TRUE(wire::DecodeRequest(bytes, &got));
  EXPECT_EQ(got.op, wire::kOpControl);
  EXPECT_EQ(got.control, 130u);

  wire::Reply reply;
  reply.result = 1052;
  // The compared fields carry different values, so a decoder that read one in place of another
  // would fail.
  reply.pid = 4242;
  reply.status.current_state = SERVICE_PAUSED;
  reply.status.controls_accepted = 3;
  reply.status.wait_hint = 3000;
  bytes = wire::EncodeReply(reply);
  EXPECT_EQ(bytes.size(), wire::kReplySize);
  EXPECT_EQ(bytes.substr(0, 4), "VXSC");  // little-endian magic
  wire::Reply back;
  ASSERT_TRUE(wire::DecodeReply(bytes, &back));
  EXPECT_EQ(back.result, 1052u);
  EXPECT_EQ(back.pid, 4242u);
  EXPECT_EQ(back.status.current_state, SERVICE_PAUSED);
  EXPECT_EQ(back.status.wait_hint, 3000u);

  // The empty parameter and the one with a space must both survive. A format that dropped empty
  // strings or split at spaces would give back a different list.
  wire::StartBlock block{"Tamberly Alert Notification Server", "/run/x.sock", {"DEBUG", "", "a b"}};
  ASSERT_EQ(wire::EncodeStartBlock(block, &bytes), kSuccess);
  wire::StartBlock b2;
  ASSERT_TRUE(wire::DecodeStartBlock(bytes, &b2));
  EXPECT_EQ(b2.service_name, block.service_name);
  EXPECT_EQ(b2.socket_path, block.socket_path);
  EXPECT_EQ(b2.parameters, block.parameters);
}

TEST(SvcWireTest, RejectsMalformedMessages) {
  std::string request = wire::EncodeRequest({wire::kOpQuery, 0});
  std::string bad_magic = request;
  bad_magic[0] = 'X';
  // The size and magic of this message are right, so only the check of the operation code can
  // refuse it.
  std::string bad_op = wire::EncodeRequest({7, 0});
  wire::Request r;
  // The length has to match exactly: one byte too many is refused just like a truncated or empty
  // message.
  for (const std::string& bytes : {std::string(), request.substr(0, 15), request + "x", bad_magic,
                                   bad_op}) {
    EXPECT_FALSE(wire::DecodeRequest(bytes, &r)) << bytes.size();
  }
  wire::Reply reply;
  std::string good_reply = wire::EncodeReply({});
  EXPECT_FALSE(wire::DecodeReply(good_reply.substr(0, 43), &reply));
  EXPECT_FALSE(wire::DecodeReply(good_reply + "x", &reply));

  std::string block;
  ASSERT_EQ(wire::EncodeStartBlock({"svc", "/p", {"one"}}, &block), kSuccess);
  std::string huge_count = block;
  // The block holds one parameter, so its little-endian count goes from 1 to 65535. The decoder
  // has to notice that the data cannot hold that many.
  huge_count[8] = '\xFF';  // parameter count far beyond the data
  huge_count[9] = '\xFF';
  std::string long_text = block;
  // The name "svc" has length 3; with its low byte set to 0xF0 the length reads 240, more than the
  // whole block contains.
  long_text[12] = '\xF0';  // the name's length runs past the end
  wire::StartBlock out;
  for (const std::string& bytes : {block.substr(0, block.size() - 1), block + "x", huge_count,
                                   long_text, block.substr(0, 11)}) {
    EXPECT_FALSE(wire::DecodeStartBlock(bytes, &out)) << bytes.size();
  }
  // One over the limit. The encoder refuses what it cannot carry instead of cutting it short, and
  // the single 70000-character parameter below shows that length is limited as well as count.
  std::vector<std::string> too_many(wire::kMaxParameters + 1, "p");
  EXPECT_EQ(wire::EncodeStartBlock({"svc", "/p", too_many}, &block), kErrInvalidParameter);
  EXPECT_EQ(wire::EncodeStartBlock({"svc", "/p", {std::string(70000, 'x')}}, &block),
            kErrInvalidParameter);
}

TEST(SvcWireTest, FileStemIsCaseInsensitiveAndContained) {
  EXPECT_EQ(wire::FileStem("VxDbEngine"), "vxdbengine");
  EXPECT_EQ(wire::FileStem("Tamberly Alert"), "tamberly%20alert");
  // Special bytes become a percent sign and two lowercase hex digits: '.' is 0x2e and '/' is 0x2f.
  // The result has no separator left, so a service name cannot lead out of the directory its files
  // live in.
  EXPECT_EQ(wire::FileStem("../x"), "%2e%2e%2fx");
  // The two names differ only in their 200th character. Plain cutting would give them the same
  // stem and so the same socket, which is why a shortened stem must still depend on the whole
  // name. Case is ignored here too, as the last check shows.
  std::string long_a = wire::FileStem(std::string(200, 'a'));
  std::string long_b = wire::FileStem(std::string(199, 'a') + "b");
  EXPECT_EQ(long_a.size(), wire::kMaxStem);
  EXPECT_NE(long_a, long_b);
  EXPECT_EQ(long_a, wire::FileStem(std::string(200, 'A')));
}

// ---- the manager against the real test service ----

class SvcTest : public ::testing::Test {
 protected:
  // Real time: these tests talk to real processes.
  SvcTest() : platform_(root_.platform().root(), Clock::Default(), root_.events()), mgr_(platform_) {}

  // A fatal failure in SetUp keeps the test body from running, so a missing test service is
  // reported once by its path and not as a string of failed starts.
  void SetUp() override { ASSERT_EQ(access(kTestService.c_str(), X_OK), 0) << kTestService; }

  void TearDown() override {
    // Ends the test services this case left running, by their process ids.
    for (const std::string& name : mgr_.List()) {
      int pid = mgr_.ProcessId(name);
      if (pid > 0) {
        // A stop control would not do here, since a case may leave behind a service that refuses
        // to stop or takes long over it. The wait lets the process end before root_ and its
        // directory are destroyed, which happens after TearDown.
        kill(pid, SIGKILL);
        WaitGone(pid);
      }
    }
  }

  void Register(const std::string& name, std::vector<std::string> args = {},
                const std::string& program = kTestService) {
    ServiceConfig config;
    config.name = name;
    config.image_path = program;
    config.arguments = std::move(args);
    // A fatal assertion returns from Register only; the test that called it is marked as failed
    // but carries on with its next line.
    ASSERT_EQ(mgr_.Create(config), kSuccess);
  }

  // Polls until the service reads `state`; the last status read.
  ServiceStatus WaitFor(const std::string& name, std::uint32_t state, std::uint32_t ms = 5000) {
    // A failed query counts as "not yet", so polling goes on. Running out of time is not an error
    // here: the last status is returned as it is, and a caller that depends on the state has to
    // compare it.
    ServiceStatus status;
    Clock::Default().WaitUntil(
        [&] { return mgr_.Query(name, &status) == kSuccess && status.current_state == state; }, ms,
        5);
    return status;
  }

  // Returns what the test service recorded about its own start. Another process writes the file,
  // so it is waited for; a record left from an earlier start would satisfy the wait at once and
  // has to be removed first. The name must be spelled as it was registered.
  std::string ArgsRecord(const std::string& name) {
    std::string path = root_.dir() + "/svc-test/" + name + ".args";
    Clock::Default().WaitUntil([&] { return access(path.c_str(), R_OK) == 0; }, 5000, 5);
    return TestRoot::Read(path);
  }

  // These three depend on their order: platform_ is built from root_ and mgr_ from platform_, and
  // they are destroyed in reverse.
  TestRoot root_;
  Platform platform_;
  ServiceManager mgr_;
};

TEST_F(SvcTest, RegistrationRoundTrip) {
  Register("Svc-B", {"--alpha", "two words"});
  Register("svc-a");
  ServiceConfig config;
  ASSERT_EQ(mgr_.Config("SVC-B", &config), kSuccess);  // names ignore case
  // The lookup ignores case, but the name comes back in its registered spelling. Register sets no
  // display name, so the manager has supplied the service name in its place.
  EXPECT_EQ(config.name, "Svc-B");
  EXPECT_EQ(config.display_name, "Svc-B");
  EXPECT_EQ(config.image_path, kTestService);
  EXPECT_EQ(config.arguments, (std::vector<std::string>{"--alpha", "two words"}));
  // The order ignores case as well: byte order would put "Svc-B" first, because 'S' comes before
  // 's'.
  EXPECT_EQ(mgr_.List(), (std::vector<std::string>{"svc-a", "Svc-B"}));

  // The registration can also be read straight from the registry, without going through the
  // manager.
  RegKey key;
  ASSERT_EQ(platform_.registry().OpenKey(Hive::kLocalMachine,
                                         "SYSTEM\\CurrentControlSet\\Services\\Svc-B", KEY_READ,
                                         &key),
            kSuccess);
  std::string image;
  EXPECT_EQ(key.QueryString("ImagePath", &image), kSuccess);
  EXPECT_EQ(image, kTestService);

  ServiceConfig dup{"SVC-A", "", kTestService, {}};
  EXPECT_EQ(mgr_.Create(dup), kErrServiceExists);
  EXPECT_EQ(mgr_.Delete("svc-b"), kSuccess);
  EXPECT_EQ(mgr_.Config("Svc-B", &config), kErrServiceDoesNotExist);
  EXPECT_EQ(mgr_.Delete("Svc-B"), kErrServiceDoesNotExist);
  EXPECT_EQ(mgr_.List(), (std::vector<std::string>{"svc-a"}));
}

TEST_F(SvcTest, CreateRejectsBadRegistrations) {
  // A name is refused when it is empty, contains a slash, backslash or control character, or has
  // 257 characters. The program must be given by a full path, and an empty argument is refused
  // even when others are fine.
  struct Case {
    ServiceConfig config;
    Status want;
  } cases[] = {
      {{"", "", kTestService, {}}, kErrInvalidName},
      {{"a/b", "", kTestService, {}}, kErrInvalidName},
      {{"a\\b", "", kTestService, {}}, kErrInvalidName},
      {{"tab\there", "", kTestService, {}}, kErrInvalidName},
      {{std::string(257, 'x'), "", kTestService, {}}, kErrInvalidName},
      {{"rel", "", "bin/prog", {}}, kErrInvalidParameter},
      {{"noimage", "", "", {}}, kErrInvalidParameter},
      {{"emptyarg", "", kTestService, {"a", ""}}, kErrInvalidParameter},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mgr_.Create(c.config), c.want) << c.config.name;
  }
  // A refused registration must leave nothing behind.
  EXPECT_TRUE(mgr_.List().empty());
  // At 200 characters the name is valid for a service but too long for a Unix socket address,
  // whose path field holds 108 bytes on Linux.
  ServiceConfig long_name{std::string(200, 'x'), "", kTestService, {}};
  ASSERT_EQ(mgr_.Create(long_name), kSuccess);
  // Its socket name is cut to fit.
  ASSERT_EQ(mgr_.Start(long_name.name, {}), kSuccess);
  EXPECT_EQ(WaitFor(long_name.name, SERVICE_RUNNING).current_state, SERVICE_RUNNING);
}

TEST_F(SvcTest, UnknownServiceIs1060) {
  ServiceStatus status;
  EXPECT_EQ(mgr_.Start("nosuch", {}), kErrServiceDoesNotExist);
  EXPECT_EQ(mgr_.Control("nosuch", SERVICE_CONTROL_STOP, &status), kErrServiceDoesNotExist);
  EXPECT_EQ(mgr_.Query("nosuch", &status), kErrServiceDoesNotExist);
  // An unknown name gives 0, just as a stopped service does, so the process id alone cannot tell
  // the two apart.
  EXPECT_EQ(mgr_.ProcessId("nosuch"), 0);
}

TEST_F(SvcTest, LifecycleThroughEveryControl) {
  Register("life");
  ServiceStatus status;
  ASSERT_EQ(mgr_.Query("life", &status), kSuccess);
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);
  EXPECT_EQ(mgr_.Control("life", SERVICE_CONTROL_PAUSE, &status), kErrServiceNotActive);
  // The refused control still fills in the status, so the caller learns the state that caused the
  // refusal.
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);

  ASSERT_EQ(mgr_.Start("life", {}), kSuccess);
  EXPECT_EQ(WaitFor("life", SERVICE_RUNNING).current_state, SERVICE_RUNNING);
  EXPECT_EQ(mgr_.Start("life", {}), kErrServiceAlreadyRunning);
  int pid = mgr_.ProcessId("life");
  ASSERT_GT(pid, 0);
  EXPECT_NE(pid, getpid());
  EXPECT_NE(getsid(pid), getsid(0));  // detached into a session of its own

  // The order matters, since each step starts from the state the one before it left. A repeated
  // pause or continue succeeds and changes nothing, and so does control 77, which has no name
  // here.
  struct Step {
    std::uint32_t control;
    std::uint32_t state;
  } steps[] = {
      {SERVICE_CONTROL_PAUSE, SERVICE_PAUSED},      {SERVICE_CONTROL_PAUSE, SERVICE_PAUSED},
      {SERVICE_CONTROL_INTERROGATE, SERVICE_PAUSED}, {77, SERVICE_PAUSED},
      {SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING},  {SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING},
      {SERVICE_CONTROL_INTERROGATE, SERVICE_RUNNING}, {SERVICE_CONTROL_PAUSE, SERVICE_PAUSED},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(mgr_.Control("life", step.control, &status), kSuccess) << step.control;
    EXPECT_EQ(status.current_state, step.state) << step.control;
    EXPECT_EQ(status.controls_accepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE);
    // A separate query has to agree with the status that came back with the control.
    ServiceStatus queried;
    ASSERT_EQ(mgr_.Query("life", &queried), kSuccess);
    EXPECT_EQ(queried.current_state, step.state);
  }

  // Stop while paused.
  ASSERT_EQ(mgr_.Control("life", SERVICE_CONTROL_STOP, &status), kSuccess);
  // The answer to a stop arrives while the service is still stopping. The final state has to be
  // polled for, and the process may end later still, which is why the two are waited for
  // separately.
  EXPECT_EQ(status.current_state, SERVICE_STOP_PENDING);
  EXPECT_EQ(status.wait_hint, 3000u);
  EXPECT_EQ(WaitFor("life", SERVICE_STOPPED).current_state, SERVICE_STOPPED);
  EXPECT_TRUE(WaitGone(pid));
  EXPECT_EQ(mgr_.ProcessId("life"), 0);
  EXPECT_EQ(mgr_.Control("life", SERVICE_CONTROL_STOP, &status), kErrServiceNotActive);
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);

  // And it starts again.
  ASSERT_EQ(mgr_.Start("life", {}), kSuccess);
  EXPECT_EQ(WaitFor("life", SERVICE_RUNNING).current_state, SERVICE_RUNNING);
  EXPECT_NE(mgr_.ProcessId("life"), pid);
}

TEST_F(SvcTest, ServiceMainGetsNameAndStartParameters) {
  Register("Param-Svc", {"--alpha", "two words"});
  ASSERT_EQ(mgr_.Start("param-svc", {"DEBUG", "x y"}), kSuccess);
  // Above the "--" line are the arguments of ServiceMain: the name in its registered spelling,
  // although the start used lower case, and then the start parameters. Below it is the process's
  // command line: the program and its registered arguments. The two lists must not mix.
  EXPECT_EQ(ArgsRecord("Param-Svc"),
            "Param-Svc\nDEBUG\nx y\n--\n" + kTestService + "\n--alpha\ntwo words\n");
}

TEST_F(SvcTest, HandlerRunsOnDispatcherThread) {
  Register("threads");
  ASSERT_EQ(mgr_.Start("threads", {}), kSuccess);
  WaitFor("threads", SERVICE_RUNNING);
  ServiceStatus status;
  // The test cannot see which thread ran the handler in another process, so the service reports
  // its finding through service_specific_exit_code, where 1 is the expected answer.
  ASSERT_EQ(mgr_.Control("threads", 128, &status), kSuccess);
  EXPECT_EQ(status.service_specific_exit_code, 1u);
}

TEST_F(SvcTest, QueryIsAnsweredWhileHandlerIsBusy) {
  Register("busy");
  ASSERT_EQ(mgr_.Start("busy", {}), kSuccess);
  WaitFor("busy", SERVICE_RUNNING);
  // Starts at a value other than the expected result, so a control that never stored its answer
  // would be noticed.
  std::atomic<Status> slow_result{999};
  std::thread slow([&] {
    ServiceStatus s;
    slow_result = mgr_.Control("busy", 130, &s);  // the handler takes 1500 ms
  });
  // Gives the control time to reach the handler, which then stays busy for about another 1300 ms.
  // A query queued behind it would overrun the 500 ms allowed below.
  Clock::Default().Sleep(200);
  std::uint64_t before = Clock::Default().MonotonicMs();
  ServiceStatus status;
  EXPECT_EQ(mgr_.Query("busy", &status), kSuccess);
  EXPECT_LT(Clock::Default().MonotonicMs() - before, 500u);
  EXPECT_EQ(status.current_state, SERVICE_RUNNING);
  slow.join();
  EXPECT_EQ(slow_result.load(), kSuccess);
}

TEST_F(SvcTest, ControlsTheStateDoesNotAcceptAre1052) {
  Register("nostop");
  Register("nopause");
  Register("slowstart");
  ASSERT_EQ(mgr_.Start("nostop", {"nostop"}), kSuccess);
  ASSERT_EQ(mgr_.Start("nopause", {"nopause"}), kSuccess);
  // Started last and left out of the waits below, because its cases have to run while it is still
  // in START_PENDING, which the parameter stretches to about 1000 ms.
  ASSERT_EQ(mgr_.Start("slowstart", {"slowstart=1000"}), kSuccess);
  WaitFor("nostop", SERVICE_RUNNING);
  WaitFor("nopause", SERVICE_RUNNING);
  struct Case {
    const char* name;
    std::uint32_t control;
    Status want;
    // The state expected in the returned status, for refused controls as well as accepted ones.
    std::uint32_t state;
  } cases[] = {
      {"nostop", SERVICE_CONTROL_STOP, kErrInvalidServiceControl, SERVICE_RUNNING},
      {"nostop", SERVICE_CONTROL_PAUSE, kSuccess, SERVICE_PAUSED},
      {"nopause", SERVICE_CONTROL_PAUSE, kErrInvalidServiceControl, SERVICE_RUNNING},
      {"nopause", SERVICE_CONTROL_CONTINUE, kErrInvalidServiceControl, SERVICE_RUNNING},
      {"slowstart", SERVICE_CONTROL_STOP, kErrInvalidServiceControl, SERVICE_START_PENDING},
      {"slowstart", SERVICE_CONTROL_PAUSE, kErrInvalidServiceControl, SERVICE_START_PENDING},
      {"slowstart", SERVICE_CONTROL_INTERROGATE, kSuccess, SERVICE_START_PENDING},
  };
  for (const Case& c : cases) {
    ServiceStatus status;
    EXPECT_EQ(mgr_.Control(c.name, c.control, &status), c.want) << c.name << " " << c.control;
    EXPECT_EQ(status.current_state, c.state) << c.name << " " << c.control;
  }
  // The refused stop and pause must not have kept the service from finishing its start.
  EXPECT_EQ(WaitFor("slowstart", SERVICE_RUNNING).current_state, SERVICE_RUNNING);
}

TEST_F(SvcTest, StopReportsPendingThenStopped) {
  Register("slowstop");
  ASSERT_EQ(mgr_.Start("slowstop", {"slowstop=300"}), kSuccess);
  WaitFor("slowstop", SERVICE_RUNNING);
  ServiceStatus status;
  ASSERT_EQ(mgr_.Control("slowstop", SERVICE_CONTROL_STOP, &status), kSuccess);
  EXPECT_EQ(status.current_state, SERVICE_STOP_PENDING);
  std::vector<std::uint32_t> seen;
  // The stop lasts about 300 ms, long enough for many polls, yet the callback is expected to see
  // STOP_PENDING just once. It is called when there is a new state to tell, not at every poll, and
  // the final state is passed to it too.
  EXPECT_EQ(mgr_.WaitWhilePending("slowstop", SERVICE_STOP_PENDING, 5000, &status,
                                  [&](const ServiceStatus& s) { seen.push_back(s.current_state); },
                                  10),
            kSuccess);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{SERVICE_STOP_PENDING, SERVICE_STOPPED}));
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);
}

TEST_F(SvcTest, StopAnswerIsWhatTheHandlerReported) {
  Register("latestop");
  ASSERT_EQ(mgr_.Start("latestop", {"latestop"}), kSuccess);
  WaitFor("latestop", SERVICE_RUNNING);
  ServiceStatus status;
  // ServiceMain has reported stopped before the handler returns.
  ASSERT_EQ(mgr_.Control("latestop", SERVICE_CONTROL_STOP, &status), kSuccess);
  // The reply carries the handler's own report, even though the service has already gone on to
  // STOPPED. Callers can therefore count on seeing the pending state first.
  EXPECT_EQ(status.current_state, SERVICE_STOP_PENDING);
  EXPECT_EQ(WaitFor("latestop", SERVICE_STOPPED).current_state, SERVICE_STOPPED);
}

TEST_F(SvcTest, WaitWhilePendingIsBounded) {
  Register("stuck");
  ASSERT_EQ(mgr_.Start("stuck", {"slowstop=3000"}), kSuccess);
  WaitFor("stuck", SERVICE_RUNNING);
  ServiceStatus status;
  ASSERT_EQ(mgr_.Control("stuck", SERVICE_CONTROL_STOP, &status), kSuccess);
  // The stop takes about 3000 ms and the wait allows 100, so the call has to give up. It still
  // hands back the last status it read.
  EXPECT_EQ(mgr_.WaitWhilePending("stuck", SERVICE_STOP_PENDING, 100, &status),
            kErrServiceRequestTimeout);
  EXPECT_EQ(status.current_state, SERVICE_STOP_PENDING);
}

TEST_F(SvcTest, ServiceMainReturningWithoutReportReadsStopped) {
  Register("silent");
  // With this parameter ServiceMain ends without reporting SERVICE_STOPPED. The state must read as
  // stopped all the same, and not stay at the last one reported.
  ASSERT_EQ(mgr_.Start("silent", {"silentend"}), kSuccess);
  WaitFor("silent", SERVICE_RUNNING);
  ServiceStatus status;
  ASSERT_EQ(mgr_.Control("silent", SERVICE_CONTROL_STOP, &status), kSuccess);
  EXPECT_EQ(WaitFor("silent", SERVICE_STOPPED).current_state, SERVICE_STOPPED);
}

// A process that has reported stopped may take a while to end; a start
// meanwhile begins the new process only once it has gone.
TEST_F(SvcTest, StartAfterAStopWaitsForTheStoppedProcessToEnd) {
  Register("linger");
  // The second round is the real test: its start may come while the first process, which lingers
  // for about 400 ms after reporting stopped, is still alive.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    // Without this, ArgsRecord would find the first round's file at once and never look at what
    // the second process wrote.
    std::remove((root_.dir() + "/svc-test/linger.args").c_str());
    ASSERT_EQ(mgr_.Start("linger", {"lingerend=400"}), kSuccess);
    ASSERT_EQ(WaitFor("linger", SERVICE_RUNNING).current_state, SERVICE_RUNNING);
    EXPECT_EQ(ArgsRecord("linger").find("overlapped"), std::string::npos) << "started beside the stopped process";
    ServiceStatus status;
    ASSERT_EQ(mgr_.Control("linger", SERVICE_CONTROL_STOP, &status), kSuccess);
    ASSERT_EQ(WaitFor("linger", SERVICE_STOPPED).current_state, SERVICE_STOPPED);
  }
}

TEST_F(SvcTest, ProcessThatIsGoneReadsAsStopped) {
  Register("crash");
  ASSERT_EQ(mgr_.Start("crash", {}), kSuccess);
  WaitFor("crash", SERVICE_RUNNING);
  int pid = mgr_.ProcessId("crash");
  ASSERT_GT(pid, 0);
  ServiceStatus status;
  // The handler ends the process before answering.
  EXPECT_EQ(mgr_.Control("crash", 129, &status), kErrServiceNotActive);
  WaitGone(pid);
  ASSERT_EQ(mgr_.Query("crash", &status), kSuccess);
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);  // its socket is still there, unserved
  EXPECT_EQ(status.win32_exit_code, kErrProcessAborted);  // it never reported stopped
  EXPECT_EQ(mgr_.Control("crash", SERVICE_CONTROL_STOP, &status), kErrServiceNotActive);

  ASSERT_EQ(mgr_.Start("crash", {}), kSuccess);
  WaitFor("crash", SERVICE_RUNNING);
  pid = mgr_.ProcessId("crash");
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  status = WaitFor("crash", SERVICE_STOPPED);
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, kErrProcessAborted);
  // A manager of its own (another vxsc) reads the same.
  ServiceManager other(platform_);
  ASSERT_EQ(other.Query("crash", &status), kSuccess);
  EXPECT_EQ(status.win32_exit_code, kErrProcessAborted);
}

// What a service last reported outlives its process: a clean stop, a stop
// with a service-specific code, a refusal during start, a start that never
// reached a dispatcher.
TEST_F(SvcTest, LastReportedExitCodesOutliveTheProcess) {
  struct Case {
    const char* name;
    std::vector<std::string> program_args;
    std::vector<std::string> parameters;
    bool stop;  // stopped by the control, else it ends by itself
    Status start_result;
    std::uint32_t win32, specific;
  } cases[] = {
      {"clean", {}, {}, true, kSuccess, 0, 0},
      {"specific", {}, {"exitcode=7"}, true, kSuccess, kErrServiceSpecificError, 7},
      {"refused", {}, {"failstart"}, false, kSuccess, kErrServiceAlreadyRunning, 0},
      {"nodisp", {"--no-dispatcher"}, {}, false, kErrServiceRequestTimeout,
       kErrServiceRequestTimeout, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Register(c.name, c.program_args);
    ASSERT_EQ(mgr_.Start(c.name, c.parameters), c.start_result);
    if (c.stop) {
      ASSERT_EQ(WaitFor(c.name, SERVICE_RUNNING).current_state, SERVICE_RUNNING);
      ServiceStatus status;
      ASSERT_EQ(mgr_.Control(c.name, SERVICE_CONTROL_STOP, &status), kSuccess);
    }
    ServiceStatus status = WaitFor(c.name, SERVICE_STOPPED);
    // Once its control socket is gone, the status comes from what it left.
    const std::string socket = root_.dir() + "/run/svc/" + wire::FileStem(c.name) + ".sock";
    ASSERT_TRUE(Clock::Default().WaitUntil([&] { return !std::filesystem::exists(socket); }, 5000, 5));
    ASSERT_EQ(mgr_.Query(c.name, &status), kSuccess);
    EXPECT_EQ(status.current_state, SERVICE_STOPPED);
    EXPECT_EQ(status.win32_exit_code, c.win32);
    EXPECT_EQ(status.service_specific_exit_code, c.specific);
  }
  // Registered anew, a name has no history.
  ASSERT_EQ(mgr_.Delete("specific"), kSuccess);
  Register("specific");
  ServiceStatus status;
  ASSERT_EQ(mgr_.Query("specific", &status), kSuccess);
  EXPECT_EQ(status.win32_exit_code, 0u);
  EXPECT_EQ(status.service_specific_exit_code, 0u);
}

// The service's standard output and error reach its log, readable by its
// owner only; a full log moves to "<log>.1".
TEST_F(SvcTest, StandardStreamsGoToTheServiceLog) {
  Register("Talker");
  ASSERT_EQ(mgr_.Start("Talker", {"say=hello there"}), kSuccess);
  const std::string log = ServiceLogPath(platform_.root(), "Talker");
  EXPECT_EQ(log, root_.dir() + "/log/Talker.log");
  ASSERT_TRUE(Clock::Default().WaitUntil(
      [&] { return TestRoot::Read(log).find("stderr: hello there") != std::string::npos; }, 5000, 5))
      << TestRoot::Read(log);
  EXPECT_NE(TestRoot::Read(log).find("stdout: hello there"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Register("Spewer");
  const std::size_t bytes = kServiceLogLimit + kServiceLogLimit / 2;
  ASSERT_EQ(mgr_.Start("Spewer", {"spew=" + std::to_string(bytes)}), kSuccess);
  const std::string spew_log = ServiceLogPath(platform_.root(), "Spewer");
  ASSERT_TRUE(Clock::Default().WaitUntil(
      [&] {
        struct stat a, b;
        return stat(spew_log.c_str(), &a) == 0 && stat((spew_log + ".1").c_str(), &b) == 0 &&
               static_cast<std::size_t>(a.st_size + b.st_size) >= bytes;
      },
      10000, 10));
  ASSERT_EQ(stat(spew_log.c_str(), &st), 0);
  EXPECT_LE(static_cast<std::uint64_t>(st.st_size), kServiceLogLimit);
  ASSERT_EQ(stat((spew_log + ".1").c_str(), &st), 0);
  EXPECT_LE(static_cast<std::uint64_t>(st.st_size), kServiceLogLimit);
}

TEST_F(SvcTest, StartFailuresAreReported) {
  std::string plain = root_.Write("not-executable", "#!/bin/sh\n");
  chmod(plain.c_str(), 0644);
  Register("missing", {}, root_.dir() + "/no-such-program");
  Register("plain", {}, plain);
  Register("nodispatcher", {"--no-dispatcher"});
  EXPECT_EQ(mgr_.Start("missing", {}), kErrFileNotFound);
  if (geteuid() != 0) {
    EXPECT_EQ(mgr_.Start("plain", {}), kErrAccessDenied);  // root may exec anything
  }
  std::uint64_t before = Clock::Default().MonotonicMs();
  EXPECT_EQ(mgr_.Start("nodispatcher", {}), kErrServiceRequestTimeout);
  EXPECT_LT(Clock::Default().MonotonicMs() - before, 5000u);  // its exit is seen at once
  ServiceStatus status;
  ASSERT_EQ(mgr_.Query("nodispatcher", &status), kSuccess);
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, kErrServiceRequestTimeout);
  ASSERT_EQ(mgr_.Query("missing", &status), kSuccess);
  EXPECT_EQ(status.win32_exit_code, kErrFileNotFound);
}

TEST_F(SvcTest, ConcurrentStartsStartOnce) {
  Register("race");
  Status results[2] = {999, 999};
  // Each thread uses a manager object of its own, so a lock inside one object could not keep the
  // two starts apart. The exclusion has to work between separate managers.
  std::thread a([&] { results[0] = ServiceManager(platform_).Start("race", {}); });
  std::thread b([&] { results[1] = ServiceManager(platform_).Start("race", {}); });
  a.join();
  b.join();
  // Either thread may win; sorting puts the success first, so both outcomes compare alike.
  std::sort(std::begin(results), std::end(results));
  EXPECT_EQ(results[0], kSuccess);
  EXPECT_EQ(results[1], kErrServiceAlreadyRunning);
}

TEST_F(SvcTest, ControlsFromAnotherUserAreDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Register("guarded");
  ASSERT_EQ(mgr_.Start("guarded", {}), kSuccess);
  WaitFor("guarded", SERVICE_RUNNING);
  // The other user must be able to reach the service's files. If the directory itself were closed,
  // the query in the child would fail as well, and a denied stop would say nothing about the
  // service's own check.
  ASSERT_EQ(chmod(root_.dir().c_str(), 0755), 0);
  pid_t child = fork();
  // The exit code names the step that failed: 100 for changing user, 101 for the query, 102 for
  // the stop and 103 for the start. The group is changed first, because after setuid the process
  // may no longer do so.
  if (child == 0) {
    // Only this thread exists in the child; it runs as "nobody".
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    ServiceManager mgr(platform_);
    ServiceStatus status;
    // Reading the state is open to other users; only control and start are denied.
    if (mgr.Query("guarded", &status) != kSuccess || status.current_state != SERVICE_RUNNING) {
      _exit(101);
    }
    if (mgr.Control("guarded", SERVICE_CONTROL_STOP, &status) != kErrAccessDenied) _exit(102);
    if (mgr.Start("guarded", {}) != kErrAccessDenied) _exit(103);
    _exit(0);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  // Being denied is not enough: the service must also still be running after the other user's
  // stop.
  ServiceStatus status;
  ASSERT_EQ(mgr_.Query("guarded", &status), kSuccess);
  EXPECT_EQ(status.current_state, SERVICE_RUNNING);
}

// Another user floods the control socket with connections that never send
// a request; root still queries and stops the service at once.
TEST_F(SvcTest, AFloodOfIdleConnectionsNeverKeepsRootOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Register("flooded");
  ASSERT_EQ(mgr_.Start("flooded", {}), kSuccess);
  WaitFor("flooded", SERVICE_RUNNING);
  ASSERT_EQ(chmod(root_.dir().c_str(), 0755), 0);
  // Built from the same helpers that name the service's files, so the flooder can connect directly
  // without going through the manager.
  const std::string socket_path =
      wire::ServiceDir(platform_.root().runtime) + "/" + wire::FileStem("flooded") + ".sock";
  // Filled in before the fork, where a failure can still fail the test; the child inherits the
  // finished address.
  sockaddr_un addr;
  ASSERT_TRUE(FillUnixAddress(socket_path, &addr));
  pid_t flooder = fork();
  if (flooder == 0) {
    // Only this thread exists in the child; it runs as "nobody" and keeps
    // as many silent connections open as it can, for ever.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    std::vector<int> open_fds;
    for (;;) {
      // On a non-blocking socket, connect returns at once when the listener's queue is full, so
      // the loop keeps pressing and does not sleep in the kernel.
      int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
      if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        open_fds.push_back(fd);
      } else if (fd >= 0) {
        close(fd);
      }
      // From 900 held connections on, the oldest makes way for the next, so new ones keep arriving
      // and the flood does not settle into a fixed set.
      if (open_fds.size() >= 900 || fd < 0) {
        close(open_fds.front());
        open_fds.erase(open_fds.begin());
      }
    }
  }
  ASSERT_GT(flooder, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood is on
  // Several rounds, since a single quick answer might come from a lucky moment. Each has a time
  // limit of its own.
  for (int round = 0; round < 3; ++round) {
    const std::uint64_t start = Clock::Default().MonotonicMs();
    ServiceStatus status;
    EXPECT_EQ(kSuccess, mgr_.Query("flooded", &status)) << round;
    EXPECT_EQ(SERVICE_RUNNING, status.current_state) << round;
    EXPECT_LT(Clock::Default().MonotonicMs() - start, 2000u) << round;
  }
  const std::uint64_t start = Clock::Default().MonotonicMs();
  ServiceStatus status;
  EXPECT_EQ(kSuccess, mgr_.Control("flooded", SERVICE_CONTROL_STOP, &status));
  EXPECT_LT(Clock::Default().MonotonicMs() - start, 2000u);
  // The flooder loops without end, so it has to be killed before waitpid can return. It is left
  // running until the stop has been answered, so that the stop is tested under load too.
  kill(flooder, SIGKILL);
  waitpid(flooder, nullptr, 0);
  EXPECT_EQ(SERVICE_STOPPED, WaitFor("flooded", SERVICE_STOPPED).current_state);
}

// ---- the dispatcher outside a service ----

TEST(SvcDispatcherTest, FailsWhenNotStartedByTheManager) {
  TestRoot root;
  // The test program may have inherited this variable; clearing it makes sure the dispatcher finds
  // no manager to connect to.
  unsetenv(wire::kStartFdVariable);
  EXPECT_EQ(StartServiceCtrlDispatcher(root.platform(), "x", [](int, char**) {}),
            kErrFailedServiceControllerConnect);
  EXPECT_EQ(RegisterServiceCtrlHandler("x", [](std::uint32_t) {}), nullptr);
  EXPECT_EQ(LastError(), kErrServiceNotInExe);
  // The name is the same as above, yet the error differs: a null handler is reported as a bad
  // parameter before the missing service is.
  EXPECT_EQ(RegisterServiceCtrlHandler("x", nullptr), nullptr);
  EXPECT_EQ(LastError(), kErrInvalidParameter);
  // The state is a valid one, so the null handle is what makes the call fail.
  ServiceStatus status;
  status.current_state = SERVICE_RUNNING;
  EXPECT_FALSE(SetServiceStatus(nullptr, status));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
}

TEST(SvcDispatcherTest, StateNames) {
  EXPECT_STREQ(StateName(SERVICE_STOP_PENDING), "STOP_PENDING");
  EXPECT_STREQ(StateName(SERVICE_PAUSED), "PAUSED");
  // The service states run from 1 to 7, so 0 and 8 test the values just outside both ends.
  EXPECT_STREQ(StateName(0), "UNKNOWN");
  EXPECT_STREQ(StateName(8), "UNKNOWN");
}

}  // namespace
}  // namespace plat::svc
