#include "controls/icon_list_box.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include "masked_picture.h"

namespace wardesk {

namespace {

constexpr int kRowRole = Qt::UserRole + 1;

IconListRow* RowOf(const QModelIndex& index) {
  return reinterpret_cast<IconListRow*>(index.data(kRowRole).value<quintptr>());
}

class IconRowDelegate : public QStyledItemDelegate {
 public:
  explicit IconRowDelegate(CIconListBox* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const IconListRow* row = RowOf(index);
    if (row == nullptr) return;
    bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette& colours = option.palette;
    QRect rect = option.rect;
    painter->save();
    painter->fillRect(rect, colours.color(selected ? QPalette::Highlight : QPalette::Base));
    int x = rect.left() + row->indent;
    const QPixmap* picture = row->use_first_pair ? row->first_picture : row->second_picture;
    const QPixmap* mask = row->use_first_pair ? row->first_mask : row->second_mask;
    if (picture != nullptr && !picture->isNull()) {
      x += 2;
      DrawMaskedPicture(*painter, QPoint(x, rect.top()), *picture, mask);
      x += picture->width() + 2;
    }
    // right() is the last pixel inside the rectangle, hence the + 1: from x = 20 to a right of 99
    // the text is 80 wide.
    QRect text(x, rect.top(), rect.right() - x + 1, rect.height());
    if ((option.state & QStyle::State_HasFocus) != 0) {
      QPen pen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
      pen.setStyle(Qt::DotLine);
      painter->setPen(pen);
      painter->drawRect(text.adjusted(0, 0, -1, -1));
      text.adjust(1, 1, -1, -1);
    }
    painter->setFont(option.font);
    painter->setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QString::fromLatin1(row->text.data(), static_cast<qsizetype>(row->text.size())));
    painter->restore();
  }

  // As wide as the row's indent, picture and whole name: a long name makes
  // the list scroll sideways instead of being cut.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const IconListRow* row = RowOf(index);
    if (row == nullptr) return QSize(1, list_->row_height());
    const QPixmap* picture = row->use_first_pair ? row->first_picture : row->second_picture;
    const int picture_width = picture != nullptr && !picture->isNull() ? picture->width() + 4 : 0;
    const QString text = QString::fromLatin1(row->text.data(), static_cast<qsizetype>(row->text.size()));
    return QSize(row->indent + picture_width + option.fontMetrics.horizontalAdvance(text) + 4, list_->row_height());
  }

 private:
  CIconListBox* list_;
};

// Limits the searches to the first kTextLimit characters of a row; painting still uses the whole
// text.
std::string_view Cut(const std::string& text) {
  return std::string_view(text).substr(0, CIconListBox::kTextLimit);
}

}  // namespace

CIconListBox::CIconListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new IconRowDelegate(this));
  setUniformItemSizes(false);  // rows share a height, not a width
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// The tab order is set only when there is a parent, after setParent has put both widgets in the
// same window, which setTabOrder needs.
void CIconListBox::TakePlaceOf(QWidget* placeholder) {
  setParent(placeholder->parentWidget());
  setGeometry(placeholder->geometry());
  setObjectName(placeholder->objectName());
  if (placeholder->parentWidget() != nullptr) QWidget::setTabOrder(placeholder, this);
  placeholder->hide();
  show();
}

void CIconListBox::SetRowHeight(int height) {
  row_height_ = height;
  // Uniform sizes are measured once; make the view measure again.
  doItemsLayout();
  viewport()->update();
}

// With a compare function, a binary search finds the place, which works only if the rows are
// already in that order. Equal rows keep the order they were added in: a new 5 among 3, 5, 5, 8
// goes to index 3. Without one the row goes to the end.
int CIconListBox::AddRow(IconListRow* row) {
  if (row == nullptr) return -1;
  int at = count();
  if (compare_) {
    // After the rows that do not compare greater, as a sorted list box
    // places a new row.
    int low = 0, high = count();
    while (low < high) {
      int mid = (low + high) / 2;
      if (compare_(role_, *row, *GetRowData(mid)) < 0) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    at = low;
  }
  return InsertRow(at, row);
}

int CIconListBox::InsertRow(int index, IconListRow* row) {
  if (row == nullptr) return -1;
  if (index < 0 || index > count()) index = count();
  auto* item = new QListWidgetItem;
  item->setData(kRowRole, QVariant::fromValue(reinterpret_cast<quintptr>(row)));
  // The whole name also when the list is too narrow for it.
  item->setToolTip(QString::fromLatin1(row->text.data(), static_cast<qsizetype>(row->text.size())));
  insertItem(index, item);
  return index;
}

int CIconListBox::DeleteRow(int index) {
  if (index < 0 || index >= count()) return -1;
  // takeItem hands the item over to the caller, so it must be deleted here.
  delete takeItem(index);
  return count();
}

void CIconListBox::ResetContent() { clear(); }

IconListRow* CIconListBox::GetRowData(int index) const {
  QListWidgetItem* row = item(index);
  return row == nullptr ? nullptr : RowOf(indexFromItem(row));
}

// Reads the selection, not the current row, because clearSelection in SetCurSel leaves the current
// row set.
int CIconListBox::GetCurSel() const {
  QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : row(selected.front());
}

int CIconListBox::SetCurSel(int index) {
  if (index == -1) {
    clearSelection();
    return -1;
  }
  if (index < 0 || index >= count()) return -1;
  setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  return index;
}

// Needed after a record is changed in place, since the list holds only its address and isn't told
// of the change.
void CIconListBox::RedrawRow(int index) {
  if (QListWidgetItem* row = item(index)) viewport()->update(visualItemRect(row));
}

// Compares exactly, case included. A search text longer than kTextLimit never matches, as the
// row's text is cut first.
int CIconListBox::FindRowExact(std::string_view text) const {
  for (int i = 0; i < count(); ++i) {
    const IconListRow* row = GetRowData(i);
    if (row != nullptr && Cut(row->text) == text) return i;
  }
  return -1;
}

// An empty search text is found in the first row that has a record.
int CIconListBox::FindRowContaining(std::string_view text) const {
  for (int i = 0; i < count(); ++i) {
    const IconListRow* row = GetRowData(i);
    if (row != nullptr && Cut(row->text).find(text) != std::string_view::npos) return i;
  }
  return -1;
}

}  // namespace wardesk
