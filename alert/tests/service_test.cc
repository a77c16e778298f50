// The service host with a fake control manager: status reports, controls,
// pause in the middle of a delivery, debug mode.
#include "service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "alert_fixture.h"
#include "methods/method_table.h"

namespace alert {
namespace {

using plat::svc::ServiceStatus;
using testing::AlertFixture;
using testing::EncodeRecord;
using testing::MakeRecord;
namespace svc = plat::svc;

// Waits in real time: the worker is a real thread.
bool WaitFor(const std::function<bool()>& ready, int ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!ready()) {
    // The condition is tested before the deadline, so it is checked at least once even with a wait
    // of 0.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Stands in for the control manager and keeps every status report in order, so that tests can
// check the history as well as the last state. The service's threads and the test thread both call
// it, hence the lock.
class FakeHost : public ServiceHost {
 public:
  svc::StatusHandle RegisterHandler(std::string_view name, svc::HandlerFunction handler) override {
    std::lock_guard<std::mutex> lock(mu_);
    name_ = name;
    handler_ = handler;
    // The object's own address serves as the handle, which SetStatus then compares. The handler is
    // stored even when registration is made to fail.
    return fail_register ? nullptr : this;
  }
  bool SetStatus(svc::StatusHandle handle, const ServiceStatus& status) override {
    std::lock_guard<std::mutex> lock(mu_);
    reports_.push_back(status);
    // A report is recorded before it is judged, so a failing one still appears in the history. The
    // size after the push is its 1-based number: with fail_report = 1 the first report fails, and
    // 0 never matches.
    return handle == this && static_cast<int>(reports_.size()) != fail_report;
  }
  // Sends a control the way the dispatcher does: through the registered handler.
  void Send(std::uint32_t control) {
    // The handler is copied under the lock but called outside it. It reports through SetStatus,
    // which takes the same mutex, and std::mutex cannot be locked twice by one thread.
    svc::HandlerFunction h;
    {
      std::lock_guard<std::mutex> lock(mu_);
      h = handler_;
    }
    ASSERT_NE(nullptr, h);
    h(control);
  }
  std::vector<ServiceStatus> reports() const {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_;
  }
  std::uint32_t last_state() const {
    std::lock_guard<std::mutex> lock(mu_);
    // Returns 0 when nothing was reported, which is none of the service states.
    return reports_.empty() ? 0 : reports_.back().current_state;
  }
  std::string name() const {
    std::lock_guard<std::mutex> lock(mu_);
    return name_;
  }

  // Set these before Start, since they are written without the lock.
  bool fail_register = false;
  int fail_report = 0;  // the 1-based report that fails; 0: none

 private:
  mutable std::mutex mu_;
  std::string name_;
  svc::HandlerFunction handler_ = nullptr;
  std::vector<ServiceStatus> reports_;
};

// A method whose delivery waits until the test lets it go.
std::atomic<bool> delivery_entered{false};
// These flags are shared by all tests in this program, so the fixture's constructor resets both.
std::atomic<bool> delivery_released{false};
class SlowMethod : public CNotifyMethod {
 public:
  using CNotifyMethod::CNotifyMethod;
  // Waits in real sleeps, not on the fake clock, so that a test can pause the worker while it is
  // inside the delivery.
  void Run() override {
    delivery_entered = true;
    while (!delivery_released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};
std::unique_ptr<CNotifyMethod> MakeSlow(ServiceContext& c, const AlertRecord& r) {
  return std::make_unique<SlowMethod>(c, r);
}

// Runs the service on real threads with a fake clock and a fake host. The service holds pointers
// to table_ and host_, and the clock hook captures the fixture, so the destructor ends the threads
// before any of these go away.
class ServiceTest : public AlertFixture {
 protected:
  ServiceTest() {
    delivery_entered = false;
    delivery_released = false;
    // A copy, so replacing the first factory does not change the real method table.
    table_ = MethodTable();
    table_[0].factory = MakeSlow;  // broadcast delivers slowly
    service_ = std::make_unique<AlertService>(root_.platform(), host_);
    service_->set_methods(&table_);
    // ServiceMain is given no service object, so the instance must be installed before Start.
    AlertService::Install(service_.get());
    // Every cycle costs a real millisecond so the worker does not spin.
    root_.clock().OnSleep([this](std::uint32_t ms) {
      // Other sleeps, such as the short ones of a queue scan, are not counted; cycles_ therefore
      // follows whole worker cycles. The hook runs on the worker's thread, which is why the
      // counter is atomic.
      if (ms == kCycleMs) {
        ++cycles_;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // The order matters. The slow delivery is let go first so that nothing waits on it, then a
  // service still running is told to stop, ServiceMain is joined, the service is destroyed, and
  // only then is the hook that uses this fixture removed.
  ~ServiceTest() override {
    delivery_released = true;
    // A stop is sent only to a service that has reported, has not ended and was not already told
    // to stop. After a failed registration there are no reports, and nothing is sent.
    if (host_.last_state() != 0 && host_.last_state() != svc::SERVICE_STOPPED &&
        !service_->stop_signalled()) {
      host_.Send(svc::SERVICE_CONTROL_STOP);
    }
    if (main_.joinable()) main_.join();
    service_.reset();
    root_.clock().OnSleep(nullptr);
  }

  // Runs ServiceMain on its own thread, as the dispatcher does.
  void Start(std::vector<std::string> args = {kInstalledServiceName}) {
    // argv points into these strings, so they live in the fixture and not in the caller's
    // temporary.
    args_ = std::move(args);
    main_ = std::thread([this] {
      std::vector<char*> argv;
      for (std::string& a : args_) argv.push_back(a.data());
      argv.push_back(nullptr);
      ServiceMain(static_cast<int>(args_.size()), argv.data());
    });
  }
  void StartRunning() {
    Start();
    ASSERT_TRUE(WaitFor([&] { return host_.last_state() == svc::SERVICE_RUNNING; }));
  }
  // Sends a control and returns the state the handler reported (a stop is
  // followed by Main's own report of stopped).
  std::uint32_t Send(std::uint32_t control) {
    // The handler reports before Send returns, so the first report past the old count is its own.
    // With 3 reports before a stop, r[3] is stop pending, whether or not Main has already added
    // r[4], stopped.
    std::size_t before = host_.reports().size();
    host_.Send(control);
    std::vector<ServiceStatus> r = host_.reports();
    EXPECT_LT(before, r.size());
    return r.size() > before ? r[before].current_state : 0;
  }
  void Stop() {
    EXPECT_EQ(svc::SERVICE_STOP_PENDING, Send(svc::SERVICE_CONTROL_STOP));
    // Once ServiceMain has returned its last report is in, so the last two entries can be checked
    // by position.
    main_.join();
    std::vector<ServiceStatus> r = host_.reports();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(svc::SERVICE_STOP_PENDING, r[r.size() - 2].current_state);
    EXPECT_EQ(svc::SERVICE_STOPPED, host_.last_state());
  }
  // Whether the worker's cycle count moves within `ms` of real time.
  bool WorkerMoves(int ms = 50) {
    std::uint64_t before = cycles_;
    // Asks for two more cycles, because one may come from a cycle that was already under way: from
    // 5 the count must reach 7. A moving worker returns early; a still one costs the whole wait.
    return WaitFor([&] { return cycles_ > before + 1; }, ms);
  }

  FakeHost host_;
  std::array<MethodEntry, 8> table_;
  std::unique_ptr<AlertService> service_;
  std::thread main_;
  std::vector<std::string> args_;
  std::atomic<std::uint64_t> cycles_{0};
};

TEST_F(ServiceTest, StartAndStopReportTheirStates) {
  StartRunning();
  EXPECT_EQ("Tamberly Alert Notification Service", host_.name());
  Stop();
  struct Want {
    // The checkpoint rises from 1 to 2 while the start is pending, is 0 in the settled states and
    // begins again at 1 for the stop. Controls are accepted only from running onwards.
    std::uint32_t state, accepted, checkpoint, wait_hint;
  } want[] = {
      {svc::SERVICE_START_PENDING, 0, 1, 3000}, {svc::SERVICE_START_PENDING, 0, 2, 3000},
      {svc::SERVICE_RUNNING, 3, 0, 0},          {svc::SERVICE_STOP_PENDING, 3, 1, 3000},
      {svc::SERVICE_STOPPED, 3, 0, 0},
  };
  std::vector<ServiceStatus> reports = host_.reports();
  // The sizes must match exactly, so an extra report fails the test as much as a missing one.
  ASSERT_EQ(std::size(want), reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(svc::SERVICE_WIN32_OWN_PROCESS, reports[i].service_type);
    EXPECT_EQ(want[i].state, reports[i].current_state);
    EXPECT_EQ(want[i].accepted, reports[i].controls_accepted);
    EXPECT_EQ(want[i].checkpoint, reports[i].check_point);
    EXPECT_EQ(want[i].wait_hint, reports[i].wait_hint);
    EXPECT_EQ(0u, reports[i].win32_exit_code);
    EXPECT_EQ(0u, reports[i].service_specific_exit_code);
  }
}

TEST_F(ServiceTest, ControlsFollowTheState) {
  StartRunning();
  EXPECT_TRUE(WorkerMoves());
  EXPECT_EQ(svc::SERVICE_RUNNING, Send(svc::SERVICE_CONTROL_CONTINUE));  // changes nothing
  EXPECT_TRUE(WorkerMoves());
  EXPECT_EQ(svc::SERVICE_PAUSED, Send(svc::SERVICE_CONTROL_PAUSE));
  EXPECT_TRUE(service_->worker_suspended());
  EXPECT_FALSE(WorkerMoves());
  // Pauses do not add up: after this second one, the single continue below is enough to set the
  // worker moving again.
  EXPECT_EQ(svc::SERVICE_PAUSED, Send(svc::SERVICE_CONTROL_PAUSE));  // a second pause
  EXPECT_EQ(svc::SERVICE_PAUSED, Send(svc::SERVICE_CONTROL_INTERROGATE));
  EXPECT_EQ(svc::SERVICE_PAUSED, Send(200));  // any other code
  EXPECT_EQ(0u, host_.reports().back().check_point);
  EXPECT_FALSE(WorkerMoves());
  EXPECT_EQ(svc::SERVICE_RUNNING, Send(svc::SERVICE_CONTROL_CONTINUE));
  EXPECT_FALSE(service_->worker_suspended());
  EXPECT_TRUE(WorkerMoves());
  EXPECT_EQ(svc::SERVICE_RUNNING, Send(svc::SERVICE_CONTROL_INTERROGATE));
  EXPECT_EQ(svc::SERVICE_PAUSED, Send(svc::SERVICE_CONTROL_PAUSE));
  Stop();  // while paused
  EXPECT_TRUE(service_->worker_suspended());  // not resumed before the end
}

TEST_F(ServiceTest, PauseHoldsTheWorkerInTheMiddleOfADelivery) {
  WritePair("A", EncodeRecord(MakeRecord(1, kActionBroadcast, 2, "APP", "slow")), 1000);
  StartRunning();
  // Pausing only after Run has been entered makes the pause land inside the delivery and not
  // between cycles.
  ASSERT_TRUE(WaitFor([] { return delivery_entered.load(); }));
  EXPECT_EQ(svc::SERVICE_PAUSED, Send(svc::SERVICE_CONTROL_PAUSE));
  // The delivery could finish now, but the worker stands still where it was.
  delivery_released = true;
  // Gives a worker that was not really stopped ample time to see the flag and finish, which would
  // remove the marker.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Exists("A.ACF"));
  EXPECT_FALSE(Exists("00000001.REC"));
  EXPECT_EQ(svc::SERVICE_RUNNING, Send(svc::SERVICE_CONTROL_CONTINUE));
  EXPECT_TRUE(WaitFor([&] { return !Exists("A.ACF") && !Exists("A.DAT"); }));
  // Checked without waiting: the event file must already be there once the pair is gone.
  EXPECT_TRUE(Exists("00000001.REC"));
  Stop();
}

TEST_F(ServiceTest, StopWhilePausedLeavesTheAlertQueued) {
  WritePair("A", EncodeRecord(MakeRecord(1, kActionBroadcast, 2, "APP", "slow")), 1000);
  StartRunning();
  ASSERT_TRUE(WaitFor([] { return delivery_entered.load(); }));
  EXPECT_EQ(svc::SERVICE_PAUSED, Send(svc::SERVICE_CONTROL_PAUSE));
  // The delivery is free to finish, but the stop does not resume the worker, so it gets no
  // further. The pair stays and no event file is written.
  delivery_released = true;
  Stop();
  EXPECT_TRUE(Exists("A.ACF"));
  EXPECT_TRUE(Exists("A.DAT"));
  EXPECT_FALSE(Exists("00000001.REC"));
}

TEST_F(ServiceTest, RegistrationFailureReportsNothing) {
  host_.fail_register = true;
  Start();
  // No control is sent: ServiceMain has to return by itself when it gets no handle.
  main_.join();
  EXPECT_TRUE(host_.reports().empty());
  EXPECT_EQ(0u, cycles_.load());
}

TEST_F(ServiceTest, FailedStatusReportIsFatal) {
  host_.fail_report = 1;
  Start();
  main_.join();
  std::vector<ServiceStatus> r = host_.reports();
  ASSERT_EQ(2u, r.size());  // the failed start pending, then stopped
  EXPECT_EQ(svc::SERVICE_STOPPED, r[1].current_state);
  std::vector<plat::FakeEventLog::Event> events = root_.events().events();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("Tamberly Alert Notification Service", events[0].source);
  EXPECT_EQ(0xC0000001u, events[0].event_id);
  ASSERT_EQ(2u, events[0].strings.size());
  // The second string names the call that failed.
  EXPECT_EQ("SetServiceStatus", events[0].strings[1]);
  EXPECT_EQ(0u, cycles_.load());  // no worker was started
}

TEST_F(ServiceTest, FailedRunningReportStopsTheService) {
  // The third report is the one for running, after two of start pending.
  host_.fail_report = 3;
  Start();
  main_.join();
  // The rejected running report is in the history too, so the last state shows that a stopped
  // report followed it.
  EXPECT_EQ(svc::SERVICE_STOPPED, host_.last_state());
  EXPECT_EQ(1u, root_.events().events().size());
}

TEST_F(ServiceTest, SettingsPlaceTheLogAndHome) {
  alertcommon::Settings settings(root_.platform().registry());
  std::filesystem::create_directories(root_.dir() + "/drive_d/Q");
  std::filesystem::create_directories(root_.dir() + "/drive_d/L");
  // The settings have to be in place before the service starts and builds its context.
  settings.WriteSettingString("Path", nullptr, "Home", "D:\\Q");
  settings.WriteSettingString("Path", nullptr, "LOG", "D:\\L");
  // A marker without a record makes the worker log a failed open. Finding D:\Q\X.DAT in the log on
  // D:\L proves both settings at once.
  root_.Write("drive_d/Q/X.ACF", "");
  StartRunning();
  EXPECT_EQ("D:\\Q", service_->context()->home);
  EXPECT_EQ("D:\\L\\ALERT.LOG", service_->context()->log.path());
  EXPECT_TRUE(WaitFor([&] {
    return plat::TestRoot::Read(root_.dir() + "/drive_d/L/ALERT.LOG").find("D:\\Q\\X.DAT") !=
           std::string::npos;
  }));
  Stop();
}

TEST_F(ServiceTest, OnlyTheSingleParameterDebugEchoesTheLog) {
  struct Case {
    std::vector<std::string> args;
    bool echoes;
  } cases[] = {
      {{kInstalledServiceName, "DEBUG"}, true},
      {{kInstalledServiceName, "debug"}, false},
      {{kInstalledServiceName, "Debug"}, false},
      {{kInstalledServiceName, "DEBUG", "DEBUG"}, false},
      {{kInstalledServiceName}, false},
  };
  WriteFile("A.ACF", "", 1000);  // logs "Open file failed" every cycle
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "no parameter");
    // Each case starts without a log, so the wait for a non-empty one below cannot be met by lines
    // of the case before.
    std::filesystem::remove(home_ + "/LOG/ALERT.LOG");
    std::FILE* console = std::tmpfile();
    ASSERT_NE(nullptr, console);
    service_->set_console_stream(console);
    Start(c.args);
    // The host keeps its history between cases, but the one before ended in stopped, so running
    // here can only come from this start.
    ASSERT_TRUE(WaitFor([&] { return host_.last_state() == svc::SERVICE_RUNNING; }));
    ASSERT_TRUE(WaitFor([&] { return Log().size() > 0; }));
    EXPECT_EQ(c.echoes, service_->debug());
    Stop();
    service_.reset();  // ends the worker, so nothing more is logged
    std::string log = Log();
    std::rewind(console);
    std::string echoed;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, console)) echoed.append(buf, n);
    std::fclose(console);
    if (c.echoes) {
      // Every message of the log, in order; the worker may add one to the
      // file after the console was let go.
      EXPECT_EQ(0u, log.rfind(echoed, 0)) << echoed << "\n" << log;
      EXPECT_NE(std::string::npos, echoed.find("Open file failed.file = C:\\ALERT\\A.DAT\r\n"));
    } else {
      EXPECT_EQ("", echoed);
    }
    // The old service is gone, so the next case needs a new one, set up as in the constructor. The
    // clock hook belongs to the fixture and stays.
    service_ = std::make_unique<AlertService>(root_.platform(), host_);
    service_->set_methods(&table_);
    AlertService::Install(service_.get());
  }
}

// Runs the loop on the test's own thread, without a service or host.
class WorkerLoopTest : public AlertFixture {};

TEST_F(WorkerLoopTest, OneAlertPerTwentySecondCycle) {
  WritePair("C", EncodeRecord(MakeRecord(1, 0, 2, "C", "m")), 1000);
  WritePair("A", EncodeRecord(MakeRecord(2, 0, 2, "A", "m")), 1001);
  WritePair("B", EncodeRecord(MakeRecord(3, 0, 2, "B", "m")), 1002);
  std::atomic<bool> retire{false};
  std::vector<std::string> left;  // the queue as each cycle begins
  int cycles = 0;
  // The hook sees the queue at each cycle's sleep, before that cycle takes its pair. Names are
  // gathered in alphabetical order, whatever the order of delivery: C is oldest and goes first, so
  // "ABC" becomes "AB", then "B", then empty.
  root_.clock().OnSleep([&](std::uint32_t ms) {
    if (ms != kCycleMs) return;
    std::string now;
    for (const char* n : {"A", "B", "C"}) {
      if (Exists(std::string(n) + ".ACF")) now += n;
    }
    left.push_back(now);
    // The loop has no other end here. The flag is raised in the fourth sleep, and four entries in
    // the list show that no fifth cycle began.
    if (++cycles == 4) retire = true;
  });
  WorkerLoop(context_, kCycleMs, &retire);
  // The hook refers to local variables, so it must be removed before they go out of scope.
  root_.clock().OnSleep(nullptr);
  EXPECT_EQ((std::vector<std::string>{"ABC", "AB", "B", ""}), left);
}

TEST(CycleSetting, DefaultsToTwentySeconds) {
  struct Case {
    const char* value;
    // Only a whole positive number that fits is used. "12x" has a trailing letter and 99999999999
    // is above 4294967295, the most 32 bits can hold, so both fall back to 20000, as do zero and
    // negative values.
    std::uint32_t cycle;
  } cases[] = {{nullptr, 20000}, {"", 20000}, {"250", 250}, {"0", 20000},
               {"-5", 20000},    {"12x", 20000}, {"99999999999", 20000}};
  for (const Case& c : cases) {
    // A null value means unset, which is a different case from set but empty.
    if (c.value) {
      setenv(kCycleEnvironment, c.value, 1);
    } else {
      unsetenv(kCycleEnvironment);
    }
    EXPECT_EQ(c.cycle, CycleFromEnvironment()) << (c.value ? c.value : "unset");
  }
  // The environment belongs to the whole process, so the variable is cleared for tests that run
  // later.
  unsetenv(kCycleEnvironment);
}

}  // namespace
}  // namespace alert
