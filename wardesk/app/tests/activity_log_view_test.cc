// The "Activity Log" page following the log the service's own logging
// code writes, and clearing it under a running service.
#include "activity_log.h"
#include "fixtures/alert_process.h"
#include "logs_fixture.h"
#include "plat/child_process.h"
#include "plat/clock.h"

namespace wardesk {
namespace {

class ActivityLogViewTest : public LogsTest {
 protected:
  ActivityLogViewTest() : service_log_(root_.platform(), "C:\\ALERT\\LOG\\ALERT.LOG") {}

  static QString Shown(CActivityLogView& page) { return page.edit()->toPlainText(); }

  alert::ActivityLog service_log_;
};

TEST_F(ActivityLogViewTest, FollowsTheLogByItsLength) {
  service_log_.LogMessage("Sending Broadcast.\r\n");
  CMainFrame& frame = Start();
  CActivityLogView& page = LogPage(frame);
  EXPECT_EQ(Shown(page), "Sending Broadcast.\n");
  struct Case {
    const char* name;
    std::function<void()> change;
    bool tab_switch;
    QString shown;
    std::string file;
  } cases[] = {
      {"a line more, shown at the tick", [this] { service_log_.LogMessage("Sending E-Mail.\r\n"); }, false,
       "Sending Broadcast.\nSending E-Mail.\n", "Sending Broadcast.\r\nSending E-Mail.\r\n"},
      {"the same length, other bytes: not read",
       [this] { root_.Write("drive_c/ALERT/LOG/ALERT.LOG", "Sending Broadcast!\r\nSending E-Mail!\r\n"); }, false,
       "Sending Broadcast.\nSending E-Mail.\n", "Sending Broadcast!\r\nSending E-Mail!\r\n"},
      {"cleared: empty view and file",
       [&] { EXPECT_EQ(Command(frame, ID_CLEAR_ACTIVITY_LOG), QStringList{}); }, false, "", ""},
      {"the next line after the clear", [this] { service_log_.LogMessage("Sending SNMP/IP packet.\r\n"); }, false,
       "Sending SNMP/IP packet.\n", "Sending SNMP/IP packet.\r\n"},
      {"a line, then the tab switch", [this] { service_log_.LogMessage("Sending Trouble Ticket to Q.\r\n"); }, true,
       "Sending SNMP/IP packet.\nSending Trouble Ticket to Q.\n",
       "Sending SNMP/IP packet.\r\nSending Trouble Ticket to Q.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    if (c.tab_switch) {
      ClickTab(frame, 1);
      ClickTab(frame, 2);
    } else {
      Tick();
    }
    EXPECT_EQ(Shown(page), c.shown);
    EXPECT_EQ(Log(), c.file);
  }
}

TEST_F(ActivityLogViewTest, ClearKeepsWhatWasNotShownYet) {
  service_log_.LogMessage("Sending Broadcast.\r\n");
  CMainFrame& frame = Start();
  CActivityLogView& page = LogPage(frame);
  service_log_.LogMessage("Sending E-Mail.\r\n");  // after the last load
  page.ClearLog();
  // The line nobody saw yet stays, and is shown at once: view and file agree.
  EXPECT_EQ(Log(), "Sending E-Mail.\r\n");
  EXPECT_EQ(Shown(page), "Sending E-Mail.\n");
  Tick();
  EXPECT_EQ(Shown(page), "Sending E-Mail.\n");
  EXPECT_EQ(page.last_length(), Log().size());
  // With nothing unseen the log is emptied.
  page.ClearLog();
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Shown(page), "");
}

TEST_F(ActivityLogViewTest, ALogTooLargeIsToldOncePerLength) {
  CMainFrame& frame = Start();
  CActivityLogView& page = LogPage(frame);
  root_.Write("drive_c/ALERT/LOG/ALERT.LOG", std::string(ActivityLogFile::kMaxLength, 'x'));
  QStringList shown;
  wardesk_test::WhenModal([&](QWidget* modal) {
    shown << qobject_cast<QMessageBox*>(modal)->text();
    qobject_cast<QMessageBox*>(modal)->accept();
  });
  Tick();
  EXPECT_EQ(shown, QStringList{"The file is too large to open."});
  EXPECT_EQ(Shown(page), "");
  Tick();  // no box: the length did not change
  EXPECT_EQ(page.last_length(), ActivityLogFile::kMaxLength);
}

// Clears again and again while the real service appends a line every 20 ms:
// what the view showed before each clear, with what is left at the end, is
// everything the service wrote (its console echo), in order.
TEST_F(ActivityLogViewTest, ClearsUnderTheRunningServiceLoseNoLine) {
  CMainFrame& frame = Start();
  CActivityLogView& page = LogPage(frame);
  root_.Write("drive_c/ALERT/A.ACF", "");  // "Open file failed.file = ..." every cycle
  plat::ChildOptions options = vxtest::AlertProgramOptions(root_.dir(), 20);
  options.output = root_.dir() + "/echo";
  plat::ChildProcess service;
  ASSERT_TRUE(service.Start({Bin("alert"), "DEBUG"}, options));
  const QString line = "Open file failed.file = C:\\ALERT\\A.DAT\n";
  auto echo = [&] {
    return QString::fromLatin1(plat::TestRoot::Read(root_.dir() + "/echo")).replace("\r\n", "\n");
  };
  // Clears go on until the service has written enough lines between them,
  // however slowly a loaded machine lets it start and cycle.
  plat::Clock& clock = plat::Clock::Default();
  const std::uint64_t deadline = clock.MonotonicMs() + 60000;
  QString seen;
  for (int i = 0; i < 60 || echo().count(line) <= 25; ++i) {
    ASSERT_LT(clock.MonotonicMs(), deadline) << echo().count(line) << " lines after " << i << " clears";
    page.Load();
    seen += Shown(page);
    // The service may append between the load and the clear.
    clock.Sleep(static_cast<std::uint32_t>(i % 7 * 3));
    page.ClearLog();
  }
  ASSERT_TRUE(service.Stop(30000));  // ends at once unless the machine is loaded
  page.Load();
  seen += Shown(page);
  const QString echoed = echo();
  EXPECT_GT(echoed.count(line), 20);
  // The service may end between the echo of its last line and its append.
  EXPECT_TRUE(echoed == seen || echoed == seen + line) << echoed.count(line) << " " << seen.count(line);
}

}  // namespace
}  // namespace wardesk
