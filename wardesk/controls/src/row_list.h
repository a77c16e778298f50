// The row list of a ColList: a list view whose rows the control paints, with
// the single or extended selection of a list box, reporting the user's
// selection changes, double clicks and right clicks to the control.
#pragma once

#include <QListView>

namespace wardesk {

class ColList;
class RowListModel;
struct ColListRow;

class RowList : public QListView {
  Q_OBJECT

 public:
  RowList(ColList* control, RowListModel* model, bool extended, bool hscroll);

  // Text height of the row list's font plus one pixel.
  int RowHeight() const;
  // The row under a point of the viewport, or -1.
  int RowAt(QPoint viewport_point) const;
  void PaintRow(QPainter& painter, const QRect& rect, const ColListRow& row, bool selected) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Runs a handler of user input; a selection change it makes is reported.
  template <typename Handler>
  void AsUserInput(Handler handler);
  void SelectionMoved();

  ColList* control_;
  int user_input_ = 0;
  bool selection_moved_ = false;
};

}  // namespace wardesk
