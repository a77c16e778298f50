#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "framework/dialog.h"
#include "framework/form_view.h"
#include "framework/frame_window.h"
#include "framework/lock_keys.h"
#include "framework/message_box.h"
#include "framework/win_app.h"
#include "plat/test_root.h"
#include "qt_test_env.h"

namespace fw {
namespace {

constexpr int kMenu = 3, kOpen = 100, kLocked = 101, kDialog = 50, kGo = 7;

class FrameworkTest : public ::testing::Test {
 protected:
  FrameworkTest() : app_(root_.platform()) {
    // The QApplication must exist before a test makes its first widget.
    wardesk_test::App();
    Resources& r = app_.resources();
    r.AddString(WinApp::kTitleString, "Test Title");
    r.AddString(WinApp::kIdleMessageString, "Ready");
    r.AddString(kOpen, "Open it\nOpen");
    r.AddMenu(kMenu, {MenuItem::Popup("&File", {MenuItem::Command("&Open\tCtrl+O", kOpen),
                                                 MenuItem::Separator(),
                                                 MenuItem::Command("&Locked", kLocked)})});
    r.AddAccelerators(2, {{QKeySequence("Ctrl+O"), kOpen}, {QKeySequence("Ctrl+L"), kLocked}});
    r.AddDialog({kDialog, "Form", QSize(200, 100), false,
                 {{ControlKind::kStatic, 10, "Label", QRect(5, 5, 100, 20)},
                  {ControlKind::kButton, kGo, "&Go", QRect(5, 30, 60, 24)},
                  {ControlKind::kCustom, 11, "", QRect(5, 60, 60, 24), false, "Spin"},
                  {ControlKind::kCustom, 12, "", QRect(5, 60, 60, 24), false, "Unknown"}}});
  }

  // Declared before app_ so that the platform is built before the WinApp that refers to it, and
  // destroyed after it.
  plat::TestRoot root_;
  WinApp app_;
};

// Counts how often each command arrives. The update handler reads locked each time it runs, so a
// test can enable the command by changing the field.
class Frame : public FrameWindow {
 public:
  explicit Frame(WinApp& app) : FrameWindow(app) {
    OnCommand(kOpen, [this] { ++opened; });
    OnCommand(kLocked, [this] { ++unlocked; });
    OnUpdate(kLocked, [this](CmdUI& ui) { ui.Enable(!locked); });
  }
  int opened = 0, unlocked = 0;
  bool locked = true;
};

TEST_F(FrameworkTest, MenuAndAcceleratorsRouteCommandsByIdAndHonourEnabling) {
  Frame frame(app_);
  frame.SetMenuResource(kMenu);
  frame.LoadAccelTable(2);
  frame.CreateStatusBar({"CAP"});
  frame.show();
  QApplication::setActiveWindow(&frame);
  // Qt delivers shortcuts only to the active window, so the key clicks below would be lost without
  // this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  EXPECT_EQ(frame.menuBar()->actions().at(0)->text(), "&File");
  frame.MenuAction(kOpen)->trigger();
  QTest::keyClick(&frame, Qt::Key_O, Qt::ControlModifier);
  // One from triggering the menu action and one from Ctrl+O, so both routes reach the same
  // handler.
  EXPECT_EQ(frame.opened, 2);
  EXPECT_EQ(frame.MenuAction(kOpen)->statusTip(), "Open it");

  // Sent before the explicit UpdateCmdUI call, so the accelerator has to respect the disabled
  // state without help from the test.
  QTest::keyClick(&frame, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(frame.unlocked, 0) << "the accelerator of a disabled command does nothing";
  frame.UpdateCmdUI();
  EXPECT_FALSE(frame.MenuAction(kLocked)->isEnabled());
  frame.locked = false;
  // No UpdateCmdUI call follows the change of locked: the key press itself must lead to a fresh
  // look at the command's state, and the menu action must then show it.
  QTest::keyClick(&frame, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(frame.unlocked, 1);
  EXPECT_TRUE(frame.MenuAction(kLocked)->isEnabled());
  EXPECT_EQ(frame.StatusText(), "Ready");
}

// The indicators show their text while their lock key is on, and follow
// a key press.
TEST_F(FrameworkTest, IndicatorsFollowTheLockKeys) {
  Frame frame(app_);
  unsigned on = kNumLock;
  frame.SetLockKeySource([&on] { return on; });
  frame.CreateStatusBar({"CAP", "NUM", "SCRL"});
  frame.show();
  auto shown = [&frame] {
    QStringList texts;
    for (QLabel* pane : frame.statusBar()->findChildren<QLabel*>()) {
      if (pane->frameShape() == QFrame::Panel) texts << pane->text();
    }
    return texts.join("|").toStdString();
  };
  EXPECT_EQ(shown(), "|NUM|");
  on = kCapsLock | kScrollLock;
  QTest::keyClick(&frame, Qt::Key_CapsLock);
  QTest::qWait(10);
  EXPECT_EQ(shown(), "CAP||SCRL");
}

TEST_F(FrameworkTest, FormViewMakesTheTemplateControlsAndSendsButtonIds) {
  // Registered before the view is built, so that the factory can be found when the template's
  // controls are made.
  app_.RegisterControlClass("Spin", [](QWidget* parent, const ControlTemplate&) { return new QSpinBox(parent); });
  struct View : FormView {
    explicit View(WinApp& app) : FormView(app, kDialog) { OnCommand(kGo, [this] { ++went; }); }
    int went = 0;
  } view(app_);
  view.show();
  ASSERT_NE(view.Item<QLabel>(10), nullptr);
  EXPECT_EQ(view.Item<QLabel>(10)->text(), "Label");
  EXPECT_NE(view.Item<QSpinBox>(11), nullptr);
  EXPECT_EQ(view.DlgItem(12), nullptr) << "an unregistered class makes no control";
  QTest::mouseClick(view.Item<QPushButton>(kGo), Qt::LeftButton);
  EXPECT_EQ(view.went, 1);
}

TEST_F(FrameworkTest, WindowTimersFireOnThePlatformClock) {
  struct View : FormView {
    explicit View(WinApp& app) : FormView(app, 0) {}
    void OnTimer(int id) override { fired.push_back(id); }
    std::vector<int> fired;
  } view(app_);
  // Due at the clock's present time plus 10000, so the check that follows, with the clock unmoved,
  // must fire nothing.
  view.SetTimer(1, 10000);
  view.timers().CheckDue();
  EXPECT_TRUE(view.fired.empty());
  root_.clock().Advance(10000);
  // The polling timer runs in real time while the test clock stands still. The first poll fires
  // the timer and moves its due time 10000 further on, so the later polls in this wait add
  // nothing.
  QTest::qWait(3 * WindowTimers::kCheckMs);
  EXPECT_EQ(view.fired, std::vector<int>{1}) << "due once, however long it was due";
  view.KillTimer(1);
  // Two full periods pass, yet the count stays at 1 because the timer was killed.
  root_.clock().Advance(20000);
  view.timers().CheckDue();
  EXPECT_EQ(view.fired.size(), 1u);
}

TEST_F(FrameworkTest, MessageBoxesCarryTheProgramTitleUnlessCaptioned) {
  for (QString caption : {QString(), QString("Own")}) {
    QString seen;
    // The callback runs inside the box's own event loop, notes the title and presses Enter, which
    // lets MessageBox return.
    wardesk_test::WhenModal([&](QWidget* box) {
      seen = box->windowTitle();
      QTest::keyClick(box, Qt::Key_Enter);
    });
    EXPECT_EQ(MessageBox(nullptr, "text", kMbOk, caption), kIdOk);
    EXPECT_EQ(seen, caption.isEmpty() ? "Test Title" : caption);
  }
}

// A short message under a long caption: the box is wide enough for the
// caption, which the window manager would otherwise cut.
TEST_F(FrameworkTest, AMessageBoxIsWideEnoughForItsCaption) {
  const QString caption = "WARDESK Windows Application";
  int width = 0, needed = 0;
  wardesk_test::WhenModal([&](QWidget* box) {
    width = box->width();
    needed = box->fontMetrics().horizontalAdvance(caption) + 100;
    QTest::keyClick(box, Qt::Key_Enter);
  });
  MessageBox(nullptr, "No.", kMbOk, caption);
  EXPECT_GE(width, needed);
}

TEST_F(FrameworkTest, DialogEndsWithTheIdOfItsButton) {
  // The template must be in the resources before the Dialog with its id is built.
  app_.resources().AddDialog({60, "About", QSize(100, 60), false,
                              {{ControlKind::kDefButton, Dialog::kIdOk, "OK", QRect(5, 5, 60, 24)}}});
  Dialog dialog(app_, 60);
  EXPECT_EQ(dialog.windowTitle(), "About");
  wardesk_test::WhenModal([](QWidget* d) {
    // The cast holds because the only modal widget this test opens is the Dialog itself.
    QTest::mouseClick(static_cast<Dialog*>(d)->DlgItem(Dialog::kIdOk), Qt::LeftButton);
  });
  EXPECT_EQ(dialog.DoModal(), Dialog::kIdOk);
}

}  // namespace
}  // namespace fw
