// The manager and vxcfg on one installation: an application configured
// with vxcfg is one the manager lists, and a configuration vxcfg changed
// while the manager shows it is read again, never written over.
#include "brdcast.h"
#include "recipient_fixture.h"
#include "recipient_ids.h"

namespace wardesk {
namespace {

class OutsideChangeTest : public RecipientPageTest {
 protected:
  void Vxcfg(const std::string& args) {
    std::string out;
    ASSERT_EQ(root_.RunTool("vxcfg", args, &out), 0) << args << ": " << out;
  }
  // Ten seconds pass: the frame's watch is due at the next check.
  void Tick() {
    root_.clock().Advance(CMainFrame::kWatchMs);
    QTest::qWait(3 * fw::WindowTimers::kCheckMs);
  }
  static QStringList Entries(CAppSelector* selector) {
    QStringList names;
    for (int i = 0; i < selector->count(); ++i) names << selector->itemText(i);
    return names;
  }
  static std::vector<std::string> Rows(CIconListBox* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->GetCount(); ++i) rows.push_back(list->GetRowData(i)->text);
    return rows;
  }
  std::vector<std::string> StoredNames() {
    std::vector<std::string> names;
    for (const BroadcastRecipient& r : LoadConfig().broadcast) names.push_back(r.name.Get());
    return names;
  }
  static void Select(CIconListBox* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
};

TEST_F(OutsideChangeTest, AnApplicationConfiguredWithVxcfgIsInTheSelector) {
  Vxcfg("--app BACKUP enable email");
  Vxcfg("--app BACKUP add email ops@example.com");
  CMainFrame& frame = Start();
  ClickTool(frame, ID_WINDOW_CONFIG);
  EXPECT_EQ(Entries(frame.selector()), (QStringList{"DEFAULT", "BACKUP"}));
  frame.selector()->setCurrentIndex(1);
  EXPECT_EQ(frame.config_window()->config().name(), "BACKUP");

  // One configured while the selector is on screen comes within one
  // refresh; the choice stays.
  Vxcfg("--app NET enable broadcast");
  Tick();
  QStringList entries = Entries(frame.selector());
  std::sort(entries.begin() + 1, entries.end());
  EXPECT_EQ(entries, (QStringList{"DEFAULT", "BACKUP", "NET"}));
  EXPECT_EQ(frame.selector()->currentText(), "BACKUP");
  EXPECT_EQ(frame.config_window()->config().name(), "BACKUP");
}

TEST_F(OutsideChangeTest, AnOutsideChangeIsNeverWrittenOver) {
  AddMachine("SALES", "M1");
  SaveConfig(Recipients({"\\\\OLD"}));
  CBrdCast& page = StartOn<CBrdCast>(1);

  // Changed outside, then at once a change in the manager: refused, and
  // the page shows what the file holds now.
  Vxcfg("add broadcast '\\\\NEW'");
  QString seen;
  AnswerMessage(&seen);
  Select(page.network_list(), 0);
  Click(page.DlgItem(IDC_BC_ADD));
  const std::string file = root_.dir() + "/drive_c/ALERT/ALERT.CFG";
  EXPECT_EQ(seen.toStdString(), file + " was changed by another program since the page showed it. "
                                       "The page now shows what it holds; the change was not made.");
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"\\\\OLD", "\\\\NEW"}));
  EXPECT_EQ(Rows(page.recipient_list()), (std::vector<std::string>{"\\\\NEW", "\\\\OLD"}));
  // Made again on what the file holds, the change keeps the other one.
  Select(page.network_list(), 0);
  Click(page.DlgItem(IDC_BC_ADD));
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"SALES*", "\\\\NEW", "\\\\OLD"}));

  // Changed outside while the manager only shows it: read again within one
  // refresh, and the next change in the manager goes through.
  Vxcfg("add broadcast '\\\\THIRD'");
  Tick();
  EXPECT_EQ(Rows(page.recipient_list()), (std::vector<std::string>{"SALES", "\\\\NEW", "\\\\OLD", "\\\\THIRD"}));
  seen.clear();
  Click(page.DlgItem(IDC_BC_REMOVE_ALL));
  EXPECT_EQ(seen, "");
  EXPECT_EQ(StoredNames(), std::vector<std::string>{});
}

}  // namespace
}  // namespace wardesk
