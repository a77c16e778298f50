/*
 * Tests CVXTabWnd by itself, without the application's frame. The fixture puts three tabs, each
 * with its own Page, in a plain owner window and selects tab 0. The tests then act by key, by
 * mouse or by Select and check the current tab, the SelChanged signals and the events the pages
 * received. Select gives 0 for a change, 1 for the tab already current and -1 for one it refuses.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "qt_test_env.h"
#include "vx_tab_wnd.h"

namespace wardesk {
namespace {

// A page that records the tab window's messages it receives.
class Page : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<std::pair<int, QWidget*>> got;
  bool visible_when_activated = false;

 protected:
  // Records and passes on: the event still goes to QWidget. The cast holds because the type is
  // compared first, and visibility is read during delivery, since later the page is shown whatever
  // the order was.
  bool event(QEvent* e) override {
    for (int m : {TWM_PAGEACTIVATED, TWM_PAGEDEACTIVATED}) {
      if (e->type() == TabPageEvent::TypeOf(m)) {
        got.emplace_back(m, static_cast<TabPageEvent*>(e)->other());
        if (m == TWM_PAGEACTIVATED) visible_when_activated = isVisible();
      }
    }
    return QWidget::event(e);
  }
};

// Base classes are built before members, so inheriting from this makes the QApplication exist
// before the fixture's widgets, which Qt requires.
struct QtFirst {
  QtFirst() { wardesk_test::App(); }
};

class TabWindowTest : public ::testing::Test, QtFirst {
 protected:
  TabWindowTest() : tabs_(&owner_, 100, 3, false) {
    owner_.resize(400, 300);
    tabs_.resize(400, 300);
    for (int i = 0; i < 3; ++i) {
      pages_[i] = new Page;
      QString label = QString("Tab %1").arg(i);
      tabs_.SetTab(i, -1, &label, pages_[i], true);
    }
    owner_.show();
    tabs_.Select(0);
  }
  // Must stay above tabs_: it is the parent, so it has to be built first and destroyed last. In
  // the other order it would delete a child that is a member.
  QWidget owner_;
  CVXTabWnd tabs_;
  Page* pages_[3];
};

TEST_F(TabWindowTest, ArrowKeysWrapAtTheEndsAndTellTheOwner) {
  struct Case {
    int from;
    Qt::Key key;
    int to;
  };
  // With three tabs, Right and Down go one on and Left and Up one back, modulo 3: 2 + 1 wraps to
  // 0, 0 - 1 to 2.
  const Case cases[] = {{2, Qt::Key_Right, 0}, {2, Qt::Key_Down, 0}, {0, Qt::Key_Left, 2},
                        {0, Qt::Key_Up, 2},    {1, Qt::Key_Right, 2}, {1, Qt::Key_Left, 0}};
  QSignalSpy sel(&tabs_, &CVXTabWnd::SelChanged);
  tabs_.setFocus();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " key " << c.key);
    tabs_.Select(c.from);
    sel.clear();
    QTest::keyClick(&tabs_, c.key);
    EXPECT_EQ(tabs_.current(), c.to);
    ASSERT_EQ(sel.count(), 1);
    EXPECT_EQ(sel.at(0).at(0).toInt(), 100);
    EXPECT_EQ(sel.at(0).at(1).toInt(), c.to);
  }
}

TEST_F(TabWindowTest, ArrowKeysPassOverDisabledTabsAndDoNothingWithoutASelection) {
  tabs_.SetTab(1, 50, nullptr, nullptr, false);
  tabs_.setFocus();
  QTest::keyClick(&tabs_, Qt::Key_Right);
  EXPECT_EQ(tabs_.current(), 2);
  EXPECT_EQ(tabs_.Select(1), -1) << "a disabled tab cannot be selected";
  // Setting the count, even to the same 3, leaves no tab selected, which the key press below
  // needs.
  tabs_.SetTabCount(3);
  QSignalSpy sel(&tabs_, &CVXTabWnd::SelChanged);
  QTest::keyClick(&tabs_, Qt::Key_Right);
  EXPECT_EQ(tabs_.current(), -1);
  EXPECT_EQ(sel.count(), 0);
}

TEST_F(TabWindowTest, ClicksSelectOnlyATabOtherThanTheCurrent) {
  struct Case {
    const char* name;
    QPoint at;
    int current_after;
    int notifications;
  };
  const QRect t0 = tabs_.TabRect(0), t1 = tabs_.TabRect(1);
  // QRect::bottom() is the last row inside the rectangle, and the hit test also takes the row
  // after it, so the first point below the strip is bottom() + 2.
  const Case cases[] = {
      {"the current tab", t0.center(), 0, 0},
      {"above the strip", QPoint(t1.center().x(), t1.top() - 1), 0, 0},
      {"below the strip", QPoint(t1.center().x(), t1.bottom() + 2), 0, 0},
      {"another tab", t1.center(), 1, 1},
      // Right edges count as inside: the pixel between the tabs is tab 0's.
      {"the pixel between tabs 0 and 1", QPoint(t0.right() + 1, t0.center().y()), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tabs_.Select(0);
    QSignalSpy sel(&tabs_, &CVXTabWnd::SelChanged);
    QTest::mouseClick(&tabs_, Qt::LeftButton, {}, c.at);
    EXPECT_EQ(tabs_.current(), c.current_after);
    EXPECT_EQ(sel.count(), c.notifications);
  }
  QTest::mouseClick(&tabs_, Qt::RightButton, {}, t1.center());
  EXPECT_EQ(tabs_.current(), 0) << "the right button only takes the focus";
}

TEST_F(TabWindowTest, LayoutAndHitTestFollowTheMargins) {
  // Tab 0: left 6+1+1, top 8+2, right 8+width+5 (an edge), bottom 8+21+5.
  tabs_.SetTab(0, 80, nullptr, nullptr, true);
  // A QRect made from two points includes both, hence the - 1 on the edges 93 and 34, which
  // HitTest still counts as inside.
  EXPECT_EQ(tabs_.TabRect(0), QRect(QPoint(8, 10), QPoint(8 + 85 - 1, 34 - 1)));
  EXPECT_EQ(tabs_.HitTest(QPoint(8, 10)), 0);
  EXPECT_EQ(tabs_.HitTest(QPoint(93, 34)), 0) << "both ends inside";
  EXPECT_EQ(tabs_.HitTest(QPoint(8, 9)), -1);
  EXPECT_EQ(tabs_.PageRect(QSize(400, 300)), QRect(14, 45, 400 - 28, 300 - 63));
  QString email = "Email";
  tabs_.SetTab(2, -1, &email, nullptr, true);
  EXPECT_EQ(tabs_.TabRect(2).width() - 5, QFontMetrics(QApplication::font()).horizontalAdvance("Email") + 6);
  EXPECT_EQ(tabs_.SetTab(2, -1, nullptr, nullptr, true), -1) << "width from a label needs the label";
  EXPECT_EQ(tabs_.SetTab(2, 0, nullptr, nullptr, true), -1);
  EXPECT_EQ(tabs_.SetTab(3, 10, nullptr, nullptr, true), -1);
  EXPECT_EQ(tabs_.SetTabCount(-1), -1);
  tabs_.resize(14, 15);
  // At the full size this point lies in tab 0, so the -1 comes from the window's size alone.
  EXPECT_EQ(tabs_.HitTest(QPoint(9, 11)), -1) << "too small for the margins and tabs";
}

TEST_F(TabWindowTest, TabKeyGivesTheFocusToTheCurrentPage) {
  auto* field = new QLineEdit(pages_[0]);
  // A child made after its parent was shown stays hidden until shown itself, and a hidden widget
  // cannot take the focus.
  field->show();
  QApplication::setActiveWindow(&owner_);
  tabs_.setFocus();
  ASSERT_TRUE(tabs_.hasFocus());
  QTest::keyClick(&tabs_, Qt::Key_Tab);
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(tabs_.current(), 0);
}

TEST_F(TabWindowTest, SelectingHidesTheOldPageBeforeShowingTheNew) {
  pages_[0]->got.clear();
  EXPECT_EQ(tabs_.Select(1), 0);
  EXPECT_FALSE(pages_[0]->isVisible());
  EXPECT_TRUE(pages_[1]->visible_when_activated);
  ASSERT_EQ(pages_[0]->got.size(), 1u);
  // Each side is told about the other: the old page gets the new one, the new page the old.
  EXPECT_EQ(pages_[0]->got[0], std::make_pair(TWM_PAGEDEACTIVATED, static_cast<QWidget*>(pages_[1])));
  ASSERT_EQ(pages_[1]->got.size(), 1u);
  EXPECT_EQ(pages_[1]->got[0], std::make_pair(TWM_PAGEACTIVATED, static_cast<QWidget*>(pages_[0])));
  EXPECT_EQ(pages_[1]->geometry(), tabs_.PageRect(tabs_.size()));
  EXPECT_EQ(tabs_.Select(1), 1) << "the current tab: nothing happens";
  EXPECT_EQ(pages_[1]->got.size(), 1u);
  EXPECT_EQ(tabs_.Select(7), -1);
}

}  // namespace
}  // namespace wardesk
