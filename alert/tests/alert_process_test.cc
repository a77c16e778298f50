// The real `alert` program: under plat::svc, with the tools, and run by hand.
// A short diagnostic cycle keeps these within a few seconds.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "alert_fixture.h"
#include "common/event_table.h"
#include "fixtures/alert_process.h"
#include "fixtures/smb/popup_receiver.h"
#include "plat/messenger.h"
#include "plat/netmap.h"
#include "plat/child_process.h"
#include "plat/svc.h"
#include "worker.h"

namespace alert {
namespace {

using testing::AlertFixture;
using testing::EncodeRecord;
using testing::MakeRecord;
namespace svc = plat::svc;

// The key for registering, starting, querying and stopping the service. It contains spaces, so it
// needs quotes on a shell command line.
constexpr const char* kName = "Tamberly Alert Notification Server";
// Milliseconds between the worker's wake-ups, in place of the 20-second default.
constexpr int kCycle = 100;

std::string Bin(const std::string& program) {
  return std::string(VAULTRIX_BINARY_DIR) + "/bin/" + program;
}

// Polls about every 5 ms until `ready` holds. The condition is tested before the deadline, so it
// runs at least once, and a true result counts even if it comes late. The steady clock keeps the
// limit independent of changes to the system time.
bool WaitFor(const std::function<bool()>& ready, int ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs the program as a managed service on the fixture's temporary root. The constructor puts the
// short cycle into the environment before a test can start the service, and the destructor ends a
// service that a test left running. That happens in the destructor's body, while the receiver, the
// manager and the root directory still exist.
class AlertProcessTest : public AlertFixture {
 protected:
  AlertProcessTest() : manager_(root_.platform()) {
    setenv(kCycleEnvironment, std::to_string(kCycle).c_str(), 1);
  }
  ~AlertProcessTest() override {
    // The pid is taken before the stop request, because it is needed for SIGKILL if the service
    // has not reported itself stopped after 5 seconds.
    if (int pid = manager_.ProcessId(kName); pid > 0) {
      svc::ServiceStatus s;
      manager_.Control(kName, svc::SERVICE_CONTROL_STOP, &s);
      if (!WaitFor([&] { return State() == svc::SERVICE_STOPPED; }, 5000)) kill(pid, SIGKILL);
    }
    unsetenv(kCycleEnvironment);
  }

  void Register() {
    svc::ServiceConfig config;
    config.name = kName;
    config.image_path = Bin("alert");
    ASSERT_EQ(plat::kSuccess, manager_.Create(config));
  }
  // Returns 0 when the query fails, so callers in a WaitFor simply poll again.
  std::uint32_t State() {
    svc::ServiceStatus s;
    return manager_.Query(kName, &s) == plat::kSuccess ? s.current_state : 0;
  }
  // Start's success is not taken as proof that the service runs; the reported state must also
  // reach RUNNING. A failed ASSERT here leaves this helper only, and the calling test goes on.
  void StartRunning() {
    ASSERT_EQ(plat::kSuccess, manager_.Start(kName, {}));
    ASSERT_TRUE(WaitFor([&] { return State() == svc::SERVICE_RUNNING; }));
  }
  // Sends a control; the state the service reported.
  std::uint32_t Control(std::uint32_t control) {
    svc::ServiceStatus s;
    EXPECT_EQ(plat::kSuccess, manager_.Control(kName, control, &s)) << control;
    return s.current_state;
  }
  // A pair whose broadcast goes to a receiver that holds its answer: the
  // worker waits in the middle of the alert until the receiver is released.
  void HeldPair(const std::string& name) {
    // Must come before the pair is written, or the worker could get its answer before the test can
    // pause it.
    receiver_.set_hold(true);
    plat::RegKey key;
    ASSERT_EQ(plat::kSuccess, root_.platform().registry().CreateKey(
                                  plat::Hive::kLocalMachine, plat::kMessengerKey, "", 0,
                                  plat::KEY_ALL_ACCESS, &key));
    // Points the messenger at the receiver's port; the map entry below then resolves the name HELD
    // to this machine.
    key.SetDword("Port", receiver_.port());
    plat::NetworkMap(root_.platform().registry())
        .SetMachine({std::string(plat::kDefaultProvider), "LAB", "HELD", "127.0.0.1"});
    alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotBroadcast);
    alertcommon::BroadcastRecipient recipient;
    recipient.name.Set("HELD");
    config.broadcast.push_back(recipient);
    // Saved under the name that the record carries as its application, and before the pair exists,
    // so the worker finds the recipient as soon as it takes up the alert.
    ASSERT_EQ(plat::kSuccess, context_.config.SaveAppConfig(name, config));
    // 0x61 is 0x40 + 0x20 + 0x01, and bit 0x01 asks for the broadcast.
    WritePair(name, EncodeRecord(MakeRecord(9, 0x61, 2, name, "held")), 1000);
    // From here on the worker is known to be waiting inside the alert, which is what the pause and
    // stop checks rely on.
    ASSERT_TRUE(WaitFor([&] { return receiver_.held() == 1; }));
  }
  // Reads one 256-byte entry straight from the table file. Slot 2 covers bytes 512 to 767, so the
  // file needs at least 768 bytes; with a shorter or absent entry the result is the application of
  // a default EventEntry.
  std::string EntryApplication(int slot) {
    std::string t = plat::TestRoot::Read(InHome("ALRECORD.TBL"));
    alertcommon::EventEntry e;
    if (t.size() >= static_cast<std::size_t>(slot + 1) * 256) {
      e.Decode(reinterpret_cast<const std::uint8_t*>(t.data() + slot * 256), 256);
    }
    return e.application.Get();
  }

  svc::ServiceManager manager_;
  vxtest::PopupReceiver receiver_;
};

// Takes one service through pause, continue, stop and restart, with an alert in progress at the
// critical moments. The files show how far the alert got: while A.ACF or B.ACF exists it is still
// queued, and its numbered .REC file appears once it is recorded.
TEST_F(AlertProcessTest, ServiceStatesUnderTheServiceManager) {
  Register();
  StartRunning();

  // Paused in the middle of an alert: the worker stays where it is.
  HeldPair("A");
  EXPECT_EQ(svc::SERVICE_PAUSED, Control(svc::SERVICE_CONTROL_PAUSE));
  // A second pause is accepted and changes nothing.
  EXPECT_EQ(svc::SERVICE_PAUSED, Control(svc::SERVICE_CONTROL_PAUSE));
  EXPECT_EQ(svc::SERVICE_PAUSED, Control(svc::SERVICE_CONTROL_INTERROGATE));
  // The answer is now available, yet the paused worker must not act on it. The sleep of five
  // cycles, 500 ms, gives a worker that was not really paused time to betray itself.
  receiver_.set_hold(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(5 * kCycle));
  EXPECT_TRUE(Exists("A.ACF"));
  EXPECT_FALSE(Exists("00000001.REC"));
  EXPECT_TRUE(receiver_.popups().empty());
  EXPECT_EQ(svc::SERVICE_RUNNING, Control(svc::SERVICE_CONTROL_CONTINUE));
  // The pop-up the worker was sending when it was paused arrives, once.
  EXPECT_TRUE(WaitFor([&] { return !Exists("A.ACF") && Exists("00000001.REC"); }));
  EXPECT_FALSE(Exists("A.DAT"));
  EXPECT_EQ(1u, receiver_.popups().size());
  // A single connection shows that the interrupted send was carried on, not begun again.
  EXPECT_EQ(1, receiver_.connections());
  EXPECT_EQ(svc::SERVICE_RUNNING, Control(svc::SERVICE_CONTROL_CONTINUE));
  EXPECT_EQ(svc::SERVICE_RUNNING, Control(svc::SERVICE_CONTROL_INTERROGATE));

  // Stopped while paused in the middle of an alert: it stays queued...
  HeldPair("B");
  EXPECT_EQ(svc::SERVICE_PAUSED, Control(svc::SERVICE_CONTROL_PAUSE));
  // The reply to the control is the pending state; STOPPED is reached later and has to be polled
  // for.
  EXPECT_EQ(svc::SERVICE_STOP_PENDING, Control(svc::SERVICE_CONTROL_STOP));
  EXPECT_TRUE(WaitFor([&] { return State() == svc::SERVICE_STOPPED; }));
  EXPECT_EQ(0, manager_.ProcessId(kName));
  // Released only after the process has gone, so the stopped run cannot finish B, and the next run
  // is not held.
  receiver_.set_hold(false);
  EXPECT_TRUE(Exists("B.ACF"));
  EXPECT_TRUE(Exists("B.DAT"));
  EXPECT_FALSE(Exists("00000002.REC"));

  // ... and is delivered after the next start.
  StartRunning();
  // The record number goes on across the restart: A took 00000001 and B takes 00000002, with its
  // entry in slot 2.
  EXPECT_TRUE(WaitFor([&] { return !Exists("B.ACF") && Exists("00000002.REC"); }));
  EXPECT_EQ("B", EntryApplication(2));
  EXPECT_EQ(svc::SERVICE_STOP_PENDING, Control(svc::SERVICE_CONTROL_STOP));
  EXPECT_TRUE(WaitFor([&] { return State() == svc::SERVICE_STOPPED; }));
}

// Runs a program with the test's root; its output in `out`.
int RunTool(const std::string& root, const std::string& command, std::string* out) {
  // The output file lies in the root itself, so each call overwrites the previous call's output.
  const std::string file = root + "/tool.out";
  // The root is quoted here, but `command` goes to the shell as it is; callers must quote their
  // own arguments.
  std::string cmd = "VAULTRIX_ROOT='" + root + "' VAULTRIX_RUNTIME='" + root + "/run' " + command +
                    " >'" + file + "' 2>&1";
  int status = std::system(cmd.c_str());
  *out = plat::TestRoot::Read(file);
  // A shell that was ended by a signal has no exit code and gives -1, which the callers'
  // comparisons with 0 reject.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AlertProcessTest, EndToEndWithTheTools) {
  if (!std::filesystem::exists(Bin("vxsc"))) GTEST_SKIP() << "vxsc is not built";
  const int cycle = 1000;
  // Replaces the 100 ms set by the constructor, and must precede the start below. The destructor
  // removes the variable in either case.
  setenv(kCycleEnvironment, std::to_string(cycle).c_str(), 1);
  const std::string q = "'" + std::string(kName) + "'";
  std::string out;
  ASSERT_EQ(0, RunTool(root_.dir(), Bin("vxsc") + " create " + q + " " + Bin("alert"), &out)) << out;
  ASSERT_EQ(0, RunTool(root_.dir(), Bin("vxsc") + " start " + q, &out)) << out;
  EXPECT_NE(std::string::npos, out.find("RUNNING")) << out;
  ASSERT_EQ(0, RunTool(root_.dir(),
                       Bin("vxalert") + " send --app BACKUP --methods 0x60 --message 'end to end'",
                       &out))
      << out;
  auto sent = std::chrono::steady_clock::now();
  // Recorded and removed at the service's next wake-up, within one cycle
  // (with room for a slow machine).
  EXPECT_TRUE(WaitFor([&] {
    bool queued = false;
    // The sending tool picks the file name, so the test looks for any .ACF file in Home rather
    // than a particular one.
    for (auto& e : std::filesystem::directory_iterator(home_)) queued |= e.path().extension() == ".ACF";
    return !queued && Exists("00000001.REC");
  }, cycle + 2000));
  // Counted from the return of the send command, with a limit of 1000 + 2000 = 3000 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(cycle + 2000));
  EXPECT_EQ("BACKUP", EntryApplication(1));
  ASSERT_EQ(0, RunTool(root_.dir(), Bin("vxsc") + " stop " + q, &out)) << out;
  // The two searches cannot match the same text, as STOP_PENDING does not contain STOPPED.
  // Comparing the positions proves that the pending state was printed first.
  std::size_t pending = out.find("STOP_PENDING"), stopped = out.find("STOPPED");
  EXPECT_NE(std::string::npos, pending) << out;
  EXPECT_NE(std::string::npos, stopped) << out;
  EXPECT_LT(pending, stopped) << out;
  EXPECT_EQ(svc::SERVICE_STOPPED, State());
}

// Runs `alert` by hand with `parameters` until its log has some lines, then
// stops it with SIGTERM; returns what it wrote on standard output.
std::string RunByHand(const plat::TestRoot& root, const std::vector<std::string>& parameters,
                      const std::function<std::string()>& log) {
  const std::string out_path = root.dir() + "/stdout";
  // The 20 is the cycle in milliseconds, as the path and cycle line checked further down confirms.
  plat::ChildOptions options = vxtest::AlertProgramOptions(root.dir(), 20);
  options.output = out_path;
  std::vector<std::string> args = {Bin("alert")};
  for (const std::string& p : parameters) args.push_back(p);
  plat::ChildProcess child;
  const bool started = child.Start(args, options);
  EXPECT_TRUE(started);
  // Without a process there is nothing to wait for or stop, so the later checks are left out.
  if (!started) return "";
  // 3 * 41 is 123 bytes. The line for the missing A.DAT is 40 bytes with its line end, so a log of
  // nothing else passes the limit with its fourth line.
  EXPECT_TRUE(WaitFor([&] { return log().size() >= 3 * 41; }, 5000));
  bool ended = child.Stop(5000);
  EXPECT_TRUE(ended);
  // Ending by SIGTERM must count as a normal exit.
  EXPECT_EQ(0, child.exit_code());
  return plat::TestRoot::Read(out_path);
}

class AlertByHandTest : public AlertFixture {};

TEST_F(AlertByHandTest, OnlyTheSingleParameterDebugEchoesTheLog) {
  // There is no A.DAT beside it, so the entry stays a steady source of log lines.
  WriteFile("A.ACF", "", 1000);  // logs "Open file failed" every cycle
  struct Case {
    std::vector<std::string> parameters;
    // The parameter must be exactly DEBUG in capitals and stand alone; the other two cases run and
    // log but print nothing.
    bool echoes;
  } cases[] = {{{"DEBUG"}, true}, {{"debug"}, false}, {{"DEBUG", "DEBUG"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters[0] + " x" + std::to_string(c.parameters.size()));
    // RunByHand waits for a log size, so lines left by the previous case would satisfy it at once.
    std::filesystem::remove(home_ + "/LOG/ALERT.LOG");
    std::string echoed = RunByHand(root_, c.parameters, [this] { return Log(); });
    if (c.echoes) {
      EXPECT_NE(std::string::npos, echoed.find("Open file failed.file = C:\\ALERT\\A.DAT\r\n")) << echoed;
      // The echo is the log; the process may end between the echo of a
      // message and its append.
      const std::string log = Log();
      // rfind with position 0 is a prefix test. Either text may be the longer one, so being a
      // prefix in one direction is enough.
      EXPECT_TRUE(log.rfind(echoed, 0) == 0 || echoed.rfind(log, 0) == 0) << echoed << "\n" << log;
    } else {
      EXPECT_EQ("", echoed);
    }
  }
}

// One line on standard error says where this run works and how often it
// wakes; the standard output stays the log's echo.
TEST_F(AlertByHandTest, DebugTellsItsPathsAndCycleOnce) {
  plat::ChildOptions options = vxtest::AlertProgramOptions(root_.dir(), 20);
  options.output = root_.dir() + "/stdout";
  options.error_output = root_.dir() + "/stderr";
  plat::ChildProcess child;
  ASSERT_TRUE(child.Start({Bin("alert"), "DEBUG"}, options));
  // Waits for the line before stopping, or the program could be ended before it has written it.
  ASSERT_TRUE(WaitFor([&] { return !plat::TestRoot::Read(root_.dir() + "/stderr").empty(); }, 5000));
  child.Stop(5000);
  // Comparing the whole of standard error also proves that the line was written once and nothing
  // followed it.
  EXPECT_EQ(plat::TestRoot::Read(root_.dir() + "/stderr"),
            "alert: root " + root_.dir() +
                ", Home C:\\ALERT, LOG C:\\ALERT\\LOG\\ALERT.LOG, EVENTLOG C:\\ALERT, cycle 20 ms\n");
}

TEST_F(AlertByHandTest, ASecondServiceOnTheSameRootRefusesToStart) {
  plat::ChildOptions options = vxtest::AlertProgramOptions(root_.dir(), 20);
  options.output = root_.dir() + "/first.out";
  plat::ChildProcess first;
  ASSERT_TRUE(first.Start({Bin("alert"), "DEBUG"}, options));
  // The second program may start only after the lock file exists; otherwise the two would race for
  // it.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(root_.dir() + "/run/alert.lock"); }));
  WriteFile("A.ACF", "", 1000);
  ASSERT_TRUE(WaitFor([&] { return !Log().empty(); }));  // the first one works

  plat::ChildOptions second_options = options;
  second_options.output = root_.dir() + "/second.out";
  second_options.error_with_output = true;
  plat::ChildProcess second;
  ASSERT_TRUE(second.Start({Bin("alert"), "DEBUG"}, second_options));
  // Wait, not Stop: the second process has to end by itself.
  ASSERT_TRUE(second.Wait(5000));
  EXPECT_EQ(1, second.exit_code());
  const std::string out = plat::TestRoot::Read(root_.dir() + "/second.out");
  EXPECT_NE(std::string::npos,
            out.find("Another alert service is already running on this root (process " +
                     std::to_string(first.pid()) + ")"))
      << out;
  // The refusal must leave the running service untouched.
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(first.Stop(5000));
  // Once the first has gone, a new one starts.
  plat::ChildProcess next;
  ASSERT_TRUE(next.Start({Bin("alert"), "DEBUG"}, options));
  // The first process has ended by now, so growth beyond this size can come only from the new one.
  const std::size_t logged = Log().size();
  EXPECT_TRUE(WaitFor([&] { return Log().size() > logged; }));
  EXPECT_TRUE(next.running());
}

// The README's order: `alert DEBUG` runs by hand, then the service is
// started. The service's instance finds the lock held and stops; vxsc says
// so with the reason and the end of the service's log. A service killed
// later reads as terminated unexpectedly.
TEST_F(AlertProcessTest, AStartThatStopsSaysWhyAndAKilledServiceReads1067) {
  if (!std::filesystem::exists(Bin("vxsc"))) GTEST_SKIP() << "vxsc is not built";
  plat::ChildOptions options = vxtest::AlertProgramOptions(root_.dir(), 20);
  options.output = root_.dir() + "/by-hand.out";
  plat::ChildProcess by_hand;
  ASSERT_TRUE(by_hand.Start({Bin("alert"), "DEBUG"}, options));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(root_.dir() + "/run/alert.lock"); }));

  const std::string q = "'" + std::string(kName) + "'";
  std::string out;
  ASSERT_EQ(0, RunTool(root_.dir(), Bin("vxsc") + " create " + q + " " + Bin("alert"), &out)) << out;
  EXPECT_EQ(1, RunTool(root_.dir(), Bin("vxsc") + " start " + q, &out)) << out;
  EXPECT_NE(std::string::npos,
            out.find("the service stopped before it was running: 1056: An instance of the "
                     "service is already running."))
      << out;
  const std::string refusal = "Another alert service is already running on this root (process " +
                              std::to_string(by_hand.pid()) + ")";
  EXPECT_NE(std::string::npos, out.find(refusal)) << out;  // the end of its log
  const std::string log = root_.dir() + "/log/" + kName + ".log";
  EXPECT_NE(std::string::npos, plat::TestRoot::Read(log).find(refusal));
  ASSERT_EQ(0, RunTool(root_.dir(), Bin("vxsc") + " query " + q, &out)) << out;
  EXPECT_NE(std::string::npos, out.find("WIN32_EXIT_CODE    : 1056")) << out;
  EXPECT_TRUE(by_hand.Stop(5000));

  ASSERT_EQ(0, RunTool(root_.dir(), Bin("vxsc") + " start " + q, &out)) << out;
  const int pid = manager_.ProcessId(kName);
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return State() == svc::SERVICE_STOPPED; }));
  ASSERT_EQ(0, RunTool(root_.dir(), Bin("vxsc") + " query " + q, &out)) << out;
  EXPECT_NE(std::string::npos,
            out.find("WIN32_EXIT_CODE    : 1067  (0x42b)  The process terminated unexpectedly."))
      << out;
}

TEST(AlertProgram, WithoutTheManagerOrParametersItFails) {
  plat::TestRoot root;
  std::string out;
  int code = RunTool(root.dir(), Bin("alert"), &out);
  EXPECT_NE(0, code);
  EXPECT_NE(std::string::npos, out.find("StartServiceCtrlDispatcher failed.")) << out;
  // The fatal event is in the root's event log, syslog or not.
  if (std::filesystem::exists(Bin("vxsc"))) {
    EXPECT_EQ(0, RunTool(root.dir(),
                         Bin("vxsc") + " events --source 'Tamberly Alert Notification Service'",
                         &out));
    EXPECT_NE(std::string::npos,
              out.find("Error        Tamberly Alert Notification Service  (event 3221225473)  "
                       " 1063 StartServiceCtrlDispatcher failed."))
        << out;
  }
  EXPECT_EQ(0, RunTool(root.dir(), Bin("alert") + " --help", &out));
  EXPECT_NE(std::string::npos, out.find("usage: alert")) << out;
}

}  // namespace
}  // namespace alert
