/*
 * Drives the whole program through mouse, keys and commands and checks what the frame, its tab
 * windows, menus, dialogs and help then show. Apart from the two tests in which InitInstance must
 * fail, and which build their own CWardeskApp on the test root, each test calls Start() and then
 * switches windows with ClickTool and pages with ClickTab. A step that opens a modal box does not
 * return until the box closes, so its answer is registered with WhenModal beforehand. Settings and
 * files go into root_ before the step that reads them.
 */
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QStatusBar>

#include "framework/help_viewer.h"
#include "controls/print_dialog.h"
#include "label_page.h"
#include "plat/child_process.h"
#include "plat/library.h"
#include "plat/named_mutex.h"
#include "plat/netmap.h"
#include "print_peer.h"
#include <QGroupBox>
#include <QLabel>

#include "shell_fixture.h"

namespace wardesk {
namespace {

// Runs InitInstance while answering the message box it shows; the text
// seen ("" when none came up).
QString StartRefused(CWardeskApp& app, bool* started) {
  QString seen;
  // Registered before InitInstance, which stays inside the message box until this handler has
  // closed it.
  wardesk_test::WhenModal([&](QWidget* box) {
    // Joins caption and text as "caption: text", the form the callers compare with. The label name
    // is the one Qt gives the text of a QMessageBox, so another kind of dialog cannot be read this
    // way.
    seen = box->windowTitle() + ": " + box->findChild<QLabel*>("qt_msgbox_label")->text();
    // Enter presses the default button; the box closes and InitInstance can go on to return its
    // result.
    QTest::keyClick(box, Qt::Key_Enter);
  });
  *started = app.InitInstance();
  return seen;
}

TEST_F(ShellTest, StartUpRefusesAnIncompleteInstallationAndAMissingControlLibrary) {
  // Each case spoils one thing in an installation that is otherwise complete, so the message seen
  // belongs to that one fault.
  struct Case {
    const char* name;
    std::function<void(plat::TestRoot&)> arrange;
    const char* message;
  };
  const Case cases[] = {
      {"no Home",
       [](plat::TestRoot& root) {
         alertcommon::Settings(root.platform().registry()).WriteSettingString("Path", nullptr, "Home", "");
       },
       kMsgInstallIncomplete},
      {"no control library",
       [](plat::TestRoot& root) {
         plat::RegKey key;
         root.platform().registry().CreateKey(plat::Hive::kLocalMachine, plat::kLibraryMapKey, "", 0,
                                                   plat::KEY_ALL_ACCESS, &key);
         // Maps the library's name to a path where no file exists, so loading it fails. Nothing
         // takes this entry back, so this case has to stay the last one.
         key.SetString(kControlLibraryName, root.dir() + "/missing.so");
       },
       kMsgNoControlLibrary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case overwrites Home in the root that all cases share. Without this line the
    // second case would start with two faults and could stop at the wrong message.
    Settings().WriteSettingString("Path", nullptr, "Home", "C:\\ALERT");
    c.arrange(root_);
    // A local program object; the fixture's app_ stays null, so its destructor has no instance to
    // exit.
    CWardeskApp app(root_.platform());
    // Starts as true so that the false expected below can only have come from InitInstance.
    bool started = true;
    EXPECT_EQ(StartRefused(app, &started), QString("WARDESK Windows Application: ") + c.message);
    EXPECT_FALSE(started);
    EXPECT_EQ(app.main_frame(), nullptr);
  }
}

TEST_F(ShellTest, ControlLibraryGivesTheSpinControlClassWithJustificationOn) {
  Start();
  const fw::ControlFactory* spin_class = app_->FindControlClass("TBNumSpin");
  ASSERT_NE(spin_class, nullptr);
  QWidget form;
  // Calls the class's factory directly, as a form would for a custom control; 150 is just the id
  // given to this one.
  auto* spin = qobject_cast<QSpinBox*>((*spin_class)(&form, {fw::ControlKind::kCustom, 150}));
  ASSERT_NE(spin, nullptr);
  // The mask drops the vertical part of the alignment, which this test leaves open.
  EXPECT_EQ(spin->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight) << "EnableStatic3DJustification(1)";
  // app_ stays set, so the fixture's destructor calls ExitInstance once more; the function has to
  // bear a second call.
  app_->ExitInstance();
  EXPECT_EQ(app_->FindControlClass("TBNumSpin"), nullptr) << "gone with the library";
}

TEST_F(ShellTest, SecondCopyIsRefusedAndTheFirstStays) {
  plat::ChildProcess first;
  // The first copy is a real process on the same test root, so that both copies meet the same
  // mutex. It draws offscreen, and its output is thrown away.
  ASSERT_TRUE(first.Start({plat::TestRoot::BinaryDir() + "/bin/wardesk"},
                          {.env = {"VAULTRIX_ROOT=" + root_.dir(), "QT_QPA_PLATFORM=offscreen"},
                           .unset = {"VAULTRIX_RUNTIME"},
                           .output = "/dev/null",
                           .error_with_output = true}));
  // The first copy holds the mutex once it is up (real time: a busy
  // machine may take a while to start it).
  std::unique_ptr<plat::NamedMutex> probe;
  // Up to 1000 tries with 20 ms after each failure, so a copy that never starts is given up after
  // some 20 seconds.
  for (int i = 0; i < 1000 && !probe; ++i) {
    if (plat::NamedMutex::Open(root_.platform(), kInstanceMutexName, &probe) != plat::kSuccess) QTest::qWait(20);
  }
  ASSERT_TRUE(probe) << "the first copy did not start";
  // Lets go of the test's own handle, so that the refusal below is owed to the first copy alone.
  probe.reset();
  CWardeskApp second(root_.platform());
  bool started = true;
  EXPECT_EQ(StartRefused(second, &started), QString("WARDESK Windows Application: ") + kMsgRunningAlready);
  EXPECT_FALSE(started);
  // Leaves the first copy a moment in which it would end if the refused start had disturbed it.
  QTest::qWait(100);
  EXPECT_TRUE(first.running());
}

TEST_F(ShellTest, StartUpPictureIsUpWhileThePagesAreMadeAndGoneAfter) {
  bool seen = false;
  // Queued before Start(), so it runs the first time events are handled. If that happened only
  // after start-up, the picture would be gone and seen would stay false.
  QTimer::singleShot(0, [&] {  // runs while the frame lets waiting messages run
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "StartUpPicture" || !w->isVisible()) continue;
      QWidget* picture = w->findChild<QWidget*>("control272");
      // Centred by whole-number division: a window 301 wide with a picture 200 wide puts it at x =
      // 50.
      seen = picture && !picture->isEnabled() && picture->x() == (w->width() - picture->width()) / 2 &&
             w->windowTitle().isEmpty();
    }
  });
  Start();
  EXPECT_TRUE(seen);
  // Qt lists hidden top-level widgets here too, so the picture's window must be destroyed, not
  // just hidden.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "StartUpPicture");
}

TEST_F(ShellTest, FrameStartsCentredOnTheLogsWindowWithItsBars) {
  CMainFrame& frame = Start();
  const QRect screen = frame.screen()->geometry();
  EXPECT_EQ(frame.size(), QSize(520, 480));
  // Half the frame's 520 x 480 is taken off the middle of the screen: on 1024 x 768 the corner
  // lies at (252, 144).
  EXPECT_EQ(frame.pos(), QPoint(screen.width() / 2 - 260, screen.height() / 2 - 240));
  EXPECT_EQ(frame.windowTitle(), "Rozor Irododo");
  EXPECT_EQ(frame.current_window(), frame.logs_window());
  EXPECT_FALSE(frame.config_window()->isVisible());
  EXPECT_FALSE(frame.selector()->isVisible());
  EXPECT_EQ(frame.StatusText(), "Ready");
  EXPECT_EQ(frame.tool_bar()->height(), 40);
  EXPECT_EQ(frame.ToolBarAction(ID_START_SERVICE)->toolTip(), "Run service");
  EXPECT_EQ(frame.ToolBarAction(ID_START_SERVICE)->statusTip(), "Run service");
  EXPECT_TRUE(frame.ToolBarAction(ID_WINDOW_LOGS)->isChecked());
  QWidget* pause = frame.tool_bar()->widgetForAction(frame.ToolBarAction(ID_PAUSE_SERVICE));
  QTest::mouseMove(pause, pause->rect().center());
  EXPECT_EQ(frame.StatusText(), "Pause service") << "the prompt of the button under the mouse";
  QTest::mouseMove(frame.logs_window(), QPoint(200, 200));
  EXPECT_EQ(frame.StatusText(), "Ready");
  QStringList labels;
  // Gathers the logs window's three labels, then the configuration window's six. Their order gives
  // the indexes ClickTab takes elsewhere: configuration tab 3 is SNMP, logs tab 2 is Activity Log.
  // The cast gives both list elements one type.
  for (CVXTabWnd* w : {frame.logs_window(), static_cast<CVXTabWnd*>(frame.config_window())}) {
    for (int i = 0; i < w->tab_count(); ++i) labels << w->Label(i);
  }
  EXPECT_EQ(labels.join(","), "Alert Summary,Event Log,Activity Log,Summary,Broadcast,Pager,SNMP,Trouble Ticket,Email");
  EXPECT_EQ(frame.config_window()->config().name(), "ALERT");
}

// The menu for every window and tab, reached by clicking the tool bar and
// the tabs; the common popups are checked once in full.
TEST_F(ShellTest, MenuFollowsTheWindowAndTab) {
  struct Case {
    // window is the tool bar command to click, tab the index within that window, and menu the
    // number menu_resource() must then report.
    int window, tab, menu;
    const char* operations;  // "" when the menu has no operations popup
  };
  const Case cases[] = {
      {ID_WINDOW_LOGS, 0, 3, "&Operations[Start Service|Stop Service|Pause Service]"},
      {ID_WINDOW_LOGS, 1, 10,
       "&Operations[Clear &All Scan Records|&Clear Selected Scan Records|&View Scan Record]"},
      {ID_WINDOW_LOGS, 2, 8, "&Operations[Clear Activity &Log]"},
      {ID_WINDOW_CONFIG, 0, 4, ""},
      {ID_WINDOW_CONFIG, 1, 4, ""},
      {ID_WINDOW_CONFIG, 2, 5, "&Operation[&New|&Modify|&Delete]"},
      {ID_WINDOW_CONFIG, 3, 9, "&Operation[&New|&Modify|&Delete]"},
      {ID_WINDOW_CONFIG, 4, 6, ""},
      {ID_WINDOW_CONFIG, 5, 7, "&Operation[&Return Receipt|-|&Address|-|A&ttach |&Dettach]"},
  };
  // One frame serves all cases in turn, so the menu must also change correctly from the one
  // before, within a window and across windows.
  CMainFrame& frame = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "menu " << c.menu);
    ClickTool(frame, c.window);
    ClickTab(frame, c.tab);
    EXPECT_EQ(frame.menu_resource(), c.menu);
    // Only the Event Log and Activity Log menus carry the print items.
    const bool print = c.menu == 10 || c.menu == 8;
    // For menu 8 this gives "&File[&Print...\tCtrl+P|P&rint Setup...|-|E&xit] ", for menu 4 just
    // "&File[E&xit] ".
    QString expected = QString("&File[") + (print ? "&Print...\tCtrl+P|P&rint Setup...|-|" : "") + "E&xit] ";
    if (*c.operations) expected += QString(c.operations) + " ";
    expected += "&View[&Toolbar|&Status Bar] &Windows[&Event and Activity Logs|Application &Configuration] ";
    // Two menus word their help items differently: 7 has "&Help" for the contents, and 5 has
    // "Search..." without a key.
    expected += QString("&Help[") + (c.menu == 7 ? "&Help" : "&Contents") + "|" +
                (c.menu == 5 ? "Search..." : "&Search...") + "|&Using Help|-|&About Rozor Irododo...]";
    EXPECT_EQ(MenuText(frame), expected);
  }
}

TEST_F(ShellTest, SelectorListsTheAltFilesAfterDefault) {
  root_.Write("drive_c/ALERT/NOWHERE.ALT", "");  // not in CONTROL
  CMainFrame& frame = Start();
  // A directory that does not exist and one without .ALT files must both leave DEFAULT alone in
  // the list.
  for (const char* control : {"C:\\NO\\SUCH\\DIR", "C:\\ALERT\\CONTROL"}) {
    SCOPED_TRACE(control);
    Settings().WriteSettingString(alertcommon::kPathSubkey, nullptr, alertcommon::kControlValue, control);
    ClickTool(frame, ID_WINDOW_CONFIG);
    EXPECT_EQ(frame.selector()->count(), 1);
    EXPECT_EQ(frame.selector()->currentText(), "DEFAULT");
    // Goes back to the logs window so that the next click is a real switch; the list is filled
    // anew on entering the configuration window.
    ClickTool(frame, ID_WINDOW_LOGS);
  }
  // The extension is matched in either case and names are shown in capitals, so pager.alt appears
  // as PAGER; readme.txt must not appear.
  root_.Write("drive_c/ALERT/CONTROL/pager.alt", "");
  root_.Write("drive_c/ALERT/CONTROL/NET.ALT", "");
  root_.Write("drive_c/ALERT/CONTROL/readme.txt", "");
  ClickTool(frame, ID_WINDOW_CONFIG);
  QStringList items;
  for (int i = 0; i < frame.selector()->count(); ++i) items << frame.selector()->itemText(i);
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0], "DEFAULT");
  items.removeFirst();
  // Only DEFAULT has a fixed place. The files may come in any directory order, so they are sorted
  // before comparing.
  items.sort();
  EXPECT_EQ(items.join(","), "NET,PAGER");
}

TEST_F(ShellTest, SelectorKeepsTheLastChoiceAcrossWindowSwitches) {
  root_.Write("drive_c/ALERT/CONTROL/NET.ALT", "");
  CMainFrame& frame = Start();
  ClickTool(frame, ID_WINDOW_CONFIG);
  frame.selector()->setFocus();
  // Down moves a closed combo box from DEFAULT to the next entry and applies it at once.
  QTest::keyClick(frame.selector(), Qt::Key_Down);  // the user picks NET
  EXPECT_EQ(frame.application_name(), "NET");
  EXPECT_EQ(frame.config_window()->config().name(), "NET");
  // Two rounds, so that the choice must outlive more than one hiding and showing of the selector.
  for (int i = 0; i < 2; ++i) {
    ClickTool(frame, ID_WINDOW_LOGS);
    EXPECT_FALSE(frame.selector()->isVisible());
    ClickTool(frame, ID_WINDOW_CONFIG);
  }
  EXPECT_EQ(frame.selector()->currentText(), "NET");
  EXPECT_EQ(frame.config_window()->config().name(), "NET");
  QTest::keyClick(frame.selector(), Qt::Key_Up);
  EXPECT_EQ(frame.config_window()->config().name(), "ALERT") << "DEFAULT edits ALERT";
}

TEST_F(ShellTest, F1OpensTheTopicOfThePageOnScreen) {
  CMainFrame& frame = Start();
  QTest::keyClick(&frame, Qt::Key_F1);
  EXPECT_EQ(app_->Help().current_topic(), 15) << "the status page";
  ClickTool(frame, ID_WINDOW_CONFIG);
  ClickTab(frame, 3);
  QTest::keyClick(&frame, Qt::Key_F1);
  EXPECT_EQ(app_->Help().current_topic(), 27) << "the SNMP page, not the contents";
  frame.SendCommand(ID_HELP_SEARCH);
  EXPECT_EQ(app_->Help().current_topic(), fw::HelpViewer::kSearchPage);
}

TEST_F(ShellTest, CtrlPInTheConfigurationWindowPrintsTheLogsWindowPage) {
  const std::string spool = AddSpoolQueue();
  CMainFrame& frame = Start();
  // Leaves Activity Log current in the logs window, while SNMP is the page on screen when the key
  // is pressed.
  ClickTab(frame, 2);
  ClickTool(frame, ID_WINDOW_CONFIG);
  ClickTab(frame, 3);
  ChooseFirstPrinterWhenAsked();
  // The SNMP page's menu has no Print item, so the key has to work without one.
  QTest::keyClick(&frame, Qt::Key_P, Qt::ControlModifier);
  std::vector<std::string> jobs = plat::testing::IppPrinterPeer::ListJobs(spool);
  ASSERT_EQ(jobs.size(), 1u);
  std::vector<std::string> pages = plat::testing::PdfLayoutPages(jobs[0]);
  // Stops the test here when nothing was laid out, since pages[0] is read next.
  ASSERT_FALSE(pages.empty());
  EXPECT_NE(pages[0].find("Activity Log"), std::string::npos) << pages[0];
  EXPECT_EQ(pages[0].find("SNMP"), std::string::npos) << "not the page on screen";
}

TEST_F(ShellTest, CaptionDoubleClickAndMinimiseKeepTheWindowNormal) {
  CMainFrame& frame = Start();
  frame.move(40, 30);
  frame.resize(600, 500);
  QTest::qWait(20);
  // The window manager's maximise (its button, or its own caption double
  // click) is its to make: the window stays maximised.
  frame.showMaximized();
  QTest::qWait(50);
  EXPECT_TRUE(frame.isMaximized());
  frame.showNormal();
  QTest::qWait(50);
  // Sets a known place and size again, both different from the start-up ones, so that the next
  // step shows which of them it changes.
  frame.move(40, 30);
  frame.resize(600, 500);
  QTest::qWait(20);
  // Takes the size from 600 x 500 back to the starting 520 x 480 but leaves the corner at (40,
  // 30).
  frame.OnNcLButtonDblClk();  // a caption double click that reaches the window
  EXPECT_EQ(frame.size(), QSize(520, 480));
  EXPECT_EQ(frame.pos(), QPoint(40, 30));
  frame.showMinimized();
  QTest::qWait(50);
  EXPECT_FALSE(frame.isMinimized()) << "restored at once";
  // Unlike the left button, this one resets place and size together.
  frame.OnNcRButtonDblClk();
  EXPECT_EQ(frame.geometry(), QRect(0, 0, 640, 480));
}

// Print Setup opens again on the printer chosen there before; the dialog
// offers printers only (every job prints all its pages), its label's
// ampersand marks a key.
TEST_F(ShellTest, PrintSetupRemembersThePrinter) {
  AddSpoolQueue();
  plat::NetworkMap map(root_.platform().registry());
  ASSERT_EQ(map.SetQueue({std::string(plat::kDefaultProvider), "OFFICE", "PRINTSRV", ""}, "PLOTTER", root_.dir() + "/plots"),
            plat::kSuccess);
  CMainFrame& frame = Start();
  QString chosen, shown_again, label;
  // Starts at -1 so that a 0 below proves the second dialog really came up and was counted.
  int groups = -1;
  wardesk_test::WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<PrintDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->printer_list()->count(), 2);
    // Picks the second row, so a dialog that merely fell back to its first printer would fail the
    // comparison.
    dialog->printer_list()->setCurrentRow(1);
    chosen = dialog->printer_list()->currentItem()->text();
    QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
  });
  frame.SendCommand(ID_FILE_PRINT_SETUP);
  wardesk_test::WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<PrintDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    shown_again = dialog->printer_list()->currentItem()->text();
    groups = static_cast<int>(dialog->findChildren<QGroupBox*>().size());
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
      // The buddy link is what makes Qt treat the ampersand as a shortcut to the list instead of
      // drawing it.
      if (l->buddy() == dialog->printer_list()) label = l->text();
    }
    dialog->reject();
  });
  frame.SendCommand(ID_FILE_PRINT_SETUP);
  // Without this check, two empty strings would pass as a remembered printer.
  EXPECT_FALSE(chosen.isEmpty());
  EXPECT_EQ(shown_again, chosen);
  EXPECT_EQ(groups, 0) << "no print range";
  EXPECT_EQ(label, "&Printer:") << "a label of the list, so its ampersand is a key, not a character";
}

TEST_F(ShellTest, ChoosingTheCurrentWindowChangesNothing) {
  CMainFrame& frame = Start();
  ClickTab(frame, 1);
  // Holds the action pointers, not their texts, so a menu rebuilt with the same words would still
  // be noticed.
  QList<QAction*> before = frame.menuBar()->actions();
  ClickTool(frame, ID_WINDOW_LOGS);
  frame.MenuAction(ID_WINDOW_LOGS)->trigger();
  EXPECT_EQ(frame.menuBar()->actions(), before) << "not even the menu is made again";
  EXPECT_EQ(frame.menu_resource(), 10);
  EXPECT_EQ(frame.logs_window()->current(), 1);
}

TEST_F(ShellTest, CommandsAreEnabledAsTheWindowAndTabAllow) {
  CMainFrame& frame = Start();
  EXPECT_TRUE(frame.ToolBarAction(ID_START_SERVICE)->isEnabled());
  ClickTab(frame, 1);
  EXPECT_FALSE(frame.ToolBarAction(ID_START_SERVICE)->isEnabled());
  EXPECT_TRUE(frame.MenuAction(ID_FILE_PRINT)->isEnabled());
  ClickTool(frame, ID_WINDOW_CONFIG);
  EXPECT_FALSE(frame.ToolBarAction(ID_PAUSE_SERVICE)->isEnabled());
  EXPECT_TRUE(frame.ToolBarAction(ID_WINDOW_CONFIG)->isChecked());
  EXPECT_FALSE(frame.ToolBarAction(ID_WINDOW_LOGS)->isChecked());
  // The same command hides the tool bar and, sent again, brings it back.
  frame.SendCommand(ID_VIEW_TOOLBAR);
  EXPECT_FALSE(frame.tool_bar()->isVisible());
  frame.SendCommand(ID_VIEW_TOOLBAR);
  EXPECT_TRUE(frame.tool_bar()->isVisible());
}

TEST_F(ShellTest, AboutBoxShowsThePictureAndEndsWithOk) {
  CMainFrame& frame = Start();
  QString caption;
  wardesk_test::WhenModal([&](QWidget* about) {
    caption = about->windowTitle();
    QWidget* picture = about->findChild<QWidget*>("control272");
    EXPECT_FALSE(picture->isEnabled());
    EXPECT_EQ(picture->x(), (about->width() - picture->width()) / 2);
    // Ends the box from inside the handler; only then does the ClickTool call below return, with
    // caption filled in.
    QTest::mouseClick(about->findChild<QWidget*>("control1"), Qt::LeftButton);
  });
  ClickTool(frame, ID_APP_ABOUT);
  EXPECT_EQ(caption, "Zaror uzu Zaderur EZ v1.0");
}

}  // namespace
}  // namespace wardesk
