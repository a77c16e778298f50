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
#include "plat/child_process.h"
#include "plat/svc.h"
#include "worker.h"

namespace alert {
namespace {

using testing::AlertFixture;
using testing::EncodeRecord;
using testing::MakeRecord;
namespace svc = plat::svc;

constexpr const char* kName = "Tamberly Alert Notification Server";
constexpr int kCycle = 100;

std::string Bin(const std::string& program) {
  return std::string(VAULTRIX_BINARY_DIR) + "/bin/" + program;
}

bool WaitFor(const std::function<bool()>& ready, int ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class AlertProcessTest : public AlertFixture {
 protected:
  AlertProcessTest() : manager_(root_.platform()) {
    setenv(kCycleEnvironment, std::to_string(kCycle).c_str(), 1);
  }
  ~AlertProcessTest() override {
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
  std::uint32_t State() {
    svc::ServiceStatus s;
    return manager_.Query(kName, &s) == plat::kSuccess ? s.current_state : 0;
  }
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
  // A pair whose .DAT is a FIFO: the worker that opens it waits in its read
  // until the test writes the record, which holds it in the middle of the
  // alert. Returns the write end once the service has the FIFO open.
  int BlockingPair(const std::string& name) {
    EXPECT_EQ(0, mkfifo(InHome(name + ".DAT").c_str(), 0666));
    WriteFile(name + ".ACF", "", 1000);
    int fd = -1;
    // Opening the write end without blocking succeeds only once a reader
    // (the service) has the FIFO open.
    EXPECT_TRUE(WaitFor([&] {
      fd = open(InHome(name + ".DAT").c_str(), O_WRONLY | O_NONBLOCK);
      return fd >= 0;
    }));
    return fd;
  }
  static void WriteRecord(int fd, const std::string& application) {
    std::string bytes = EncodeRecord(MakeRecord(9, 0x60, 2, application, "held"));
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
  }
  std::string EntryApplication(int slot) {
    std::string t = plat::TestRoot::Read(InHome("ALRECORD.TBL"));
    alertcommon::EventEntry e;
    if (t.size() >= static_cast<std::size_t>(slot + 1) * 256) {
      e.Decode(reinterpret_cast<const std::uint8_t*>(t.data() + slot * 256), 256);
    }
    return e.application.Get();
  }

  svc::ServiceManager manager_;
};

TEST_F(AlertProcessTest, ServiceStatesUnderTheServiceManager) {
  Register();
  StartRunning();

  // Paused in the middle of an alert: the worker stays where it is.
  int fd = BlockingPair("A");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(svc::SERVICE_PAUSED, Control(svc::SERVICE_CONTROL_PAUSE));
  EXPECT_EQ(svc::SERVICE_PAUSED, Control(svc::SERVICE_CONTROL_PAUSE));
  EXPECT_EQ(svc::SERVICE_PAUSED, Control(svc::SERVICE_CONTROL_INTERROGATE));
  WriteRecord(fd, "A");
  std::this_thread::sleep_for(std::chrono::milliseconds(5 * kCycle));
  EXPECT_TRUE(Exists("A.ACF"));
  EXPECT_FALSE(Exists("00000001.REC"));
  EXPECT_EQ(svc::SERVICE_RUNNING, Control(svc::SERVICE_CONTROL_CONTINUE));
  EXPECT_TRUE(WaitFor([&] { return !Exists("A.ACF") && Exists("00000001.REC"); }));
  EXPECT_FALSE(Exists("A.DAT"));
  close(fd);
  EXPECT_EQ(svc::SERVICE_RUNNING, Control(svc::SERVICE_CONTROL_CONTINUE));
  EXPECT_EQ(svc::SERVICE_RUNNING, Control(svc::SERVICE_CONTROL_INTERROGATE));

  // Stopped while paused in the middle of an alert: it stays queued...
  fd = BlockingPair("B");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(svc::SERVICE_PAUSED, Control(svc::SERVICE_CONTROL_PAUSE));
  WriteRecord(fd, "B");
  EXPECT_EQ(svc::SERVICE_STOP_PENDING, Control(svc::SERVICE_CONTROL_STOP));
  EXPECT_TRUE(WaitFor([&] { return State() == svc::SERVICE_STOPPED; }));
  EXPECT_EQ(0, manager_.ProcessId(kName));
  close(fd);
  EXPECT_TRUE(Exists("B.ACF"));
  EXPECT_TRUE(Exists("B.DAT"));
  EXPECT_FALSE(Exists("00000002.REC"));

  // ... and is delivered after the next start.
  std::filesystem::remove(InHome("B.DAT"));
  WriteFile("B.DAT", EncodeRecord(MakeRecord(9, 0x60, 2, "B", "again")), 1000);
  StartRunning();
  EXPECT_TRUE(WaitFor([&] { return !Exists("B.ACF") && Exists("00000002.REC"); }));
  EXPECT_EQ("B", EntryApplication(2));
  EXPECT_EQ(svc::SERVICE_STOP_PENDING, Control(svc::SERVICE_CONTROL_STOP));
  EXPECT_TRUE(WaitFor([&] { return State() == svc::SERVICE_STOPPED; }));
}

// Runs a program with the test's root; its output in `out`.
int RunTool(const std::string& root, const std::string& command, std::string* out) {
  const std::string file = root + "/tool.out";
  std::string cmd = "VAULTRIX_ROOT='" + root + "' VAULTRIX_RUNTIME='" + root + "/run' " + command +
                    " >'" + file + "' 2>&1";
  int status = std::system(cmd.c_str());
  *out = plat::TestRoot::Read(file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AlertProcessTest, EndToEndWithTheTools) {
  if (!std::filesystem::exists(Bin("vxsc"))) GTEST_SKIP() << "vxsc is not built";
  const int cycle = 1000;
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
    for (auto& e : std::filesystem::directory_iterator(home_)) queued |= e.path().extension() == ".ACF";
    return !queued && Exists("00000001.REC");
  }, cycle + 2000));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(cycle + 2000));
  EXPECT_EQ("BACKUP", EntryApplication(1));
  ASSERT_EQ(0, RunTool(root_.dir(), Bin("vxsc") + " stop " + q, &out)) << out;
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
  plat::ChildOptions options = vxtest::AlertProgramOptions(root.dir(), 20);
  options.output = out_path;
  std::vector<std::string> args = {Bin("alert")};
  for (const std::string& p : parameters) args.push_back(p);
  plat::ChildProcess child;
  const bool started = child.Start(args, options);
  EXPECT_TRUE(started);
  if (!started) return "";
  EXPECT_TRUE(WaitFor([&] { return log().size() >= 3 * 41; }, 5000));
  bool ended = child.Stop(5000);
  EXPECT_TRUE(ended);
  EXPECT_EQ(0, child.exit_code());
  return plat::TestRoot::Read(out_path);
}

class AlertByHandTest : public AlertFixture {};

TEST_F(AlertByHandTest, OnlyTheSingleParameterDebugEchoesTheLog) {
  WriteFile("A.ACF", "", 1000);  // logs "Open file failed" every cycle
  struct Case {
    std::vector<std::string> parameters;
    bool echoes;
  } cases[] = {{{"DEBUG"}, true}, {{"debug"}, false}, {{"DEBUG", "DEBUG"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters[0] + " x" + std::to_string(c.parameters.size()));
    std::filesystem::remove(home_ + "/LOG/ALERT.LOG");
    std::string echoed = RunByHand(root_, c.parameters, [this] { return Log(); });
    if (c.echoes) {
      EXPECT_NE(std::string::npos, echoed.find("Open file failed.file = C:\\ALERT\\A.DAT\r\n")) << echoed;
      // The echo is the log; the process may end between the echo of a
      // message and its append.
      const std::string log = Log();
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
  ASSERT_TRUE(WaitFor([&] { return !plat::TestRoot::Read(root_.dir() + "/stderr").empty(); }, 5000));
  child.Stop(5000);
  EXPECT_EQ(plat::TestRoot::Read(root_.dir() + "/stderr"),
            "alert: root " + root_.dir() +
                ", Home C:\\ALERT, LOG C:\\ALERT\\LOG\\ALERT.LOG, EVENTLOG C:\\ALERT, cycle 20 ms\n");
}

TEST(AlertProgram, WithoutTheManagerOrParametersItFails) {
  plat::TestRoot root;
  std::string out;
  int code = RunTool(root.dir(), Bin("alert"), &out);
  EXPECT_NE(0, code);
  EXPECT_NE(std::string::npos, out.find("StartServiceCtrlDispatcher failed.")) << out;
  EXPECT_EQ(0, RunTool(root.dir(), Bin("alert") + " --help", &out));
  EXPECT_NE(std::string::npos, out.find("usage: alert")) << out;
}

}  // namespace
}  // namespace alert
