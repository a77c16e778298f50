/*
 * Checks a CIconListBox, whose rows are caller-owned IconListRow records with an indent, two
 * picture pairs and a text. Make shows a list with rows 20 pixels high, and Row creates records
 * that the fixture keeps alive and that the list refers to by pointer. Tests add these records and
 * then look at the painted pixels, the row order, the search results or the reaction to clicks and
 * keys. The row height of 20 is built into the pixel and mouse positions throughout, so changing
 * it in Make means changing them as well.
 */
#include "controls/icon_list_box.h"

#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "widget_test.h"

namespace wardesk {
namespace {

using testing::SpanOn;

bool Dark(const QColor& c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; }

class IconListBoxTest : public testing::WidgetTest {
 protected:
  // Pixmaps can be made here because SetUpTestSuite has already started the application. In a
  // mask, white lets the background through and black keeps the picture; the painter ends with the
  // constructor, before a list can use the mask.
  IconListBoxTest() {
    red_ = Solid(Qt::red);
    blue_ = Solid(Qt::blue);
    mask_ = QPixmap(16, 16);
    mask_.fill(Qt::black);
    QPainter p(&mask_);
    p.fillRect(0, 0, 16, 8, Qt::white);  // the top half is background
  }

  static QPixmap Solid(Qt::GlobalColor colour) {
    QPixmap p(16, 16);
    p.fill(colour);
    return p;
  }

  CIconListBox& Make() {
    form_ = std::make_unique<QWidget>();
    form_->resize(260, 200);
    list_ = new CIconListBox(form_.get());
    list_->setGeometry(10, 10, 240, 180);
    list_->SetRowHeight(20);
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    return *list_;
  }

  // Rows are held through unique_ptr, so the returned pointer stays valid while rows_ grows. Tests
  // may still change the record before adding it. Red in a picture means that the first pair was
  // used, blue the second.
  IconListRow* Row(std::string text, int indent = 0, bool first = false) {
    auto row = std::make_unique<IconListRow>();
    row->text = std::move(text);
    row->indent = indent;
    row->use_first_pair = first;
    row->first_picture = &red_;
    row->first_mask = &mask_;
    row->second_picture = &blue_;
    row->second_mask = &mask_;
    rows_.push_back(std::move(row));
    return rows_.back().get();
  }

  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (int i = 0; i < list_->GetCount(); ++i) out.push_back(list_->GetRowData(i)->text);
    return out;
  }

  QPixmap red_, blue_, mask_;
  // Declared before form_ and so destroyed after it: the list goes away before the records and
  // pictures it points to.
  std::vector<std::unique_ptr<IconListRow>> rows_;
  std::unique_ptr<QWidget> form_;
  CIconListBox* list_ = nullptr;
};

TEST_F(IconListBoxTest, RowsShowIndentPictureAndText) {
  CIconListBox& list = Make();
  list.AddRow(Row("\\\\SERVER1", 20, true));
  list.AddRow(Row("SALES", 0, false));
  IconListRow* bare = Row("NOPICTURE", 0, false);
  bare->second_picture = nullptr;
  list.AddRow(bare);
  IconListRow* unmasked = Row("PLAIN", 10, true);
  unmasked->first_mask = nullptr;
  list.AddRow(unmasked);

  QImage shot = Grab(*list.viewport());
  auto is = [](QColor want) { return [want](const QColor& c) { return c == want; }; };
  struct Case {
    const char* what;
    int row;
    int y;  // within the row
    std::function<bool(const QColor&)> match;
    int first, last;
  } cases[] = {
      {"first pair, after the indent", 0, 12, is(Qt::red), 22, 37},
      {"mask hides the top half", 0, 3, is(Qt::red), -1, -1},
      {"second pair", 1, 12, is(Qt::blue), 2, 17},
      {"no mask: copied whole", 3, 3, is(Qt::red), 12, 27},
  };
  for (const Case& c : cases) {
    auto [first, last] = SpanOn(shot, c.row * 20 + c.y, 0, 120, c.match);
    EXPECT_EQ(first, c.first) << c.what;
    EXPECT_EQ(last, c.last) << c.what;
  }
  // The smallest x over all 20 lines of the row. Red and blue do not count as dark, so only the
  // text is found.
  auto text_start = [&](int row) {
    int first = -1;
    for (int y = row * 20; y < row * 20 + 20; ++y) {
      int x = SpanOn(shot, y, 0, shot.width(), Dark).first;
      if (x >= 0 && (first < 0 || x < first)) first = x;
    }
    return first;
  };
  struct Text {
    int row, from;
  } texts[] = {{0, 40}, {1, 20}, {2, 0}, {3, 30}};
  for (const Text& t : texts) {
    EXPECT_GE(text_start(t.row), t.from) << t.row;
    EXPECT_LE(text_start(t.row), t.from + 2) << t.row;
  }
  EXPECT_EQ(list.visualItemRect(list.item(1)).height(), 20);
}

TEST_F(IconListBoxTest, SortedListsAskForTheOrder) {
  struct Case {
    const char* name;
    bool byte_order;
    std::vector<std::string> added, shown;
  } cases[] = {
      {"byte order", true, {"b", "\\\\M", "B", "a"}, {"B", "\\\\M", "a", "b"}},
      {"always equal keeps the order of adding", false, {"b", "a", "c"}, {"b", "a", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CIconListBox& list = Make();
    list.SetRole(2);
    std::vector<int> roles;
    // The comparison refers to variables of this loop pass, so no row may be added to this list
    // once the pass is over. The next Make replaces it.
    list.SetCompare([&](int role, const IconListRow& a, const IconListRow& b) {
      roles.push_back(role);
      return c.byte_order ? a.text.compare(b.text) : 0;
    });
    for (const std::string& text : c.added) list.AddRow(Row(text));
    EXPECT_EQ(Texts(), c.shown);
    ASSERT_FALSE(roles.empty());
    // Each call has to carry the role set before, whatever the number of comparisons.
    EXPECT_EQ(roles, std::vector<int>(roles.size(), 2));
  }
  // Without a comparison, rows go where the page puts them.
  CIconListBox& list = Make();
  list.AddRow(Row("z"));
  list.AddRow(Row("a"));
  EXPECT_EQ(list.InsertRow(1, Row("m")), 1);
  // An index of -1 appends, and the result is the row's real position.
  EXPECT_EQ(list.InsertRow(-1, Row("end")), 3);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"z", "m", "a", "end"}));
  EXPECT_EQ(list.AddRow(nullptr), -1);
  EXPECT_EQ(list.InsertRow(0, nullptr), -1);
  // Three rows left of four also shows that the two null rows were not counted in. Index 3 is then
  // one past the end.
  EXPECT_EQ(list.DeleteRow(0), 3);
  EXPECT_EQ(list.DeleteRow(3), -1);
  EXPECT_EQ(list.GetRowData(3), nullptr);
}

TEST_F(IconListBoxTest, FindsRowsByTheirFirst255Characters) {
  CIconListBox& list = Make();
  // 250 letters and 16 more characters make 266. The first 255 end with "\\PRI", so the full
  // server name lies partly beyond what a search sees.
  std::string long_text = std::string(250, 'q') + "\\\\PRINTSRV\\LASER";
  list.AddRow(Row("\\\\SRVA\\LASER"));
  list.AddRow(Row("\\\\SRVB\\COLOR"));
  list.AddRow(Row("\\\\SRVA\\COLOR"));
  list.AddRow(Row(long_text));
  // The sought text itself is not shortened, so the 266 characters match nothing while their first
  // 255 do. Searching is case-sensitive and gives the lowest matching row. An empty text is
  // contained in any row, hence 0, but equals none of these.
  struct Case {
    std::string text;
    int exact, containing;
  } cases[] = {
      {"\\\\SRVA\\COLOR", 2, 2},
      {"\\\\SRVA", -1, 0},
      {"\\\\srva", -1, -1},
      {"COLOR", -1, 1},
      {long_text, -1, -1},
      {long_text.substr(0, 255), 3, 3},
      {"PRINTSRV", -1, -1},  // beyond the first 255 characters
      {"", -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.FindRowExact(c.text), c.exact) << c.text;
    EXPECT_EQ(list.FindRowContaining(c.text), c.containing) << c.text;
  }
}

TEST_F(IconListBoxTest, ArrowKeysStopAtTheEnds) {
  CIconListBox& list = Make();
  for (const char* text : {"a", "b", "c"}) list.AddRow(Row(text));
  list.setFocus();
  struct Case {
    int start;
    Qt::Key key;
    int row;
  } cases[] = {{0, Qt::Key_Up, 0}, {2, Qt::Key_Down, 2}, {1, Qt::Key_Down, 2}, {0, Qt::Key_End, 2}};
  for (const Case& c : cases) {
    // One list serves all cases, so the click sets the starting row anew for each; y is the middle
    // of a 20-pixel row.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(60, c.start * 20 + 10));
    ASSERT_EQ(list.GetCurSel(), c.start);
    QTest::keyClick(&list, c.key);
    EXPECT_EQ(list.GetCurSel(), c.row) << c.start << " " << c.key;
  }
  QSignalSpy doubles(&list, &QAbstractItemView::doubleClicked);
  // A double click comes after the first click of the pair.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(60, 30));
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(60, 30));
  ASSERT_EQ(doubles.size(), 1);
  EXPECT_EQ(doubles[0][0].toModelIndex().row(), 1);
}

TEST_F(IconListBoxTest, ColourChangeShowsAtTheNextRepaint) {
  CIconListBox& list = Make();
  list.AddRow(Row("SALES"));
  list.SetCurSel(0);
  // The palette changes after the row has been added and selected, so colours remembered from
  // earlier would show up here. setColor without a group covers active and inactive windows alike,
  // and the result does not depend on the focus.
  QPalette palette = list.palette();
  palette.setColor(QPalette::Highlight, QColor(0, 128, 0));
  palette.setColor(QPalette::Base, QColor(255, 255, 200));
  list.setPalette(palette);
  QImage shot = Grab(*list.viewport());
  // x 200 is to the right of the short text, where only the selection bar is painted; y 30 is
  // below the only row, on the bare background.
  EXPECT_EQ(shot.pixelColor(200, 2), QColor(0, 128, 0));
  EXPECT_EQ(shot.pixelColor(200, 30), QColor(255, 255, 200));
}

TEST_F(IconListBoxTest, TakesThePlaceOfAPlaceholder) {
  QWidget page;
  auto* placeholder = new QListWidget(&page);
  placeholder->setObjectName("131");
  placeholder->setGeometry(5, 6, 100, 80);
  auto* list = new CIconListBox;
  list->TakePlaceOf(placeholder);
  EXPECT_EQ(list->parentWidget(), &page);
  // The rectangle is taken over unchanged, and the object name moves along with it.
  EXPECT_EQ(list->geometry(), QRect(5, 6, 100, 80));
  EXPECT_EQ(list->objectName(), "131");
  EXPECT_TRUE(placeholder->isHidden());
}

TEST_F(IconListBoxTest, Screenshot) {
  CIconListBox& list = Make();
  QPixmap folder(16, 16), machine(16, 16), round_mask(16, 16);
  folder.fill(QColor(230, 190, 40));
  machine.fill(QColor(40, 90, 200));
  // Starting from white hides everything; the black disc drawn next is the part of each picture
  // that remains visible.
  round_mask.fill(Qt::white);
  {
    QPainter p(&round_mask);
    p.setBrush(Qt::black);
    p.setPen(Qt::black);
    p.drawEllipse(1, 1, 13, 13);
  }
  struct Entry {
    const char* text;
    int indent;
    const QPixmap* picture;
  } entries[] = {{"OFFICE", 0, &folder},
                 {"\\\\PRINTSRV", 20, &machine},
                 {"\\\\WORKSTATION7", 20, &machine},
                 {"SALES", 0, &folder}};
  for (const Entry& e : entries) {
    IconListRow* row = Row(e.text, e.indent, true);
    row->first_picture = e.picture;
    row->first_mask = &round_mask;
    list.InsertRow(-1, row);
  }
  list.setFocus();
  list.SetCurSel(1);
  std::string path = SaveScreenshot(*form_, "iconlistbox");
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
}

// A name longer than the list is wide is not cut for good: the list
// scrolls sideways to it, and its row's tooltip holds it whole.
TEST_F(IconListBoxTest, ALongNameScrollsAndHasItsTooltip) {
  CIconListBox& list = Make();
  const std::string name = "Microsoft Windows Network, the whole of its long name";
  list.AddRow(Row(name, 20));
  list.AddRow(Row("SALES"));
  // Gives the delayed layout time to run, as the scroll range is not known before it.
  QTest::qWait(20);
  EXPECT_GT(list.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(list.item(0)->toolTip().toStdString(), name);
  list.horizontalScrollBar()->setValue(list.horizontalScrollBar()->maximum());
  // Item rectangles are in viewport coordinates and move with the scrolling. At the far end the
  // row must still reach the right edge, or part of its bar would be missing there.
  EXPECT_GE(list.visualItemRect(list.item(0)).right(), list.viewport()->width() - 1);
}

}  // namespace
}  // namespace wardesk
