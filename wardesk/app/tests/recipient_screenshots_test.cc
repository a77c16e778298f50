/*
 * Saves a configuration with broadcast names, pagers and SNMP managers, then grabs the four tabs
 * of the configuration window and the two dialogs into PNG files. The only checks are that each
 * picture could be written.
 */
#include "recipient_fixture.h"
#include "recipient_ids.h"

namespace wardesk {
namespace {

// The four pages and the two dialogs on a small configuration, for a
// reviewer's eyes.
TEST_F(RecipientPageTest, ScreenshotsOfThePagesAndDialogs) {
  AddMachine("SALES", "M1");
  AddMachine("SALES", "M2");
  AddMachine("ACCT", "X9");
  alertcommon::AppConfig config = Recipients({"\\\\PC1", "SALES*"}, "Ann");
  // A second configuration is built just to take its one pager record.
  config.pagers.push_back(Recipients({}, "Bob", alertcommon::kPagerAlpha).pagers[0]);
  SnmpManager ip;
  ip.name.Set("nms");
  ip.transports = alertcommon::kSnmpOverIp;
  ip.ipv4[0] = 10;
  ip.ipv4[3] = 3;
  config.snmp.push_back(ip);
  SnmpManager ipx;
  ipx.name.Set("netware");
  ipx.transports = alertcommon::kSnmpOverIpx;
  ipx.ipx_network[3] = 0x2B;
  config.snmp.push_back(ipx);
  // Recipients synced the counts before the later entries were pushed, so they must be synced
  // again before saving.
  config.SyncCounts();
  SaveConfig(config);

  CMainFrame& frame = Start();
  ClickTool(frame, ID_WINDOW_CONFIG);
  const std::string dir = wardesk_test::ScreenshotDir();
  auto save = [&dir](QWidget* w, const char* name) {
    // Lets pending layout and painting happen before the grab.
    QTest::qWait(30);
    EXPECT_TRUE(w->grab().save(QString::fromStdString(dir + "/" + name)));
  };
  const char* pages[] = {"summary-page.png", "broadcast-page.png", "pager-page.png", "snmp-page.png"};
  for (int tab = 0; tab < 4; ++tab) {
    ClickTab(frame, tab);
    save(&frame, pages[tab]);
  }
  auto dialog = [&](int tab, int command, const char* name) {
    ClickTab(frame, tab);
    wardesk_test::WhenModal([&](QWidget* modal) {
      save(modal, name);
      // Cancel, so that taking the picture adds no record.
      QTest::mouseClick(qobject_cast<fw::Dialog*>(modal)->DlgItem(2), Qt::LeftButton);
    });
    frame.config_page(tab)->OnCmdMsg(command);
  };
  dialog(2, ID_PAGER_NEW, "pager-dialog.png");
  dialog(3, ID_SNMP_NEW, "snmp-dialog.png");
}

}  // namespace
}  // namespace wardesk
