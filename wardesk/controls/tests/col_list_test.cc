/*
 * Drives a ColList with simulated mouse and key events and checks it by return values, by the
 * signals it emits and by the colours of pixels in grabbed pictures. Apart from the creation test,
 * each test calls Make for a shown form with a three-column list, adds its rows and then acts on
 * the header or the rows. Header points are in the control's own widget coordinates, while row
 * points are in the viewport of the inner row list, so each kind of event has to go to its own
 * widget. A further Make replaces the form, and references from before it must not be used again.
 */
#include "controls/col_list.h"

#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "widget_test.h"

namespace wardesk {
namespace {

using testing::SpanOn;

// kSummaryFlags is kPagerFlags plus the bit 0x20, and kEventFlags is kPagerFlags plus 0x400. In
// the tests below the first extra bit goes with the contextMenu signal, the second with extended
// selection, where GetSelCount gives a count instead of -1.
constexpr std::uint32_t kPagerFlags = 0x9F;
constexpr std::uint32_t kSummaryFlags = 0xBF;
constexpr std::uint32_t kEventFlags = 0x49F;

// All three channels have to be low. Pure red, green and blue have one channel at 255 and do not
// count, so a scan for text passes over the pictures in a cell.
bool Dark(const QColor& c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; }

class ColListTest : public testing::WidgetTest {
 protected:
  // A shown form with a list of three columns 60, 80 and 70 pixels wide.
  ColList& Make(std::uint32_t flags, QRect rect = QRect(20, 20, 300, 200)) {
    // Assigning here destroys the form of an earlier Make. Tests that loop over cases rely on this
    // to begin each case with a new, empty list.
    form_ = std::make_unique<QWidget>();
    form_->resize(360, 260);
    list_ = new ColList;
    EXPECT_TRUE(list_->Create(3, WS_VISIBLE, rect, form_.get(), 101, flags));
    const char* titles[] = {"Date/Time", "Description", "Application"};
    int widths[] = {60, 80, 70};
    for (int c = 0; c < 3; ++c) {
      list_->SetColumnTitle(c, titles[c]);
      list_->SetColumnWidth(c, widths[c]);
    }
    form_->show();
    // Visibility, layout and painting are only settled once the window is on screen, and the tests
    // read all three.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    return *list_;
  }

  // A Qt item view takes its mouse events through the viewport, so clicks on rows go here, while
  // key events go to row_list() itself.
  QWidget* Rows() { return static_cast<QListView*>(list_->row_list())->viewport(); }

  // Widget coordinates of a client point of the control.
  QPoint At(int client_x, int client_y) { return list_->client_origin() + QPoint(client_x, client_y); }
  // The middle of a column's button. Right edges are counted from the start of the unscrolled
  // header, so the scroll offset is taken off: with the widths from Make, column 1 ends at 140 and
  // is 80 wide, which gives client x 100, far from both boundaries.
  QPoint HeaderOf(int column) {
    const ColListColumn& c = list_->column(column);
    return At(c.right_edge - c.width / 2 - list_->header_offset(), list_->header_height() / 2);
  }
  // Half a row is added to hit the middle of the row. The point is right only while the rows are
  // not scrolled vertically.
  QPoint RowPoint(int row) { return QPoint(30, row * list_->row_height() + list_->row_height() / 2); }

  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (int i = 0; i < list_->GetCount(); ++i) {
      std::string text;
      list_->GetRowText(i, &text);
      out.push_back(text);
    }
    return out;
  }

  std::unique_ptr<QWidget> form_;
  // Null until the first Make and renewed by each one, so the helpers above must not be used
  // before it.
  ColList* list_ = nullptr;
};

TEST_F(ColListTest, CreateNeedsAtLeastOneColumn) {
  QWidget form;
  for (int count : {0, -1}) {
    ColList list;
    // A refused Create leaves the list without a row list, and AddRow must then answer -1 rather
    // than reach for it.
    EXPECT_FALSE(list.Create(count, WS_VISIBLE, QRect(0, 0, 100, 100), &form, 101, kPagerFlags));
    EXPECT_EQ(list.row_list(), nullptr);
    EXPECT_EQ(list.AddRow("x"), -1);
  }
  // The forms put the list where their template's list box was.
  auto* placeholder = new QWidget(&form);
  placeholder->setGeometry(10, 20, 200, 120);
  auto* in_place = new ColList;
  ASSERT_TRUE(in_place->CreateInPlaceOf(placeholder, 3, kEventFlags));
  EXPECT_EQ(in_place->parentWidget(), &form);
  EXPECT_EQ(in_place->id(), 101);
  EXPECT_EQ(in_place->geometry(), QRect(9, 19, 202, 122));  // with its frame
  // The form is never shown, so isVisible() would be false for both widgets. isHidden() tells them
  // apart, because it looks at the widget's own state and not at its parent's.
  EXPECT_TRUE(placeholder->isHidden());
  EXPECT_FALSE(in_place->isHidden());

  ColList list;
  ASSERT_TRUE(list.Create(1, 0, QRect(0, 0, 100, 100), &form, 101, kPagerFlags));
  // The whole height of the font between the title's insets, and the line.
  EXPECT_EQ(list.header_height(), QFontMetrics(list.font()).height() + ColList::kHeaderTextInsets + 1);
  // With a single column, 1 is the first index past the end and -1 the first before the start;
  // success is reported as 0.
  EXPECT_EQ(list.SetColumnTitle(1, "none"), -1);
  EXPECT_EQ(list.SetColumnWidth(-1, 10), -1);
  EXPECT_EQ(list.SetColumnWidth(0, 10), 0);
}

TEST_F(ColListTest, FrameIsDrawnSunkenAroundTheRectangle) {
  ColList& list = Make(kPagerFlags, QRect(20, 20, 300, 200));
  // The frame is added outside the requested rectangle: one pixel on each side turns 300 by 200 at
  // (20, 20) into 302 by 202 at (19, 19).
  EXPECT_EQ(list.geometry(), QRect(19, 19, 302, 202));
  QImage shot = Grab(list);
  const QPalette& p = list.palette();
  // The last pixels of a 302 by 202 picture are x 301 and y 201, so these and 0 hit the outer
  // ring, while 1, 300 and 200 hit the ring inside it. Each point lies about midway along its
  // side, away from the corners where two colours meet.
  struct Case {
    int x, y;
    QPalette::ColorRole role;
  } cases[] = {
      {0, 100, QPalette::Dark},     {150, 0, QPalette::Dark},      // outer ring, top and left
      {301, 100, QPalette::Light},  {150, 201, QPalette::Light},   // outer ring, bottom and right
      {1, 100, QPalette::Shadow},   {150, 1, QPalette::Shadow},    // the window's edge
      {300, 100, QPalette::Button}, {150, 200, QPalette::Button},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shot.pixel(c.x, c.y), p.color(c.role).rgb()) << c.x << "," << c.y;
  }
  // Without the frame the control keeps the requested rectangle, and its outermost pixel is
  // already the window's edge.
  ColList& plain = Make(CLS_NOTIFY, QRect(20, 20, 300, 200));
  EXPECT_EQ(plain.geometry(), QRect(20, 20, 300, 200));
  EXPECT_EQ(Grab(plain).pixel(0, 100), plain.palette().color(QPalette::Shadow).rgb());
}

TEST_F(ColListTest, RowOperationsReportBadRows) {
  ColList& list = Make(kPagerFlags);
  EXPECT_EQ(list.AddRow("b\tx"), 0);
  EXPECT_EQ(list.AddRow("a\ty"), 0);  // placed by its key
  // The result is the index where the row ended up, not the number of rows: "b" and then "a" both
  // give 0, as "a" goes in front, and "c" lands at 2.
  EXPECT_EQ(list.AddRow("c"), 2);
  EXPECT_EQ(list.GetRowData(0), 0);
  EXPECT_EQ(list.SetRowData(1, 77), 0);
  EXPECT_EQ(list.GetRowData(1), 77);
  // The two nearest bad indexes for three rows. A failed GetRowText must also leave the caller's
  // string as it was.
  for (int bad : {-1, 3}) {
    std::string text = "kept";
    EXPECT_EQ(list.SetRowData(bad, 1), -1);
    EXPECT_EQ(list.GetRowData(bad), -1);
    EXPECT_EQ(list.GetRowText(bad, &text), -1);
    EXPECT_EQ(text, "kept");
    EXPECT_LT(list.DeleteRow(bad), 0);
  }
  // Selection counts belong to extended-selection lists.
  EXPECT_EQ(list.GetSelCount(), -1);
  EXPECT_EQ(list.SetSel(0, true), -1);
  // DeleteRow gives the number of rows left, here 2 of 3.
  EXPECT_EQ(list.DeleteRow(0), 2);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"b\tx", "c"}));
  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(ColListTest, EmptyTextReplacesTheRowsWhileThereAreNone) {
  ColList& list = Make(kPagerFlags);
  list.SetEmptyText("No records", 1, nullptr);
  QWidget* rows = list.row_list();

  auto empty_text_centre = [&]() -> int {
    QImage shot = Grab(list);
    int y = list.client_origin().y() + rows->height() / 2 + QFontMetrics(list.font()).ascent() / 2;
    auto [first, last] = SpanOn(shot, y, 0, shot.width(), Dark);
    if (first < 0) return -1;
    return (first + last) / 2;
  };
  // The row list is hidden while it is empty but keeps its geometry, so its width still gives the
  // middle where the text is expected.
  int centre = list.client_origin().x() + rows->width() / 2;

  EXPECT_FALSE(rows->isVisible());
  EXPECT_NEAR(empty_text_centre(), centre, 4);
  list.AddRow("first\trow");
  EXPECT_TRUE(rows->isVisible());
  // Removing the last row and ResetContent are separate ways to become empty, and each has to
  // bring the text back.
  list.DeleteRow(0);
  EXPECT_FALSE(rows->isVisible());
  EXPECT_NEAR(empty_text_centre(), centre, 4);
  list.AddRow("again");
  list.ResetContent();
  EXPECT_FALSE(rows->isVisible());
}

TEST_F(ColListTest, HeaderClickOrdersByThatColumnInByteOrder) {
  // The orders follow byte values. "B" (0x42) comes before "a" (0x61); "10" is a prefix of "100"
  // and both start lower than "9"; a row without the third field compares as empty and so comes
  // first.
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int column;
    std::vector<std::string> order;
  } cases[] = {
      {"upper case first", {"1\ta", "2\tB", "3\tb"}, 1, {"2\tB", "1\ta", "3\tb"}},
      {"text, not numbers", {"1\t9", "2\t10", "3\t100"}, 1, {"2\t10", "3\t100", "1\t9"}},
      {"missing field first", {"1\tx\tm", "2\ty", "3\tz\ta"}, 2, {"2\ty", "3\tz\ta", "1\tx\tm"}},
      {"back to the first", {"b\t1", "a\t2", "c\t0"}, 0, {"a\t2", "b\t1", "c\t0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColList& list = Make(kPagerFlags);
    // A new list is already ordered by column 0, and a click there would change nothing. Ordering
    // by column 1 first gives the click something to do.
    if (c.column == 0) list.SortByColumn(1, true);
    for (const std::string& row : c.rows) list.AddRow(row);
    QSignalSpy clicks(&list, &ColList::headerClick);
    QTest::mouseClick(&list, Qt::LeftButton, {}, HeaderOf(c.column));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 101);
    EXPECT_EQ(clicks[0][1].toInt(), c.column);
    EXPECT_EQ(list.sort_column(), c.column);
    EXPECT_EQ(Texts(), c.order);
  }
}

TEST_F(ColListTest, ClickOnTheSortColumnChangesNothing) {
  // Without the keep-selection flag a re-ordering drops the selection, so
  // a kept selection shows that nothing was re-ordered.
  ColList& list = Make(CLS_NOTIFY | CLS_SORTONCLICK);
  list.AddRow("b");
  list.AddRow("a");
  QTest::mouseClick(Rows(), Qt::LeftButton, {}, RowPoint(1));
  ASSERT_EQ(list.GetCurSel(), 1);
  QSignalSpy clicks(&list, &ColList::headerClick);
  QTest::mouseClick(&list, Qt::LeftButton, {}, HeaderOf(0));
  // The click is still signalled to the owner, even though the order stays as it is.
  EXPECT_EQ(clicks.size(), 1);
  EXPECT_EQ(list.GetCurSel(), 1);
  // With false, asking for the column already in force is refused, and so is column 3, one past
  // the last.
  EXPECT_EQ(list.SortByColumn(0, false), -1);
  EXPECT_EQ(list.SortByColumn(3, true), -1);
  // These rows have no second field, so their order can't show the change; the new sort column and
  // the lost selection do.
  QTest::mouseClick(&list, Qt::LeftButton, {}, HeaderOf(1));
  EXPECT_EQ(list.sort_column(), 1);
  EXPECT_EQ(list.GetCurSel(), -1);
  // Descending, also for rows added afterwards.
  EXPECT_EQ(list.SortByColumn(0, true, ColList::Direction::kDescending), 0);
  list.AddRow("c");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(ColListTest, PressMovedOffTheButtonIsNoClick) {
  // A click needs the press and the release on the same button without leaving it in between. Once
  // the mouse has left, coming back does not revive the press.
  ColList& list = Make(kPagerFlags);
  list.AddRow("b\t1");
  list.AddRow("a\t2");
  QSignalSpy clicks(&list, &ColList::headerClick);
  QPoint on = HeaderOf(1);
  QTest::mouseMove(&list, on);
  QTest::mousePress(&list, Qt::LeftButton, {}, on);
  QTest::mouseMove(&list, HeaderOf(2));
  QTest::mouseRelease(&list, Qt::LeftButton, {}, HeaderOf(2));
  // Released elsewhere, and back on the button: neither is a click.
  QTest::mousePress(&list, Qt::LeftButton, {}, on);
  QTest::mouseMove(&list, At(on.x(), 150));
  QTest::mouseMove(&list, on);
  QTest::mouseRelease(&list, Qt::LeftButton, {}, on);
  EXPECT_EQ(clicks.size(), 0);
  EXPECT_EQ(list.sort_column(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"a\t2", "b\t1"}));
}

TEST_F(ColListTest, DraggingABoundaryChangesTheColumnWidthWithinLimits) {
  // Client width 298: the rectangle less the one-pixel border.
  const int widths[] = {60, 80, 70};
  // The width follows the distance moved, not the mouse position, so a press beside the edge makes
  // no jump: from 61 to 101 is 40 more, and 60 becomes 100; from 138 to 100 is 38 less, and 80
  // becomes 42. Results below 5 stop at 5, and the edge can't pass the client's right end, which
  // leaves 298 - 140 = 158 for the last column.
  struct Case {
    const char* name;
    int column;
    int press_x;  // client x, within reach of the column's right edge
    int move_x;
    int width;
  } cases[] = {
      {"wider", 0, 61, 101, 100},
      {"narrower", 1, 138, 100, 42},
      {"left of the column's left edge", 1, 140, 20, 5},
      {"left of the control", 0, 57, -40, 5},
      {"beyond the right end", 2, 210, 500, 298 - 140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColList& list = Make(kPagerFlags);
    list.AddRow("a\tb\tc");
    int y = list.header_height() / 2;
    QTest::mouseMove(&list, At(c.press_x, y));
    EXPECT_EQ(list.cursor().shape(), Qt::SplitHCursor);
    QRect rows_before = list.row_list()->geometry();
    QTest::mousePress(&list, Qt::LeftButton, {}, At(c.press_x, y));
    QTest::mouseMove(&list, At(c.move_x, y));
    // The line inverts what is under it: black over the white rows.
    int left = list.column(c.column).right_edge - widths[c.column];
    int line = left + c.width;
    // In the last case the line falls on 140 + 158 = 298, just outside the client area, where
    // there is no pixel to look at.
    if (line < 298) {
      QImage shot = Grab(list);
      EXPECT_EQ(shot.pixel(At(line, 100)), qRgb(0, 0, 0));
      EXPECT_EQ(shot.pixel(At(line + 1, 100)), qRgb(255, 255, 255));
    }
    QTest::mouseRelease(&list, Qt::LeftButton, {}, At(c.move_x, y));
    EXPECT_EQ(list.column(c.column).width, c.width);
    // A new column width must not move or resize the row list itself.
    EXPECT_EQ(list.row_list()->geometry(), rows_before);
    // After the release the line has to be gone again, leaving the white it had inverted.
    if (line < 298) {
      EXPECT_EQ(Grab(list).pixel(At(line, 100)), qRgb(255, 255, 255));
    }
    // The later columns move with it.
    EXPECT_EQ(list.total_width(), 210 - widths[c.column] + c.width);
  }
}

TEST_F(ColListTest, CursorShowsBoundariesOnlyInTheHeader) {
  ColList& list = Make(kPagerFlags);
  // The reach is five pixels to both sides of an edge, ends included: 55 and 65 belong to the edge
  // at 60, but 54 does not. A hit at 65 lies in the next column and still means the edge before
  // it.
  struct Case {
    int x, y;
    Qt::CursorShape shape;
  } cases[] = {
      {55, 5, Qt::SplitHCursor},   {65, 5, Qt::SplitHCursor},  {54, 5, Qt::ArrowCursor},
      {100, 5, Qt::ArrowCursor},   {140, 5, Qt::SplitHCursor}, {250, 5, Qt::ArrowCursor},
  };
  for (const Case& c : cases) {
    QTest::mouseMove(&list, At(c.x, c.y));
    EXPECT_EQ(list.cursor().shape(), c.shape) << c.x << "," << c.y;
  }
}

TEST_F(ColListTest, ExtendedSelectionSurvivesAHeaderClick) {
  ColList& list = Make(kEventFlags);
  list.AddRow("a\t2");
  list.AddRow("b\t3");
  list.AddRow("c\t1");
  QTest::mouseClick(Rows(), Qt::LeftButton, {}, RowPoint(0));
  QTest::mouseClick(Rows(), Qt::LeftButton, Qt::ControlModifier, RowPoint(1));
  ASSERT_EQ(list.GetSelCount(), 2);
  QTest::mouseClick(&list, Qt::LeftButton, {}, HeaderOf(1));
  // The selection follows the rows and not their indexes: "a" and "b" were rows 0 and 1 and are 1
  // and 2 once "c" has moved to the front.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"c\t1", "a\t2", "b\t3"}));
  int picked[8];
  ASSERT_EQ(list.GetSelItems(8, picked), 2);
  EXPECT_EQ(picked[0], 1);
  EXPECT_EQ(picked[1], 2);
  // The first argument is the room in the array, and no more than that many indexes are reported.
  EXPECT_EQ(list.GetSelItems(1, picked), 1);
  // The single-selection form keeps its current row the same way.
  ColList& single = Make(kPagerFlags);
  single.AddRow("a\t2");
  single.AddRow("b\t1");
  QTest::mouseClick(Rows(), Qt::LeftButton, {}, RowPoint(0));
  QTest::mouseClick(&single, Qt::LeftButton, {}, HeaderOf(1));
  ASSERT_EQ(single.GetCurSel(), 1);
  std::string text;
  single.GetRowText(1, &text);
  EXPECT_EQ(text, "a\t2");
}

TEST_F(ColListTest, ArrowKeysStopAtTheEnds) {
  struct Case {
    std::uint32_t flags;
    int start;
    Qt::Key key;
    int presses;
    int row;
  } cases[] = {
      {kPagerFlags, 0, Qt::Key_Up, 1, 0},     {kPagerFlags, 2, Qt::Key_Down, 3, 2},
      {kPagerFlags, 0, Qt::Key_Down, 1, 1},   {kPagerFlags, 1, Qt::Key_End, 1, 2},
      {kPagerFlags, 2, Qt::Key_Home, 1, 0},   {kEventFlags, 0, Qt::Key_Up, 2, 0},
      {kEventFlags, 2, Qt::Key_Down, 2, 2},   {kEventFlags, 2, Qt::Key_PageDown, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.flags << " " << c.key);
    ColList& list = Make(c.flags);
    for (const char* row : {"a", "b", "c"}) list.AddRow(row);
    QTest::mouseClick(Rows(), Qt::LeftButton, {}, RowPoint(c.start));
    ASSERT_EQ(list.GetCurSel(), c.start);
    // Keys are sent to the row list, not to its viewport. Extra presses at an end must neither
    // wrap round nor clear the selection.
    for (int i = 0; i < c.presses; ++i) QTest::keyClick(list.row_list(), c.key);
    EXPECT_EQ(list.GetCurSel(), c.row);
    if (c.flags == kEventFlags) {
      // In an extended list a plain arrow key replaces the selection, so one row stays selected
      // even where the key can't move it.
      EXPECT_EQ(list.GetSelCount(), 1);
    }
  }
}

TEST_F(ColListTest, NotificationsReachTheOwnerOnlyWithTheNotifyFlag) {
  struct Case {
    std::uint32_t flags;
    bool commands;  // selection changes and double clicks reach the owner
    int menus;
  } cases[] = {{kSummaryFlags, true, 1}, {kPagerFlags, true, 0}, {kSummaryFlags & ~CLS_NOTIFY, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ColList& list = Make(c.flags);
    for (const char* row : {"a", "b", "c"}) list.AddRow(row);
    QSignalSpy commands(&list, &ColList::rowListCommand);
    QSignalSpy menus(&list, &ColList::contextMenu);
    list.row_list()->setFocus();
    Settle();
    // Whatever taking the focus reports is dropped here, so that the codes below come from the
    // clicks and keys alone.
    commands.clear();
    QTest::mouseClick(Rows(), Qt::LeftButton, {}, RowPoint(0));
    QTest::mouseDClick(Rows(), Qt::LeftButton, {}, RowPoint(0));
    // A right click selects the row under the mouse first.
    QTest::mouseClick(Rows(), Qt::RightButton, {}, RowPoint(2));
    EXPECT_EQ(list.GetCurSel(), 2);
    // Keys move the selection too; at the end they change nothing.
    QTest::keyClick(list.row_list(), Qt::Key_Up);
    QTest::keyClick(list.row_list(), Qt::Key_Home);
    QTest::keyClick(list.row_list(), Qt::Key_Home);
    // Selecting from the program is no notification.
    list.SetCurSel(2);
    std::vector<int> codes;
    for (const auto& args : commands) {
      EXPECT_EQ(args[0].toInt(), 101);
      codes.push_back(args[1].toInt());
    }
    if (c.commands) {
      // In order: the click on row 0, the double click, the right click on row 2, Up to row 1 and
      // Home to row 0. The second Home and SetCurSel add nothing.
      EXPECT_EQ(codes, (std::vector<int>{LBN_SELCHANGE, LBN_DBLCLK, LBN_SELCHANGE, LBN_SELCHANGE,
                                         LBN_SELCHANGE}));
    } else {
      EXPECT_TRUE(codes.empty());
    }
    ASSERT_EQ(menus.size(), c.menus);
    if (c.menus == 1) {
      // The menu position is in screen coordinates, ready for popping up a menu.
      EXPECT_EQ(menus[0][1].toPoint(), Rows()->mapToGlobal(RowPoint(2)));
    }
  }
}

TEST_F(ColListTest, CellsShowTheirFieldsAndPictures) {
  ColList& list = Make(kPagerFlags);
  // The columns now end at 100, 112 and 192. The middle one is narrower than its 16-pixel picture,
  // which forces the cut.
  list.SetColumnWidth(0, 100);
  list.SetColumnWidth(1, 12);
  list.SetColumnWidth(2, 80);
  QPixmap red(16, 10), green(16, 10), blue(8, 8), mask(8, 8);
  red.fill(Qt::red);
  green.fill(Qt::green);
  blue.fill(Qt::blue);
  mask.fill(Qt::black);
  {
    // The inner block ends the painter before the mask is handed to the list, as a pixmap should
    // not be read while it is still being painted on.
    QPainter p(&mask);
    p.fillRect(0, 0, 4, 8, Qt::white);  // the left half shows the background
  }
  // "alpha" sorts before "only", so the row numbers given to SetCellImage match the order of
  // adding.
  list.AddRow("alpha\tbeta\tgamma");
  list.AddRow("only");
  list.SetCellImage(0, 0, &red, nullptr);
  list.SetCellImage(0, 1, &green, nullptr);
  list.SetCellImage(0, 2, &blue, &mask);
  list.SetCellImage(0, 3, &red, nullptr);  // no such column: ignored
  list.SetCellImage(5, 0, &red, nullptr);  // no such row: ignored

  QImage shot = Grab(*Rows());
  int h = list.row_height();
  auto is = [](QColor want) { return [want](const QColor& c) { return c == want; }; };
  int mid = h / 2;
  // Pictures start 2 pixels into their column. The green one would run from 102 to 117 but stops
  // at 111, the last pixel before the edge. The blue one covers 114 to 121, and its mask takes
  // away the left four, leaving 118 to 121.
  struct Span {
    const char* what;
    int y, x0, x1;
    std::function<bool(const QColor&)> match;
    int first, last;
  } spans[] = {
      {"picture at 2, full width", mid, 0, 100, is(Qt::red), 2, 17},
      {"picture cut at the column's edge", mid, 100, 200, is(Qt::green), 102, 111},
      {"mask shows the background", mid, 112, 200, is(Qt::blue), 118, 121},
      {"text of a cut picture is not shown", mid, 100, 112, Dark, -1, -1},
      {"missing fields are empty", h + mid, 100, 192, Dark, -1, -1},
  };
  for (const Span& s : spans) {
    auto [first, last] = SpanOn(shot, s.y, s.x0, s.x1, s.match);
    EXPECT_EQ(first, s.first) << s.what;
    EXPECT_EQ(last, s.last) << s.what;
  }
  // Text begins after the picture, its margin of 4 and the cell's inset.
  auto text_start = [&](int y0, int x0, int x1) {
    int first = -1;
    for (int y = y0; y < y0 + h; ++y) {
      int x = SpanOn(shot, y, x0, x1, Dark).first;
      if (x >= 0 && (first < 0 || x < first)) first = x;
    }
    return first;
  };
  EXPECT_GE(text_start(0, 0, 100), 16 + 8);
  // Two pixels of slack, as a glyph may begin a little to the right of its origin.
  EXPECT_LE(text_start(0, 0, 100), 16 + 8 + 2);
  EXPECT_GE(text_start(0, 112, 192), 112 + 8 + 8);
  EXPECT_LE(text_start(0, 112, 192), 112 + 8 + 8 + 2);
  EXPECT_GE(text_start(h, 0, 100), 4);
  EXPECT_LE(text_start(h, 0, 100), 4 + 2);
}

TEST_F(ColListTest, HeaderFollowsHorizontalScrolling) {
  ColList& list = Make(kPagerFlags, QRect(20, 20, 150, 120));
  for (const char* row : {"alpha\tbeta\tgamma", "delta\tepsilon\tzeta"}) list.AddRow(row);
  auto* view = static_cast<QListView*>(list.row_list());
  // Qt lays the items out with a delay, and the scroll bar has no usable range before that.
  Settle();
  QScrollBar* bar = view->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->maximum() + view->viewport()->width(), list.total_width());
  bar->setValue(40);
  EXPECT_EQ(list.header_offset(), 40);
  // The header buttons moved with the rows: column 1 is found 40 pixels to
  // the left of where it was.
  QSignalSpy clicks(&list, &ColList::headerClick);
  // Client x 30 plus the offset of 40 is 70 in the unscrolled header, inside column 1 (60 to 140)
  // and beyond the reach of the edge at 60. Without the offset it would hit column 0.
  QTest::mouseClick(&list, Qt::LeftButton, {}, At(30, 5));
  ASSERT_EQ(clicks.size(), 1);
  EXPECT_EQ(clicks[0][1].toInt(), 1);
  list.ResetContent();
  // With no rows left there is nothing to scroll, so the header must return to its start as well.
  EXPECT_EQ(list.header_offset(), 0);
}

TEST_F(ColListTest, Screenshot) {
  ColList& list = Make(kEventFlags, QRect(10, 10, 330, 200));
  QPixmap picture(14, 12);
  picture.fill(QColor(200, 30, 30));
  list.SetEmptyText("No records", 1, nullptr);
  list.SetColumnWidth(0, 130);
  list.SetColumnWidth(1, 120);
  list.SetColumnWidth(2, 90);
  // A space sorts before a digit, so the shown order is " 1/02/98", " 3/01/98", "12/24/97". The
  // picture therefore goes to the row added last, and the click selects the one added first.
  const char* rows[] = {" 3/01/98  2:05:09 PM\tDisk full on VOL1\tALERT",
                        "12/24/97 11:59:00 AM\tTape 12 needs cleaning\tPAGER",
                        " 1/02/98 12:00:00 AM\tBackup job & verify done\tNET"};
  for (const char* row : rows) list.AddRow(row);
  list.SetCellImage(0, 0, &picture, nullptr);
  QTest::mouseClick(Rows(), Qt::LeftButton, {}, RowPoint(1));
  std::string path = SaveScreenshot(*form_, "collist");
  // SaveScreenshot gives an empty path when saving fails, and the image loaded from it is then
  // null.
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
}

}  // namespace
}  // namespace wardesk
