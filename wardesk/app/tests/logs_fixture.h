// The manager on a test root whose service and manager share the paths
// (the log in C:\ALERT\LOG, the event table in C:\ALERT), with the real
// `alert` program at hand under the service manager, and helpers to read
// the three logs pages.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/event_table.h"
#include "pages/activity_log_view.h"
#include "pages/alert_service_link.h"
#include "pages/alstatic_wnd.h"
#include "pages/event_dlg.h"
#include "plat/svc.h"
#include "shell_fixture.h"

namespace wardesk {

class LogsTest : public ShellTest {
 protected:
  static constexpr int kCycleMs = 100;

  LogsTest() : manager_(root_.platform()) {
    Settings().WriteSettingString(alertcommon::kPathSubkey, nullptr, alertcommon::kLogValue, "C:\\ALERT\\LOG");
    std::filesystem::create_directories(Home() + "/LOG");
    setenv("VAULTRIX_ALERT_CYCLE_MS", std::to_string(kCycleMs).c_str(), 1);
  }
  ~LogsTest() override {
    if (manager_.ProcessId(kAlertServiceName) > 0) {
      plat::svc::ServiceStatus s;
      manager_.Control(kAlertServiceName, plat::svc::SERVICE_CONTROL_STOP, &s);
      WaitFor([&] { return State() == plat::svc::SERVICE_STOPPED; });
    }
    unsetenv("VAULTRIX_ALERT_CYCLE_MS");
  }

  std::string Home() const { return root_.dir() + "/drive_c/ALERT"; }
  std::string Table() const { return Home() + "/ALRECORD.TBL"; }
  std::string Log() const { return plat::TestRoot::Read(Home() + "/LOG/ALERT.LOG"); }
  static std::string Bin(const std::string& program) { return plat::TestRoot::BinaryDir() + "/bin/" + program; }

  CAlStaticWnd& StatusPage(CMainFrame& frame) { return *static_cast<CAlStaticWnd*>(frame.logs_page(0)); }
  CEventDlg& EventPage(CMainFrame& frame) { return *static_cast<CEventDlg*>(frame.logs_page(1)); }
  CActivityLogView& LogPage(CMainFrame& frame) { return *static_cast<CActivityLogView*>(frame.logs_page(2)); }

  // Ten seconds pass: every page's 10-second timer is due at the next check.
  void Tick() {
    root_.clock().Advance(10000);
    QTest::qWait(3 * fw::WindowTimers::kCheckMs);
  }

  static bool WaitFor(const std::function<bool()>& ready, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QTest::qWait(5);
    }
    return true;
  }

  void RegisterService() {
    plat::svc::ServiceConfig config;
    config.name = kAlertServiceName;
    config.image_path = Bin("alert");
    ASSERT_EQ(plat::kSuccess, manager_.Create(config));
  }
  std::uint32_t State() {
    plat::svc::ServiceStatus s;
    return manager_.Query(kAlertServiceName, &s) == plat::kSuccess ? s.current_state : 0;
  }

  // Whether a command is enabled in the frame right now.
  static bool Enabled(CMainFrame& frame, int id) {
    fw::CmdUI ui;
    ui.id = id;
    frame.OnUpdateCmdUI(ui);
    return ui.enabled;
  }

  // Sends `command` to the frame; the texts of the message boxes it shows,
  // each answered with `answer`.
  static QStringList Command(CMainFrame& frame, int command,
                             QMessageBox::StandardButton answer = QMessageBox::Ok) {
    QStringList texts;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->property("answered").toBool()) return;
      box->setProperty("answered", true);
      texts << box->windowTitle() + ": " + box->text();
      if (QAbstractButton* button = box->button(answer)) {
        button->click();
      } else {
        box->reject();
      }
    });
    watch.start();
    frame.SendCommand(command);
    return texts;
  }

  // A table: the counters, then the entries of slots 1, 2, ... (a default
  // entry is a free slot).
  void WriteTable(std::int32_t critical, std::int32_t warning, std::int32_t information,
                  const std::vector<alertcommon::EventEntry>& entries = {}) {
    std::string bytes((entries.size() + 1) * alertcommon::kEventBlockSize, '\0');
    alertcommon::EventTableHeader header;
    header.critical = critical;
    header.warning = warning;
    header.information = information;
    header.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entries[i].Encode(reinterpret_cast<std::uint8_t*>(bytes.data() + (i + 1) * alertcommon::kEventBlockSize));
    }
    root_.Write("drive_c/ALERT/ALRECORD.TBL", bytes);
  }
  static alertcommon::EventEntry Entry(int slot, unsigned priority, const std::string& message,
                                       std::int32_t time = 946684800, const std::string& application = "BACKUP") {
    alertcommon::EventEntry e;
    e.mark.Set(alertcommon::kEntryMark);
    e.file_name.Set(alertcommon::EventFileName(slot));
    e.message.Set(message);
    e.application.Set(application);
    e.priority = static_cast<std::uint8_t>(priority);
    e.time = time;
    return e;
  }
  alertcommon::EventTableHeader Header() const {
    alertcommon::EventTableHeader h;
    const std::string t = plat::TestRoot::Read(Table());
    h.Decode(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    return h;
  }

  // Runs a tool of this build on the test's root; its exit code.
  int Tool(const std::string& tool, const std::string& args, std::string* out) {
    const std::string file = root_.dir() + "/tool.out";
    const std::string cmd = "VAULTRIX_ROOT='" + root_.dir() + "' VAULTRIX_RUNTIME='" + root_.dir() + "/run' '" +
                            Bin(tool) + "' " + args + " >'" + file + "' 2>&1";
    const int status = std::system(cmd.c_str());
    *out = plat::TestRoot::Read(file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // What a local user ("nobody") may do with `path`: "read", "write", both
  // or neither, as open() tells them; "" when the test does not run as root.
  std::string WhatNobodyMay(const std::string& path) {
    if (geteuid() != 0) return "";
    // The way down to the file is open to everyone, so what open() says is
    // the file's own mode.
    for (std::string dir = path.substr(0, path.rfind('/')); dir.size() >= root_.dir().size();
         dir = dir.substr(0, dir.rfind('/'))) {
      chmod(dir.c_str(), 0755);
    }
    const pid_t child = fork();
    if (child == 0) {
      // Only this thread exists in the child: plain system calls, then out.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      int fd = open(path.c_str(), O_RDONLY);
      const bool read = fd >= 0;
      if (fd >= 0) close(fd);
      fd = open(path.c_str(), O_WRONLY);
      const bool write = fd >= 0;
      if (fd >= 0) close(fd);
      _exit((read ? 1 : 0) | (write ? 2 : 0));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "?";
    const int may = WEXITSTATUS(status);
    if (may > 3) return "?";
    return std::string(may & 1 ? "read" : "") + (may == 3 ? " " : "") + (may & 2 ? "write" : "");
  }
  static unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  plat::svc::ServiceManager manager_;
};

}  // namespace wardesk
