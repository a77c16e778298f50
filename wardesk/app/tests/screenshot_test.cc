#include "shell_fixture.h"

namespace wardesk {
namespace {

// The main window on each of its two tab windows, for a reviewer's eyes.
TEST_F(ShellTest, ScreenshotsOfBothWindows) {
  root_.Write("drive_c/ALERT/CONTROL/pager.alt", "");
  CMainFrame& frame = Start();
  const std::string dir = wardesk_test::ScreenshotDir();
  ASSERT_TRUE(frame.grab().save(QString::fromStdString(dir + "/wardesk-logs.png")));
  ClickTool(frame, ID_WINDOW_CONFIG);
  ClickTab(frame, 3);
  QTest::qWait(50);  // the tool bar lays out the selector it now shows
  ASSERT_TRUE(frame.grab().save(QString::fromStdString(dir + "/wardesk-configuration.png")));
}

}  // namespace
}  // namespace wardesk
