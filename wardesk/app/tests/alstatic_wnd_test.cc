// The "Alert Summary" page against the real `alert` program under the
// service manager.
#include <iostream>

#include "logs_fixture.h"
#include "pages/logs_ids.h"

namespace wardesk {
namespace {

namespace svc = plat::svc;

// Command returns the message boxes a command raised, each as title and text; this is the title
// part, the same text as IDS_TITLE.
const QString kCaption = "WARDESK Windows Application: ";

// RegisterService is not called here, so the service manager does not know the service. The page
// shows that as stopped and still offers Start; only the attempt brings the error, 1060 being the
// Windows code for a service that does not exist.
TEST_F(LogsTest, StatusPageWithoutTheService) {
  CMainFrame& frame = Start();
  CAlStaticWnd& page = StatusPage(frame);
  EXPECT_EQ(page.status_line(), "Alert service is stopped.");
  EXPECT_TRUE(Enabled(frame, ID_START_SERVICE));
  EXPECT_FALSE(Enabled(frame, ID_PAUSE_SERVICE));
  EXPECT_FALSE(Enabled(frame, ID_STOP_SERVICE));
  EXPECT_EQ(Command(frame, ID_START_SERVICE),
            QStringList{kCaption + "Failed to open service:Tamberly Alert Notification Server. RC=1060"});
  EXPECT_EQ(page.status_line(), "Alert service is stopped.");
}

// The cases run in order on one page, each changing the file before a tick. In the cut table the
// bytes 07 00 00 00 give 7, the lone 05 gives 5 because the bytes missing after it count as zero,
// and the third counter is 0. The length 5 is passed because the literal contains zero bytes.
TEST_F(LogsTest, StatusPageCountsByPriority) {
  struct Case {
    const char* name;
    std::function<void()> table;
    QStringList shown;
  } cases[] = {
      {"3, 0, 12", [this] { WriteTable(3, 0, 12); }, {"3", "0", "12"}},
      {"no table", [this] { std::filesystem::remove(Table()); }, {"0", "0", "0"}},
      {"a table cut inside the second counter",
       [this] { root_.Write("drive_c/ALERT/ALRECORD.TBL", std::string("\x07\0\0\0\x05", 5)); },
       {"7", "5", "0"}},
  };
  CMainFrame& frame = Start();
  CAlStaticWnd& page = StatusPage(frame);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.table();
    Tick();
    EXPECT_EQ((QStringList{page.counter_text(0), page.counter_text(1), page.counter_text(2)}), c.shown);
  }
  // The missing table was made with a zero header.
  EXPECT_EQ(std::filesystem::file_size(Table()), 5u) << "a damaged table is not rewritten";
  // Removed once more, since the last case wrote its five bytes over the table made in the case
  // before.
  std::filesystem::remove(Table());
  Tick();
  EXPECT_EQ(plat::TestRoot::Read(Table()), std::string(256, '\0'));
}

// Takes one service through start, pause, continue and stop; each step needs the state the step
// before left behind.
TEST_F(LogsTest, StatusPageRunsTheRealService) {
  RegisterService();
  CMainFrame& frame = Start();
  CAlStaticWnd& page = StatusPage(frame);
  // What the line says while the page waits its second before a request.
  QStringList announced;
  std::function<void()> during_pause;
  // The hook sees every sleep on the test clock, so it picks out the page's request pause by its
  // length.
  root_.clock().OnSleep([&](std::uint32_t ms) {
    if (ms != CAlStaticWnd::kRequestPauseMs) return;
    announced << page.status_line();
    if (during_pause) during_pause();
  });

  // Another tool starts the service while the page waits: still a success.
  during_pause = [this] { EXPECT_EQ(plat::kSuccess, svc::ServiceManager(root_.platform()).Start(kAlertServiceName, {})); };
  // By the time the page sends its own request the service has been started already; the empty
  // list means that no message box came up.
  EXPECT_EQ(Command(frame, ID_START_SERVICE), QStringList{});
  // Cleared so that the later pauses do not start the service again.
  during_pause = nullptr;
  EXPECT_EQ(page.status_line(), "Alert service is running.");
  // The page's line can be ahead of the service, so the state is polled and not compared once.
  ASSERT_TRUE(WaitFor([&] { return State() == svc::SERVICE_RUNNING; }));
  EXPECT_FALSE(Enabled(frame, ID_START_SERVICE));
  EXPECT_TRUE(Enabled(frame, ID_PAUSE_SERVICE));
  EXPECT_TRUE(Enabled(frame, ID_STOP_SERVICE));

  EXPECT_EQ(Command(frame, ID_PAUSE_SERVICE), QStringList{});
  EXPECT_EQ(page.status_line(), "Alert service is paused.");
  ASSERT_TRUE(WaitFor([&] { return State() == svc::SERVICE_PAUSED; }));
  EXPECT_TRUE(Enabled(frame, ID_START_SERVICE));
  EXPECT_FALSE(Enabled(frame, ID_PAUSE_SERVICE));
  // A tick makes the page refresh, and the line must survive it.
  Tick();
  EXPECT_EQ(page.status_line(), "Alert service is paused.");

  // Start on a paused service continues it.
  EXPECT_EQ(Command(frame, ID_START_SERVICE), QStringList{});
  EXPECT_EQ(page.status_line(), "Alert service is running.");
  EXPECT_EQ(State(), svc::SERVICE_RUNNING);

  EXPECT_EQ(Command(frame, ID_STOP_SERVICE), QStringList{});
  EXPECT_EQ(page.status_line(), "Alert service is stopped.");
  ASSERT_TRUE(WaitFor([&] { return State() == svc::SERVICE_STOPPED; }));
  std::string out;
  // Asks a separate tool as well, so the stop does not rest on the page's word alone.
  EXPECT_EQ(0, Tool("vxsc", "query '" + std::string(kAlertServiceName) + "'", &out)) << out;
  EXPECT_NE(out.find("STOPPED"), std::string::npos) << out;
  Tick();
  EXPECT_EQ(page.status_line(), "Alert service is stopped.");
  EXPECT_FALSE(Enabled(frame, ID_STOP_SERVICE));

  // Four requests, four pauses, in order. The third text says Continue because Start was chosen on
  // a paused service.
  EXPECT_EQ(announced, (QStringList{"Attempting to Start Alert service...", "Attempting to Pause Alert service...",
                                    "Attemption to Continue Alert service...", "Attempting to Stop Alert service..."}));
  // The hook refers to locals of this test and must be gone before they are.
  root_.clock().OnSleep(nullptr);
}

// What the tool bar offers, read from its Start, Pause and Stop buttons.
std::string ToolBarOffers(CMainFrame& frame) {
  QStringList on;
  for (auto [id, name] : {std::pair{ID_START_SERVICE, "Start"}, {ID_PAUSE_SERVICE, "Pause"}, {ID_STOP_SERVICE, "Stop"}}) {
    QWidget* button = frame.tool_bar()->widgetForAction(frame.ToolBarAction(id));
    if (button != nullptr && button->isEnabled()) on << name;
  }
  return on.join(" ").toStdString();
}

TEST_F(LogsTest, ToolBarFollowsTheServiceRunFromOutside) {
  RegisterService();
  CMainFrame& frame = Start();
  EXPECT_EQ(ToolBarOffers(frame), "Start");
  const std::string name = "'" + std::string(kAlertServiceName) + "'";
  struct Step {
    const char* command;
    std::uint32_t state;
    const char* offers;
    const char* line;
  } steps[] = {
      {"start", svc::SERVICE_RUNNING, "Pause Stop", "Alert service is running."},
      {"pause", svc::SERVICE_PAUSED, "Start Stop", "Alert service is paused."},
      {"continue", svc::SERVICE_RUNNING, "Pause Stop", "Alert service is running."},
      {"stop", svc::SERVICE_STOPPED, "Start", "Alert service is stopped."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    std::string out;
    ASSERT_EQ(0, Tool("vxsc", std::string(step.command) + " " + name, &out)) << out;
    ASSERT_TRUE(WaitFor([&] { return State() == step.state; }));
    Tick();  // one refresh
    EXPECT_EQ(ToolBarOffers(frame), step.offers);
    EXPECT_EQ(StatusPage(frame).status_line(), step.line);
  }

  // The manager's own start: the service is still starting when the
  // request returns; Pause comes as soon as it runs.
  QStringList boxes;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes << box->text();
      box->reject();
    }
  });
  watch.start();
  ClickTool(frame, ID_START_SERVICE);
  ASSERT_TRUE(WaitFor([&] { return State() == svc::SERVICE_RUNNING; }));
  root_.clock().Advance(CAlStaticWnd::kFollowMs);
  EXPECT_TRUE(WaitFor([&] { return ToolBarOffers(frame) == "Pause Stop"; }, 3000)) << ToolBarOffers(frame);

  // Stopped from outside: Stop is no longer offered, so it cannot fail.
  std::string out;
  ASSERT_EQ(0, Tool("vxsc", "stop " + name, &out)) << out;
  ASSERT_TRUE(WaitFor([&] { return State() == svc::SERVICE_STOPPED; }));
  Tick();
  EXPECT_EQ(ToolBarOffers(frame), "Start");
  ClickTool(frame, ID_STOP_SERVICE);
  QTest::qWait(50);
  EXPECT_EQ(boxes, QStringList{});
}

// The counters and the status line are read-only edits: drawn on the
// page's button face like labels, not as white fields.
TEST_F(LogsTest, ReadOnlyEditsReadLikeLabels) {
  CMainFrame& frame = Start();
  CAlStaticWnd& page = StatusPage(frame);
  const QColor face = page.palette().color(QPalette::Button);
  for (int id : {IDC_CRITICAL_COUNT, IDC_WARNING_COUNT, IDC_INFORMATION_COUNT, 104}) {
    SCOPED_TRACE(id);
    QWidget* edit = page.DlgItem(id);
    ASSERT_NE(edit, nullptr);
    const QImage shot = edit->grab().toImage();
    // Right of the text, inside the frame.
    EXPECT_EQ(shot.pixelColor(shot.width() - 5, shot.height() / 2), face);
  }
  EXPECT_TRUE(page.grab().save(QString::fromStdString(wardesk_test::ScreenshotDir() + "/alert-summary-page.png")));
}

// The event table and the activity log the manager creates for the service
// are the service's files: readable by everyone, writable by their owner
// only, whatever umask the manager was started with.
TEST_F(LogsTest, FilesTheManagerMakesForTheServiceOnlyItsOwnerWrites) {
  std::filesystem::remove(Table());
  const mode_t umask_before = ::umask(0);
  CMainFrame& frame = Start();  // the status and event pages make the missing table
  ASSERT_TRUE(std::filesystem::exists(Table()));
  const std::string log = Home() + "/LOG/ALERT.LOG";
  std::filesystem::remove(log);
  Command(frame, ID_CLEAR_ACTIVITY_LOG);  // makes the log anew
  ::umask(umask_before);
  for (const std::string& file : {Table(), log}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(ModeOf(file), 0644u) << std::oct << ModeOf(file);
    const std::string nobody = WhatNobodyMay(file);
    if (nobody.empty()) {
      std::cout << "not run as root: the check as another local user is skipped\n";
    } else {
      EXPECT_EQ(nobody, "read");
    }
  }
}

}  // namespace
}  // namespace wardesk
