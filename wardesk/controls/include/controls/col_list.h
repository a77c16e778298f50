// ColList: the manager's multi-column list. A strip of column header buttons
// above a scrolling list of rows; each row is one line of text with its
// fields separated by tabs, one field per column, and an optional picture at
// the start of any cell. Rows are kept in order by the text of one column;
// clicking a header orders them by that column, dragging the boundary
// between two headers changes a column's width.
//
// The control paints the header strip and handles the mouse over it; a child
// row list (id 7) below it holds and paints the rows.
//
// Texts are the system's single-byte texts (Latin-1), as they come from its
// files; they are shown and compared byte for byte.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class QPixmap;

namespace wardesk {

// Control flags, given to Create.
inline constexpr std::uint32_t CLS_FRAME3D = 0x0001;
inline constexpr std::uint32_t CLS_HSCROLL = 0x0002;
inline constexpr std::uint32_t CLS_NOTIFY = 0x0004;
inline constexpr std::uint32_t CLS_SORTONCLICK = 0x0008;
inline constexpr std::uint32_t CLS_KEEPSELECTION = 0x0010;
inline constexpr std::uint32_t CLS_CONTEXTMENU = 0x0020;
inline constexpr std::uint32_t CLS_CELLIMAGES = 0x0080;
inline constexpr std::uint32_t CLS_EXTENDEDSEL = 0x0400;

// Window style bit honoured by Create: the control is shown at once.
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;

// Message numbers of the two control notifications, for owners that route
// by number.
inline constexpr int CLN_HEADERCLICK = 1725;
inline constexpr int CLN_CONTEXTMENU = 1727;

// Row list notification codes carried by rowListCommand.
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int LBN_SETFOCUS = 4;
inline constexpr int LBN_KILLFOCUS = 5;

// Control id of the row list inside the control.
inline constexpr int kColListRowListId = 7;

struct ColListColumn {
  std::string title;
  int width = 0;
  int right_edge = 0;  // sum of the widths of this and all earlier columns
};

// One row, owned by the control. Pictures stay owned by the owner form,
// which keeps them alive while rows show them.
struct ColListRow {
  std::intptr_t user_data = 0;
  std::string text;
  std::string sort_key;
  QColor text_colour;
  std::vector<const QPixmap*> pictures;
  std::vector<const QPixmap*> masks;
  int column_count = 0;
};

// Field `n` of a tab-separated row text; a field beyond the last is empty.
std::string_view RowField(std::string_view text, int n);

class RowList;
class RowListModel;

class ColList : public QWidget {
  Q_OBJECT

 public:
  enum class Direction { kAscending, kDescending };
  // Above and below a header title, inside its button.
  static constexpr int kHeaderTextInsets = 3;

  explicit ColList(QWidget* parent = nullptr);
  ~ColList() override;

  // Makes the control as a child of `owner` at `rect` (owner coordinates).
  // False, and no control, when `column_count` is 0 or less. With
  // CLS_FRAME3D the sunken frame is drawn in two pixels around `rect`.
  bool Create(int column_count, std::uint32_t style, const QRect& rect, QWidget* owner, int id,
              std::uint32_t flags);
  // How the forms make their lists: at the place of the plain list box of
  // their template, which is hidden, as a visible control with id 101.
  bool CreateInPlaceOf(QWidget* placeholder, int column_count, std::uint32_t flags,
                       int id = kFormListId);

  static constexpr int kFormListId = 101;

  int SetColumnTitle(int column, std::string_view text);
  int SetColumnWidth(int column, int width);
  // Placement 1 shows `text` centred while the list has no rows; 0 shows no
  // empty text. A null font keeps the control's font.
  void SetEmptyText(std::string_view text, int placement, const QFont* font);

  // The index at which the row was placed.
  int AddRow(std::string_view text);
  // The number of rows left, or -1 for a bad row.
  int DeleteRow(int row);
  void ResetContent();
  int GetCount() const;
  int SetRowData(int row, std::intptr_t value);
  std::intptr_t GetRowData(int row) const;
  // Copies the whole row text; -1 for a bad row, else its length.
  int GetRowText(int row, std::string* out) const;
  // With CLS_CELLIMAGES only; `mask` may be null. Black mask pixels show the
  // picture, white ones the background.
  void SetCellImage(int row, int column, const QPixmap* picture, const QPixmap* mask);

  int GetCurSel() const;
  // Extended-selection lists; -1 on a single-selection list.
  int GetSelCount() const;
  int GetSelItems(int maximum, int* out) const;
  int SetSel(int row, bool select);
  // Single-selection lists: makes `row` current and selected (-1 clears).
  int SetCurSel(int row);

  // Orders the rows by `column`. -1 for a column out of range, or when it
  // already is the sort column and `force` is false.
  int SortByColumn(int column, bool force, Direction direction = Direction::kAscending);

  int id() const { return id_; }
  std::uint32_t flags() const { return flags_; }
  int column_count() const { return static_cast<int>(columns_.size()); }
  const ColListColumn& column(int index) const { return columns_[index]; }
  int sort_column() const { return sort_column_; }
  int header_height() const { return header_height_; }
  int header_offset() const { return header_offset_; }
  int total_width() const { return total_width_; }
  // The row list, and where the control's client area begins inside this
  // widget (after the frame and the border).
  QWidget* row_list() const;
  QPoint client_origin() const;
  int row_height() const;

  static constexpr int kMinimumColumnWidth = 5;
  static constexpr int kBoundaryReach = 5;

 signals:
  // A row list notification (code LBN_...), with CLS_NOTIFY only.
  void rowListCommand(int id, int code);
  // The mouse was pressed and released on the same header button; sent
  // before the rows are re-ordered. With CLS_NOTIFY only.
  void headerClick(int id, int column);
  // A right click on a row; the screen position of the click. With
  // CLS_NOTIFY and CLS_CONTEXTMENU.
  void contextMenu(int id, QPoint screen_position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class RowList;

  // Painting of one row, asked for by the row list.
  void PaintRow(QPainter& painter, const QRect& rect, const ColListRow& row, bool selected) const;
  void RowListNotify(int code);
  void RowContextMenu(QPoint global);

  void ComputeEdges(int from_column);
  void PaintFrame(QPainter& painter) const;
  void PaintHeader(QPainter& painter) const;
  void PaintButton(QPainter& painter, const QRect& rect, const QString& title, bool pressed) const;
  int BoundaryAt(QPoint client) const;
  int ButtonAt(QPoint client) const;
  void UpdateCursor(QPoint client);
  void StartDrag(int column, QPoint client);
  void FinishDrag();
  void ReleasePressedButton();
  void PlaceRowList();
  void ShowRowsOrEmptyText();
  void SetHeaderOffset(int offset);
  QPoint ToClient(QPoint widget) const;
  QRect ClientRect() const;
  bool Notifies() const { return (flags_ & CLS_NOTIFY) != 0; }
  bool Extended() const { return (flags_ & CLS_EXTENDEDSEL) != 0; }
  ColListRow* RowAt(int row) const;

  int id_ = 0;
  std::uint32_t flags_ = 0;
  std::vector<ColListColumn> columns_;
  int header_height_ = 17;
  int header_offset_ = 0;
  int sort_column_ = 0;
  int pressed_column_ = -1;
  int divider_under_mouse_ = -1;
  bool dragging_ = false;
  int drag_column_ = -1;
  int drag_line_ = 0;
  int drag_min_ = 0;
  int drag_max_ = 0;
  int drag_distance_ = 0;
  int total_width_ = 0;
  std::string empty_text_;
  int empty_text_placement_ = 0;
  std::unique_ptr<QFont> empty_text_font_;
  RowListModel* model_ = nullptr;
  RowList* rows_ = nullptr;
  QWidget* drag_line_widget_ = nullptr;
};

}  // namespace wardesk
