/*
 * Works the broadcast page with mouse clicks and compares its lists with the configuration read
 * back from the store. A test first fills the network map or the stored recipients, because
 * StartOn opens the page on what is there, and then clicks. Domains are stored with a trailing
 * star and shown without it, while machines keep their two leading backslashes in both places.
 */
#include "brdcast.h"
#include "recipient_fixture.h"
#include "recipient_ids.h"

namespace wardesk {
namespace {

class BroadcastPageTest : public RecipientPageTest {
 protected:
  void StoreRecipients(std::initializer_list<const char*> names) { SaveConfig(Recipients(names)); }
  // Reads the configuration afresh and also checks that the broadcast slot's count equals the
  // number of recipients, so every test that asks for the names checks both.
  std::vector<std::string> StoredNames() {
    std::vector<std::string> names;
    alertcommon::AppConfig config = LoadConfig();
    EXPECT_EQ(config.counts.count[alertcommon::kSlotBroadcast], static_cast<int>(config.broadcast.size()));
    for (const BroadcastRecipient& r : config.broadcast) names.push_back(r.name.Get());
    return names;
  }
  static std::vector<std::string> Rows(CIconListBox* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->GetCount(); ++i) rows.push_back(list->GetRowData(i)->text);
    return rows;
  }
  // Scrolls first, so that the row's centre lies inside the viewport, and sends a plain click
  // ahead of the double click, as a real mouse does.
  void DoubleClick(CIconListBox* list, int row) {
    list->scrollToItem(list->item(row));
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }
  // Does not scroll: the row must already be in view.
  void Select(CIconListBox* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
  QImage PictureOf(CIconListBox* list, int row) { return list->GetRowData(row)->first_picture->toImage(); }
  // QImage's comparison takes images of different formats as unequal, so both sides are brought to
  // this one.
  QImage Bitmap(int id) { return app_->resources().Bitmap(id).convertToFormat(QImage::Format_ARGB32_Premultiplied); }
};

// The byte values decide: A is 65, S is 83, the backslash 92. So the domains come first, and among
// the machines B (66) stands before a (97).
TEST_F(BroadcastPageTest, RecipientsShowInByteOrderAndDomainsWithoutTheirStar) {
  StoreRecipients({"\\\\a", "SALES*", "\\\\B", "A*"});
  CBrdCast& page = StartOn<CBrdCast>(1);
  CIconListBox* list = page.recipient_list();
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"A", "SALES", "\\\\B", "\\\\a"}))
      << "upper case, then the backslash, then lower case";
  struct Case {
    int row;
    int picture;
  };
  for (const Case& c : {Case{0, IDB_DOMAIN_CLOSED}, Case{1, IDB_DOMAIN_CLOSED}, Case{2, IDB_MACHINE}, Case{3, IDB_MACHINE}}) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(PictureOf(list, c.row).convertToFormat(QImage::Format_ARGB32_Premultiplied), Bitmap(c.picture));
  }
  // The button is on before the test has selected any row.
  EXPECT_TRUE(page.DlgItem(IDC_BC_REMOVE)->isEnabled());
  // Removing \\B writes the others back, domains with their star.
  Select(list, 2);
  Click(page.DlgItem(IDC_BC_REMOVE));
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"A*", "SALES*", "\\\\a"}));
  EXPECT_EQ(LoadConfig().flags.bytes[alertcommon::kSlotBroadcast], 1);
}

TEST_F(BroadcastPageTest, DomainsOpenWithTheirMachinesInOrderAndCloseAgain) {
  AddMachine("SALES", "M2");
  AddMachine("SALES", "M1");
  AddMachine("ACCT", "X9");
  CBrdCast& page = StartOn<CBrdCast>(1);
  CIconListBox* network = page.network_list();
  ASSERT_EQ(Rows(network), (std::vector<std::string>{"ACCT", "SALES"}));
  DoubleClick(network, 1);
  // M2 was added before M1, so this order comes from sorting and not from the network map.
  EXPECT_EQ(Rows(network), (std::vector<std::string>{"ACCT", "SALES", "\\\\M1", "\\\\M2"}));
  EXPECT_EQ(network->GetRowData(2)->indent, 20);
  EXPECT_FALSE(network->GetRowData(1)->use_first_pair) << "the opened picture";
  DoubleClick(network, 0);
  EXPECT_EQ(Rows(network), (std::vector<std::string>{"ACCT", "\\\\X9", "SALES", "\\\\M1", "\\\\M2"}));
  // Opening ACCT put X9 in at row 1 and moved SALES from row 1 to row 2.
  DoubleClick(network, 2);
  EXPECT_EQ(Rows(network), (std::vector<std::string>{"ACCT", "\\\\X9", "SALES"}));
  EXPECT_TRUE(network->GetRowData(2)->use_first_pair);
}

TEST_F(BroadcastPageTest, AddingAMachineTwiceIsRefusedAndRemovingTheLastWritesAnEmptySection) {
  AddMachine("SALES", "M1");
  CBrdCast& page = StartOn<CBrdCast>(1);
  CIconListBox* network = page.network_list();
  DoubleClick(network, 0);
  // Row 1 is the machine that opening the domain has just uncovered; a double click on a machine
  // adds it.
  DoubleClick(network, 1);
  EXPECT_EQ(Rows(page.recipient_list()), std::vector<std::string>{"\\\\M1"});
  EXPECT_EQ(StoredNames(), std::vector<std::string>{"\\\\M1"});
  QString seen;
  // The answer is set up beforehand, because the double click does not return until the message
  // box is closed.
  AnswerMessage(&seen);
  DoubleClick(network, 1);
  EXPECT_EQ(seen, kMsgNameExists);
  EXPECT_EQ(Rows(page.recipient_list()).size(), 1u);

  // A double click on the recipient removes it: both remove buttons go
  // off and the section is written with count 0.
  DoubleClick(page.recipient_list(), 0);
  EXPECT_EQ(page.recipient_list()->GetCount(), 0);
  EXPECT_FALSE(page.DlgItem(IDC_BC_REMOVE)->isEnabled());
  EXPECT_FALSE(page.DlgItem(IDC_BC_REMOVE_ALL)->isEnabled());
  EXPECT_EQ(LoadConfig().counts.count[alertcommon::kSlotBroadcast], 0);
  // The flag stays 1 although the count is 0.
  EXPECT_EQ(LoadConfig().flags.bytes[alertcommon::kSlotBroadcast], 1);
}

TEST_F(BroadcastPageTest, AddAllTakesTheDomainsAndLeavesAddOffUntilARemove) {
  AddMachine("SALES", "M1");
  AddMachine("ACCT", "X9");
  StoreRecipients({"ACCT*"});
  CBrdCast& page = StartOn<CBrdCast>(1);
  DoubleClick(page.network_list(), 0);  // ACCT opened: its machine is not taken
  Click(page.DlgItem(IDC_BC_ADD_ALL));
  // ACCT was stored already and appears once; its opened machine X9 is left out.
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"ACCT*", "SALES*"}));
  EXPECT_FALSE(page.DlgItem(IDC_BC_ADD)->isEnabled());
  EXPECT_FALSE(page.DlgItem(IDC_BC_ADD_ALL)->isEnabled());
  Select(page.recipient_list(), 0);
  Click(page.DlgItem(IDC_BC_REMOVE));
  EXPECT_TRUE(page.DlgItem(IDC_BC_ADD)->isEnabled());
  Click(page.DlgItem(IDC_BC_REMOVE_ALL));
  EXPECT_EQ(StoredNames(), std::vector<std::string>{});
}

TEST_F(BroadcastPageTest, NoWindowsNetworkLeavesTheNetworkListEmpty) {
  plat::NetworkMap map(root_.platform().registry());
  // The map has a machine, but under another network's name, so the page has nothing to list; the
  // old recipient can still be removed.
  ASSERT_EQ(map.SetMachine({"Other Network", "D", "M", ""}), plat::kSuccess);
  StoreRecipients({"\\\\OLD"});
  CBrdCast& page = StartOn<CBrdCast>(1);
  EXPECT_EQ(page.network_list()->GetCount(), 0);
  Click(page.DlgItem(IDC_BC_REMOVE_ALL));
  EXPECT_EQ(StoredNames(), std::vector<std::string>{});
}

TEST_F(BroadcastPageTest, AChangeThatCannotBeSavedIsReportedAndUndone) {
  AddMachine("SALES", "M1");
  StoreRecipients({"\\\\OLD"});
  CBrdCast& page = StartOn<CBrdCast>(1);
  const std::string before = FileBytes();
  QString seen;
  {
    // The limit lasts for this block, so the save inside it fails and the one after it goes
    // through.
    FileSizeLimit full(16);
    AnswerMessage(&seen);
    Select(page.network_list(), 0);
    Click(page.DlgItem(IDC_BC_ADD));
  }
  EXPECT_TRUE(seen.startsWith("The configuration could not be saved")) << seen.toStdString();
  EXPECT_EQ(FileBytes(), before);
  // The list has to go back together with the file, or the page would show a recipient that is not
  // stored.
  EXPECT_EQ(Rows(page.recipient_list()), std::vector<std::string>{"\\\\OLD"});
  // The next change writes only what the page shows.
  Select(page.network_list(), 0);
  Click(page.DlgItem(IDC_BC_ADD));
  // SALES* stands here once: nothing of the failed attempt was left behind.
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"SALES*", "\\\\OLD"}));
}

}  // namespace
}  // namespace wardesk
