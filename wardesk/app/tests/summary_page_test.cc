/*
 * Checks the page that gathers recipients of different methods in one list: the order of its rows,
 * sorting by a header click, the ways from the list to a method's page, and the empty text. The
 * tests that need recipients save them before StartOn opens the page. Rows are compared as
 * tab-separated text, and mouse positions are worked out from the list's own measures.
 */
#include <QListView>
#include <QMenu>
#include <QTimer>

#include "config_summary.h"
#include "recipient_fixture.h"
#include "recipient_ids.h"

namespace wardesk {
namespace {

class SummaryPageTest : public RecipientPageTest {
 protected:
  // Broadcast to a computer and a domain, one numeric pager, one e-mail To
  // recipient.
  void StoreMixedApplication() {
    // The trailing star marks a domain: SALES* is listed as SALES, Windows NT Domain, and \\PC1 as
    // a machine.
    alertcommon::AppConfig config = Recipients({"\\\\PC1", "SALES*"}, "Ann");
    EmailRecipient mail;
    mail.name.Set("Bob");
    mail.recipient_class = alertcommon::kRecipientTo;
    config.email.push_back(mail);
    config.SyncCounts();
    SaveConfig(config);
  }
  static std::vector<std::string> Texts(ColList* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->GetCount(); ++i) {
      std::string text;
      list->GetRowText(i, &text);
      out.push_back(text);
    }
    return out;
  }
  // Qt delivers the mouse events for rows to the inner view's viewport.
  static QWidget* Rows(ColList* list) { return static_cast<QListView*>(list->row_list())->viewport(); }
  // The middle of a row, in viewport coordinates and with the list not scrolled: at a row height
  // of 16, row 3 gives y = 3 * 16 + 8 = 56.
  static QPoint RowPoint(ColList* list, int row) {
    return QPoint(30, row * list->row_height() + list->row_height() / 2);
  }
};

TEST_F(SummaryPageTest, EveryRecipientInOneListSortedByTypeThenByName) {
  StoreMixedApplication();
  CConfigSummary& page = StartOn<CConfigSummary>(0);
  ColList* list = page.list();
  const std::vector<std::string> rows = Texts(list);
  ASSERT_EQ(rows.size(), 4u);
  // Sorted here before the comparison, so the order of the two broadcast rows is left open.
  std::vector<std::string> broadcast(rows.begin(), rows.begin() + 2);
  std::sort(broadcast.begin(), broadcast.end());
  EXPECT_EQ(broadcast, (std::vector<std::string>{"Broadcast\tSALES\tWindows NT Domain",
                                                 "Broadcast\t\\\\PC1\tWindows NT Machine"}));
  EXPECT_EQ(rows[2], "Email\tBob");
  EXPECT_EQ(rows[3], "Pager\tAnn\tNumeric");
  EXPECT_EQ(list->column(1).title, "Recipient Name");

  // A click on the "Recipient Name" header orders all rows by name.
  const QPoint header = list->client_origin() + QPoint(list->column(0).right_edge + 20, list->header_height() / 2);
  QTest::mouseClick(list, Qt::LeftButton, {}, header);
  std::vector<std::string> names;
  for (const std::string& row : Texts(list)) names.emplace_back(RowField(row, 1));
  EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob", "SALES", "\\\\PC1"}));
}

TEST_F(SummaryPageTest, DoubleClickAndContextMenuBringUpAMethodsPage) {
  StoreMixedApplication();
  CConfigSummary& page = StartOn<CConfigSummary>(0);
  CMainFrame& frame = *app_->main_frame();
  ColList* list = page.list();
  QTest::mouseClick(Rows(list), Qt::LeftButton, {}, RowPoint(list, 3));
  QTest::mouseDClick(Rows(list), Qt::LeftButton, {}, RowPoint(list, 3));
  EXPECT_EQ(frame.config_window()->current(), 2) << "the pager row";
  EXPECT_TRUE(frame.config_page(2)->isVisible());
  EXPECT_NE(MenuText(frame).indexOf("&Operation[&New|&Modify|&Delete]"), -1) << "the pager page's menu";

  ClickTab(frame, 0);
  QString offered;
  // The menu runs its own event loop while the right click below is still being handled, so a
  // timer looks for it and picks an entry from inside.
  auto* timer = new QTimer(&page);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    timer->stop();
    for (QAction* a : menu->actions()) offered += a->text() + "|";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(4)).center());
  });
  timer->start();
  QTest::mouseClick(Rows(list), Qt::RightButton, {}, RowPoint(list, 0));
  EXPECT_EQ(offered, "Broadcast|Pager|SNMP|Trouble Ticket|Email|");
  // Page 0 is the summary, so entry 4 of the menu, Email, leads to page 5.
  EXPECT_EQ(frame.config_window()->current(), 5);
}

TEST_F(SummaryPageTest, AnEmptyConfigurationShowsTheEmptyText) {
  CConfigSummary& page = StartOn<CConfigSummary>(0);
  EXPECT_EQ(page.list()->GetCount(), 0);
  // isHidden looks at the widget's own state; isVisible would also be false with only a parent
  // hidden.
  EXPECT_TRUE(page.list()->row_list()->isHidden()) << "the empty text in its place";
}

}  // namespace
}  // namespace wardesk
