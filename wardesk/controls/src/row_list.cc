/*
 * Shows the rows of a ColList in a list view and turns the user's actions into list box
 * notifications. A delegate passes each row back to the control for painting. Input handlers run
 * the QListView behaviour inside AsUserInput(), which gathers the selection signals raised
 * meanwhile and sends the control a single LBN_SELCHANGE afterwards; changes made by the program
 * pass unreported.
 */
#include "row_list.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "controls/col_list.h"
#include "row_list_model.h"

namespace wardesk {

namespace {

// Hands the painting of each row back to the control.
class RowDelegate : public QStyledItemDelegate {
 public:
  RowDelegate(ColList* control, RowList* list) : QStyledItemDelegate(list), control_(control), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The cast holds while the view is attached directly to a RowListModel, with no proxy model
    // between.
    auto* model = static_cast<const RowListModel*>(index.model());
    const ColListRow* row = model->Row(index.row());
    if (row == nullptr) return;
    bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->save();
    list_->PaintRow(*painter, option.rect, *row, selected);
    if ((option.state & QStyle::State_HasFocus) != 0) {
      // The dotted focus rectangle around the whole row.
      QPen pen(selected ? option.palette.color(QPalette::HighlightedText)
                        : option.palette.color(QPalette::Text));
      pen.setStyle(Qt::DotLine);
      painter->setPen(pen);
      painter->setBrush(Qt::NoBrush);
      // A one-pixel outline drawn by drawRect reaches one pixel beyond the given width and height,
      // so the rectangle is shrunk to stay inside the row.
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // Item sizes are uniform, so the view may measure one row and apply the result to the rest; a
    // change of column width has to be announced through RowsResized().
    return QSize(control_->total_width(), list_->RowHeight());
  }

 private:
  ColList* control_;
  RowList* list_;
};

}  // namespace

RowList::RowList(ColList* control, RowListModel* model, bool extended, bool hscroll)
    : QListView(control), control_(control) {
  setModel(model);
  setItemDelegate(new RowDelegate(control, this));
  setSelectionMode(extended ? QAbstractItemView::ExtendedSelection
                            : QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollBarPolicy(hscroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto note = [this] { SelectionMoved(); };
  // Has to follow setModel(), which installs a new selection model; a connection made earlier
  // would watch the wrong one.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, note);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, note);
}

void RowList::PaintRow(QPainter& painter, const QRect& rect, const ColListRow& row,
                       bool selected) const {
  control_->PaintRow(painter, rect, row, selected);
}

int RowList::RowHeight() const { return fontMetrics().height() + 1; }

int RowList::RowAt(QPoint viewport_point) const {
  QModelIndex index = indexAt(viewport_point);
  return index.isValid() ? index.row() : -1;
}

template <typename Handler>
void RowList::AsUserInput(Handler handler) {
  // A click may raise both selectionChanged and currentChanged, yet the control hears of it once,
  // after the view has finished its own handling. A nested call leaves the report to the outermost
  // one.
  ++user_input_;
  selection_moved_ = false;
  handler();
  --user_input_;
  if (user_input_ == 0 && selection_moved_) {
    selection_moved_ = false;
    control_->RowListNotify(LBN_SELCHANGE);
  }
}

void RowList::SelectionMoved() {
  if (user_input_ > 0) selection_moved_ = true;
}

void RowList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) {
    AsUserInput([&] { QListView::mousePressEvent(event); });
    return;
  }
  // A right click first selects exactly as a left click at the same point.
  QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->globalPosition(),
                    Qt::LeftButton, Qt::LeftButton, event->modifiers());
  QMouseEvent release(QEvent::MouseButtonRelease, event->position(), event->globalPosition(),
                      Qt::LeftButton, Qt::NoButton, event->modifiers());
  // Press and release share one AsUserInput() call, so a right click gives at most one
  // LBN_SELCHANGE, sent before the menu is requested.
  AsUserInput([&] {
    QListView::mousePressEvent(&press);
    QListView::mouseReleaseEvent(&release);
  });
  // This asks for a current row, not for a row under the mouse.
  if (currentIndex().isValid()) control_->RowContextMenu(event->globalPosition().toPoint());
}

void RowList::mouseReleaseEvent(QMouseEvent* event) {
  // The right press has already played its own release, so the real one must not reach the view a
  // second time.
  if (event->button() == Qt::RightButton) return;
  AsUserInput([&] { QListView::mouseReleaseEvent(event); });
}

void RowList::mouseDoubleClickEvent(QMouseEvent* event) {
  AsUserInput([&] { QListView::mouseDoubleClickEvent(event); });
  // A double click below the last row is not reported.
  if (event->button() == Qt::LeftButton && RowAt(event->position().toPoint()) >= 0) {
    control_->RowListNotify(LBN_DBLCLK);
  }
}

void RowList::keyPressEvent(QKeyEvent* event) {
  AsUserInput([&] { QListView::keyPressEvent(event); });
}

void RowList::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  control_->RowListNotify(LBN_SETFOCUS);
}

void RowList::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  control_->RowListNotify(LBN_KILLFOCUS);
}

}  // namespace wardesk
