// The manager started in the test process on a test root: an installation
// (Home and CONTROL set), the program object, and helpers that drive the
// frame as a user does.
#pragma once

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>
#include <string>

#include "common/settings.h"
#include "controls/print_dialog.h"
#include "ids.h"
#include "main_frame.h"
#include "plat/netmap.h"
#include "plat/test_root.h"
#include "qt_test_env.h"
#include "wardesk_app.h"

namespace wardesk {

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    wardesk_test::App();
    Settings().WriteSettingString(alertcommon::kPathSubkey, nullptr, alertcommon::kHomeValue, "C:\\ALERT");
    Settings().WriteSettingString(alertcommon::kPathSubkey, nullptr, alertcommon::kControlValue,
                                  "C:\\ALERT\\CONTROL");
    root_.Write("drive_c/ALERT/CONTROL/.keep", "");
  }
  ~ShellTest() override {
    if (app_) app_->ExitInstance();
  }

  alertcommon::Settings Settings() { return alertcommon::Settings(root_.platform().registry()); }

  // Starts the program; the frame is active and on screen.
  CMainFrame& Start() {
    app_ = std::make_unique<CWardeskApp>(root_.platform());
    EXPECT_TRUE(app_->InitInstance());
    CMainFrame& frame = *app_->main_frame();
    QApplication::setActiveWindow(&frame);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    return frame;
  }

  // Clicks a tool bar button, as the user switches windows.
  void ClickTool(CMainFrame& frame, int command) {
    QWidget* button = frame.tool_bar()->widgetForAction(frame.ToolBarAction(command));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // Clicks the middle of a tab of the current tab window.
  void ClickTab(CMainFrame& frame, int index) {
    QTest::mouseClick(frame.current_window(), Qt::LeftButton, {}, frame.current_window()->TabRect(index).center());
  }

  // The titles of the menu bar's popups and, in brackets, their items.
  static QString MenuText(CMainFrame& frame) {
    QStringList popups;
    for (QAction* popup : frame.menuBar()->actions()) {
      QStringList items;
      for (QAction* item : popup->menu()->actions()) items << (item->isSeparator() ? "-" : item->text());
      popups << popup->text() + "[" + items.join("|") + "]";
    }
    return popups.join(" ");
  }

  // A print queue of the network map whose jobs land in the returned
  // directory.
  std::string AddSpoolQueue() {
    const std::string spool = root_.dir() + "/jobs";
    plat::NetworkMap map(root_.platform().registry());
    EXPECT_EQ(map.SetQueue({std::string(plat::kDefaultProvider), "OFFICE", "PRINTSRV", ""}, "LASER", spool),
              plat::kSuccess);
    return spool;
  }
  // The next print dialog is answered with its first printer.
  static void ChooseFirstPrinterWhenAsked() {
    wardesk_test::WhenModal([](QWidget* modal) {
      auto* dialog = qobject_cast<PrintDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->printer_list()->setCurrentRow(0);
      QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
    });
  }

  plat::TestRoot root_;
  std::unique_ptr<CWardeskApp> app_;
};

}  // namespace wardesk
