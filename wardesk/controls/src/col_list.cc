#include "controls/col_list.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "masked_picture.h"
#include "row_list.h"
#include "row_list_model.h"

namespace wardesk {

namespace {

// The vertical line shown while a column boundary is dragged: it inverts
// the pixels under it, so it shows on any background and leaves nothing
// behind when it moves.
class DragLine : public QWidget {
 public:
  explicit DragLine(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.fillRect(rect(), Qt::black);
  }
};

QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Skips n tabs and returns what stands before the next one, so fields count from 0: in "a, tab, b,
// tab, c", n = 1 gives "b". Too few tabs give an empty view. The view points into the caller's
// characters and must not outlive them.
std::string_view RowField(std::string_view text, int n) {
  for (int i = 0; i < n; ++i) {
    std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return {};
    text.remove_prefix(tab + 1);
  }
  return text.substr(0, text.find('\t'));
}

ColList::ColList(QWidget* parent) : QWidget(parent) { hide(); }

ColList::~ColList() = default;

bool ColList::Create(int column_count, std::uint32_t style, const QRect& rect, QWidget* owner,
                     int id, std::uint32_t flags) {
  if (column_count <= 0 || rows_ != nullptr) return false;
  id_ = id;
  flags_ = flags;
  setParent(owner);
  setObjectName(QStringLiteral("ColList"));
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  // The sunken frame lies one pixel outside the given rectangle; the
  // window's own border is the rectangle's edge.
  int frame = (flags_ & CLS_FRAME3D) != 0 ? 1 : 0;
  setGeometry(rect.adjusted(-frame, -frame, frame, frame));
  // The title sits 2 pixels below the strip's top and 1 above the line at
  // its bottom: the strip holds the font's whole height (descenders too)
  // between them.
  header_height_ = QFontMetrics(font()).height() + kHeaderTextInsets + 1;

  model_ = new RowListModel(this);
  rows_ = new RowList(this, model_, Extended(), (flags_ & CLS_HSCROLL) != 0);
  rows_->setObjectName(QStringLiteral("RowList"));
  rows_->setProperty("controlId", kColListRowListId);
  connect(rows_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { SetHeaderOffset(value); });
  setFocusProxy(rows_);
  drag_line_widget_ = new DragLine(this);

  columns_.assign(column_count, ColListColumn{});
  ComputeEdges(0);
  PlaceRowList();
  rows_->show();
  if ((style & WS_VISIBLE) != 0) show();
  return true;
}

// The placeholder is hidden only after Create has succeeded, so on failure it stays on screen as
// it was.
bool ColList::CreateInPlaceOf(QWidget* placeholder, int column_count, std::uint32_t flags,
                              int id) {
  if (placeholder == nullptr || placeholder->parentWidget() == nullptr) return false;
  if (!Create(column_count, WS_VISIBLE, placeholder->geometry(), placeholder->parentWidget(), id,
              flags)) {
    return false;
  }
  placeholder->hide();
  return true;
}

int ColList::SetColumnTitle(int column, std::string_view text) {
  if (column < 0 || column >= column_count()) return -1;
  columns_[column].title = std::string(text);
  update();
  return 0;
}

// Takes any width; kMinimumColumnWidth is applied only when the user drags a boundary. The columns
// to the right move along, since their edges are computed again from this one.
int ColList::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= column_count()) return -1;
  columns_[column].width = width;
  ComputeEdges(column);
  update();
  return 0;
}

// The font is copied, so the caller may drop its own; a null font keeps the one set earlier.
void ColList::SetEmptyText(std::string_view text, int placement, const QFont* font) {
  empty_text_ = std::string(text);
  empty_text_placement_ = placement;
  if (font != nullptr) empty_text_font_ = std::make_unique<QFont>(*font);
  ShowRowsOrEmptyText();
  update();
}

int ColList::AddRow(std::string_view text) {
  if (model_ == nullptr) return -1;
  auto row = std::make_unique<ColListRow>();
  row->column_count = column_count();
  row->text = std::string(text);
  // One slot for each column, so SetCellImage and PaintRow can index by column without growing the
  // vectors.
  row->pictures.assign(row->column_count, nullptr);
  row->masks.assign(row->column_count, nullptr);
  row->text_colour = palette().color(QPalette::ButtonText);
  // Set before Insert, which takes the record away: `row` is null after the move.
  row->sort_key = std::string(RowField(row->text, sort_column_));
  int index = model_->Insert(std::move(row));
  ShowRowsOrEmptyText();
  return index;
}

// Returns how many rows are left, or -1 when there is no such row. Removing the last row also
// brings the header back to offset 0.
int ColList::DeleteRow(int row) {
  if (RowAt(row) == nullptr) return -1;
  model_->Remove(row);
  int left = GetCount();
  if (left == 0) {
    SetHeaderOffset(0);
    ShowRowsOrEmptyText();
    update();
  }
  return left;
}

void ColList::ResetContent() {
  if (model_ == nullptr) return;
  model_->Clear();
  SetHeaderOffset(0);
  ShowRowsOrEmptyText();
  update();
}

int ColList::GetCount() const { return model_ == nullptr ? 0 : model_->rowCount(); }

ColListRow* ColList::RowAt(int row) const { return model_ == nullptr ? nullptr : model_->Row(row); }

int ColList::SetRowData(int row, std::intptr_t value) {
  ColListRow* record = RowAt(row);
  if (record == nullptr) return -1;
  record->user_data = value;
  return 0;
}

// A stored value of -1 can't be told from the -1 for a missing row.
std::intptr_t ColList::GetRowData(int row) const {
  ColListRow* record = RowAt(row);
  return record == nullptr ? -1 : record->user_data;
}

int ColList::GetRowText(int row, std::string* out) const {
  ColListRow* record = RowAt(row);
  if (record == nullptr) return -1;
  *out = record->text;
  return static_cast<int>(out->size());
}

// Only the pointers are kept, so the pictures and masks must live as long as the row can be
// painted with them. Without CLS_CELLIMAGES the call changes nothing.
void ColList::SetCellImage(int row, int column, const QPixmap* picture, const QPixmap* mask) {
  if ((flags_ & CLS_CELLIMAGES) == 0) return;
  ColListRow* record = RowAt(row);
  if (record == nullptr || column < 0 || column >= record->column_count) return;
  record->pictures[column] = picture;
  record->masks[column] = mask;
  rows_->viewport()->update();
}

// With extended selection this is the current row, which need not be selected; otherwise it is the
// selected row.
int ColList::GetCurSel() const {
  if (rows_ == nullptr) return -1;
  if (Extended()) {
    QModelIndex current = rows_->currentIndex();
    return current.isValid() ? current.row() : -1;
  }
  QModelIndexList selected = rows_->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

int ColList::GetSelCount() const {
  if (rows_ == nullptr || !Extended()) return -1;
  return static_cast<int>(rows_->selectionModel()->selectedIndexes().size());
}

int ColList::GetSelItems(int maximum, int* out) const {
  if (rows_ == nullptr || !Extended()) return -1;
  std::vector<int> picked;
  for (const QModelIndex& index : rows_->selectionModel()->selectedIndexes()) {
    picked.push_back(index.row());
  }
  // The selection model gives its indexes in no promised row order. With rows 7, 2 and 5 selected
  // and a maximum of 2, the caller gets 2 and 5. `out` needs room for `maximum` entries; a
  // negative maximum copies nothing and returns 0.
  std::sort(picked.begin(), picked.end());
  int n = std::min(maximum, static_cast<int>(picked.size()));
  std::copy_n(picked.begin(), std::max(n, 0), out);
  return std::max(n, 0);
}

int ColList::SetSel(int row, bool select) {
  if (rows_ == nullptr || !Extended() || RowAt(row) == nullptr) return -1;
  rows_->selectionModel()->select(model_->index(row),
                                  select ? QItemSelectionModel::Select
                                         : QItemSelectionModel::Deselect);
  return 0;
}

// For single selection only, as SetSel is for extended. Clearing with -1 returns -1 too, so that
// result alone doesn't show a failure.
int ColList::SetCurSel(int row) {
  if (rows_ == nullptr || Extended()) return -1;
  if (row == -1) {
    rows_->selectionModel()->clearSelection();
    return -1;
  }
  if (RowAt(row) == nullptr) return -1;
  rows_->selectionModel()->setCurrentIndex(model_->index(row),
                                           QItemSelectionModel::ClearAndSelect);
  return row;
}

int ColList::SortByColumn(int column, bool force, Direction direction) {
  if (column < 0 || column >= column_count()) return -1;
  // Asking for the other direction on the column already sorted by also ends here unless `force`
  // is set.
  if (column == sort_column_ && !force) return -1;
  sort_column_ = column;
  model_->set_descending(direction == Direction::kDescending);

  // Remember the selected records, so they can be selected again at their
  // new places.
  std::vector<const ColListRow*> kept;
  // Records are remembered by address because their row numbers change with the sort; IndexOf
  // finds the new numbers afterwards.
  const ColListRow* current = nullptr;
  if ((flags_ & CLS_KEEPSELECTION) != 0 && GetCount() > 0) {
    for (const QModelIndex& index : rows_->selectionModel()->selectedIndexes()) {
      kept.push_back(RowAt(index.row()));
    }
    current = RowAt(rows_->currentIndex().row());
  }

  // All rows leave the model before their keys change, so it never holds a mix of keys from the
  // old and the new column.
  RowListModel::Rows rows = model_->TakeAll();
  for (auto& row : rows) row->sort_key = std::string(RowField(row->text, sort_column_));
  model_->InsertAll(std::move(rows));

  QItemSelectionModel* selection = rows_->selectionModel();
  if (current != nullptr) {
    // NoUpdate moves the current row without touching the selection, which the loop below restores
    // row by row.
    selection->setCurrentIndex(model_->index(model_->IndexOf(current)),
                               QItemSelectionModel::NoUpdate);
  }
  for (const ColListRow* row : kept) {
    selection->select(model_->index(model_->IndexOf(row)), QItemSelectionModel::Select);
  }
  rows_->viewport()->update();
  return 0;
}

QWidget* ColList::row_list() const { return rows_; }

QPoint ColList::client_origin() const {
  int frame = (flags_ & CLS_FRAME3D) != 0 ? 1 : 0;
  return QPoint(frame + 1, frame + 1);
}

int ColList::row_height() const { return rows_ == nullptr ? 0 : rows_->RowHeight(); }

QRect ColList::ClientRect() const {
  QPoint origin = client_origin();
  return QRect(0, 0, width() - 2 * origin.x(), height() - 2 * origin.y());
}

QPoint ColList::ToClient(QPoint widget) const { return widget - client_origin(); }

// Each edge is the sum of the widths up to and including its column: widths 50, 30 and 20 give
// edges 50, 80 and 100. Starting at column 1 reuses the 50, so the edges before `from_column` must
// already be right.
void ColList::ComputeEdges(int from_column) {
  for (int c = std::max(from_column, 0); c < column_count(); ++c) {
    int before = c == 0 ? 0 : columns_[c - 1].right_edge;
    columns_[c].right_edge = before + columns_[c].width;
  }
  total_width_ = columns_.empty() ? 0 : columns_.back().right_edge;
  // The rows are as wide as the columns, which is the row list's scroll
  // width when it scrolls horizontally.
  if (model_ != nullptr) model_->RowsResized();
}

void ColList::PlaceRowList() {
  if (rows_ == nullptr) return;
  QRect client = ClientRect();
  QPoint origin = client_origin();
  rows_->setGeometry(origin.x(), origin.y() + header_height_, client.width(),
                     std::max(client.height() - header_height_, 0));
}

// With placement 1 an empty list hides the row list, which would otherwise cover the text
// paintEvent draws on this widget. It has to run after each change of the row count or placement.
void ColList::ShowRowsOrEmptyText() {
  if (rows_ == nullptr) return;
  bool empty_text = empty_text_placement_ == 1 && GetCount() == 0;
  rows_->setVisible(!empty_text);
}

void ColList::SetHeaderOffset(int offset) {
  if (GetCount() == 0) offset = 0;
  if (offset == header_offset_) return;
  header_offset_ = offset;
  // Repaint the strip at once so the buttons stay over their columns.
  QPoint origin = client_origin();
  repaint(QRect(origin.x(), origin.y(), ClientRect().width(), header_height_));
}

void ColList::resizeEvent(QResizeEvent*) { PlaceRowList(); }

void ColList::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The frame is drawn in widget coordinates, so it comes before the shift and the clip to the
  // client area.
  PaintFrame(painter);
  painter.translate(client_origin());
  painter.setClipRect(ClientRect());
  if (GetCount() == 0) header_offset_ = 0;
  PaintHeader(painter);
  if (empty_text_placement_ == 1 && GetCount() == 0) {
    QRect client = ClientRect();
    painter.fillRect(QRect(0, header_height_, client.width(), client.height() - header_height_),
                     palette().color(QPalette::Base));
    QFont font = empty_text_font_ ? *empty_text_font_ : this->font();
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Text));
    QString text = Latin1(empty_text_);
    QFontMetrics metrics(font);
    // The hidden row list keeps its geometry, so its size can still be used to place the text.
    int list_width = rows_->width();
    int list_height = rows_->height();
    int x = (list_width - metrics.horizontalAdvance(text)) / 2;
    int y = list_height / 2;
    painter.drawText(QPoint(x, y + metrics.ascent()), text);
  }
}

void ColList::PaintFrame(QPainter& painter) const {
  QRect outer = rect();
  QColor frame = palette().color(QPalette::Shadow);
  if ((flags_ & CLS_FRAME3D) == 0) {
    painter.setPen(frame);
    // An outline drawn with drawRect reaches one pixel past the rectangle's width and height;
    // without the -1 its right and bottom sides would fall outside the widget.
    painter.drawRect(outer.adjusted(0, 0, -1, -1));
    return;
  }
  // The outer ring: shadow above and left, highlight below and right; the
  // window's own edge inside it: frame colour above and left, button face
  // below and right.
  auto ring = [&painter](const QRect& r, const QColor& top_left, const QColor& bottom_right) {
    painter.setPen(top_left);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(bottom_right);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  };
  ring(outer, palette().color(QPalette::Dark), palette().color(QPalette::Light));
  ring(outer.adjusted(1, 1, -1, -1), frame, palette().color(QPalette::Button));
}

void ColList::PaintButton(QPainter& painter, const QRect& r, const QString& title,
                          bool pressed) const {
  painter.fillRect(r, palette().color(QPalette::Button));
  if (pressed) {
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
  } else {
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(Qt::black);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    painter.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
  }
  if (title.isEmpty()) return;
  QRect text = r.adjusted(4, 2, -5, -1);
  if (pressed) text.translate(1, 1);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.save();
  // Cuts a long title at the button's text area. IntersectClip also keeps the clip the caller set,
  // and restore() lifts this one again.
  painter.setClipRect(text, Qt::IntersectClip);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
  painter.restore();
}

void ColList::PaintHeader(QPainter& painter) const {
  int strip_width = ClientRect().width();
  QRect strip(0, 0, strip_width, header_height_);
  painter.fillRect(strip, palette().color(QPalette::Button));
  painter.setPen(Qt::black);
  painter.drawLine(0, header_height_ - 1, strip_width - 1, header_height_ - 1);
  int button_height = header_height_ - 1;
  // Starting left of the strip by the scroll offset puts the buttons over the scrolled columns;
  // the part before 0 is clipped away.
  int x = -header_offset_;
  for (int c = 0; c < column_count(); ++c) {
    const ColListColumn& column = columns_[c];
    QRect button(x, 0, column.width, button_height);
    if (button.right() >= strip_width) {
      // Cut at the end of the strip; the columns after it are not drawn.
      painter.save();
      painter.setClipRect(QRect(0, 0, strip_width, button_height), Qt::IntersectClip);
      PaintButton(painter, button, Latin1(column.title), c == pressed_column_);
      painter.restore();
      return;
    }
    if (column.width > 0) PaintButton(painter, button, Latin1(column.title), c == pressed_column_);
    x += column.width;
  }
  // A blank button fills the rest: with a strip of 200 and columns of 80 and 60, it starts at 140
  // and is 60 wide.
  if (x < strip_width) PaintButton(painter, QRect(x, 0, strip_width - x, button_height), {}, false);
}

void ColList::PaintRow(QPainter& painter, const QRect& rect, const ColListRow& row,
                       bool selected) const {
  const QPalette& colours = rows_->palette();
  painter.fillRect(rect, colours.color(selected ? QPalette::Highlight : QPalette::Base));
  QColor text_colour = selected ? colours.color(QPalette::HighlightedText) : row.text_colour;
  painter.setFont(rows_->font());
  // The text is cut field by field in step with the columns. When the fields run out, `rest` stays
  // empty and the remaining cells show no text.
  std::string_view rest = row.text;
  int left = rect.left();
  for (int c = 0; c < column_count(); ++c) {
    int width = columns_[c].width;
    std::size_t tab = rest.find('\t');
    std::string_view field = rest.substr(0, tab);
    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
    QRect cell(left, rect.top(), width, rect.height());
    left += width;
    if (cell.right() < 0 || width <= 0) continue;  // scrolled out on the left
    painter.save();
    painter.setClipRect(cell, Qt::IntersectClip);
    QRect text_area = cell;
    const QPixmap* picture = c < row.column_count ? row.pictures[c] : nullptr;
    if (picture != nullptr && !picture->isNull()) {
      // A picture wider than its column is cut to the column. In a row 20 high, a picture 16 high
      // is moved down by 2; one taller than the row starts at the top.
      int drawn = std::min(picture->width(), width);
      int y = cell.top();
      if (cell.height() > picture->height()) y += (cell.height() - picture->height()) / 2;
      DrawMaskedPicture(painter, QPoint(cell.left() + 2, y), *picture, row.masks[c], drawn);
      text_area.setLeft(cell.left() + drawn + 4);
    }
    // Text starts 4 pixels into the cell. After a picture 16 wide it starts at 24: 16 + 4 for the
    // picture and its gaps, then these 4.
    text_area.adjust(1 + 3, 1, -1 - 4, -1);
    painter.setPen(text_colour);
    painter.drawText(text_area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     Latin1(field));
    painter.restore();
  }
}

// Adding the scroll offset turns the pointer position into the coordinates of the edges. The
// search runs from the right, so where two edges coincide the later column wins, and a column of
// width 0 can be dragged open again.
int ColList::BoundaryAt(QPoint client) const {
  if (client.y() < 0 || client.y() >= header_height_) return -1;
  int x = client.x() + header_offset_;
  for (int c = column_count() - 1; c >= 0; --c) {
    if (std::abs(x - columns_[c].right_edge) <= kBoundaryReach) return c;
  }
  return -1;
}

// Both edges count as inside, and the search from the right gives a shared edge to the right-hand
// column: with edges 50 and 80, x = 50 is column 1. Past the last edge the result is -1.
int ColList::ButtonAt(QPoint client) const {
  if (client.y() < 0 || client.y() >= header_height_) return -1;
  int x = client.x() + header_offset_;
  for (int c = column_count() - 1; c >= 0; --c) {
    const ColListColumn& column = columns_[c];
    if (x >= column.right_edge - column.width && x <= column.right_edge) return c;
  }
  return -1;
}

void ColList::UpdateCursor(QPoint client) {
  divider_under_mouse_ = BoundaryAt(client);
  setCursor(divider_under_mouse_ >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void ColList::ReleasePressedButton() {
  pressed_column_ = -1;
  update();
}

void ColList::mouseMoveEvent(QMouseEvent* event) {
  QPoint client = ToClient(event->position().toPoint());
  if (dragging_) {
    drag_line_ = std::clamp(client.x() + drag_distance_, drag_min_, drag_max_);
    drag_line_widget_->move(client_origin().x() + drag_line_, client_origin().y());
    return;
  }
  UpdateCursor(client);
  // Leaving the pressed button lets it go for good; moving back with the mouse button still down
  // doesn't press it again.
  if (pressed_column_ >= 0 && ButtonAt(client) != pressed_column_) ReleasePressedButton();
}

void ColList::mousePressEvent(QMouseEvent* event) {
  // Comes before the check for the left button, so a press of any button on the header gives the
  // rows the focus.
  if (rows_ != nullptr && rows_->isVisible()) rows_->setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  QPoint client = ToClient(event->position().toPoint());
  UpdateCursor(client);
  // The reach of a boundary overlaps the buttons beside it, so the boundary is tried first;
  // otherwise a press there would count as a click.
  if (divider_under_mouse_ >= 0) {
    StartDrag(divider_under_mouse_, client);
    return;
  }
  int button = ButtonAt(client);
  if (pressed_column_ < 0 && button >= 0) {
    pressed_column_ = button;
    update();
  }
}

void ColList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QPoint client = ToClient(event->position().toPoint());
  if (pressed_column_ >= 0) {
    // Kept in a local because ReleasePressedButton sets pressed_column_ to -1.
    int column = pressed_column_;
    ReleasePressedButton();
    if (ButtonAt(client) == column) {
      if (Notifies()) emit headerClick(id_, column);
      // The signal goes out before the sort, so a directly connected slot still sees the old
      // order. Without `force`, a click on the column already sorted by changes nothing.
      if ((flags_ & CLS_SORTONCLICK) != 0) SortByColumn(column, false);
    }
  }
  if (dragging_) FinishDrag();
  UpdateCursor(client);
}

void ColList::StartDrag(int column, QPoint client) {
  dragging_ = true;
  drag_column_ = column;
  const ColListColumn& c = columns_[column];
  drag_line_ = c.right_edge - header_offset_;
  int left_on_screen = c.right_edge - c.width - header_offset_;
  // For a column partly scrolled out, left_on_screen is negative; the outer max keeps the line at
  // least kMinimumColumnWidth from the left end of the strip.
  drag_min_ = std::max(left_on_screen + kMinimumColumnWidth, kMinimumColumnWidth);
  drag_max_ = ClientRect().width();
  // Keeps the gap between pointer and edge, so the line doesn't jump: with the edge at 100 and the
  // press at 98, moving to 120 puts the line at 122.
  drag_distance_ = drag_line_ - client.x();
  drag_line_widget_->setGeometry(client_origin().x() + drag_line_, client_origin().y(), 1,
                                 ClientRect().height());
  drag_line_widget_->raise();
  drag_line_widget_->show();
}

void ColList::FinishDrag() {
  dragging_ = false;
  drag_line_widget_->hide();
  const ColListColumn& c = columns_[drag_column_];
  // The left side stays put and the line becomes the new right side. With an edge at 100, a width
  // of 60 and no scrolling, `left` is 40, so a line at 122 gives a width of 82.
  int left = c.right_edge - c.width - header_offset_;
  columns_[drag_column_].width = std::max(drag_line_ - left, kMinimumColumnWidth);
  ComputeEdges(drag_column_);
  update();
  // The rows are painted in the row list's own viewport, which update() on this widget doesn't
  // repaint.
  rows_->viewport()->update();
  drag_column_ = -1;
}

void ColList::RowListNotify(int code) {
  if (Notifies()) emit rowListCommand(id_, code);
}

void ColList::RowContextMenu(QPoint global) {
  if (Notifies() && (flags_ & CLS_CONTEXTMENU) != 0) emit contextMenu(id_, global);
}

}  // namespace wardesk
