#include "framework/simple_combo_box.h"

#include <QEvent>
#include <QLineEdit>

#include <QPainter>
#include <QStyleOptionFrame>

#include <algorithm>

namespace fw {

SimpleComboBox::SimpleComboBox(QWidget* parent) : QComboBox(parent), list_(new QListView(this)) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  list_->setModel(model());
  list_->setModelColumn(modelColumn());
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFocusPolicy(Qt::NoFocus);  // the edit keeps the keys; up and down move in the list
  // QComboBox places its edit over the whole box again whenever it likes
  // (a new current item, a style change): it goes back to the top.
  if (QLineEdit* line = lineEdit()) line->installEventFilter(this);
  // The list's current row is the box's current item, both ways.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) {
            if (index.isValid() && index.row() != currentIndex()) setCurrentIndex(index.row());
          });
  connect(this, &QComboBox::currentIndexChanged, this, [this](int row) {
    const QModelIndex index = model()->index(row, modelColumn());
    if (list_->currentIndex() != index) list_->setCurrentIndex(index);
  });
}

int SimpleComboBox::EditHeight() const { return fontMetrics().height() + 10; }

QRect SimpleComboBox::EditRect() const {
  const int edit = std::min(EditHeight(), height());
  return QRect(3, 3, std::max(width() - 6, 0), std::max(edit - 6, 0));
}

void SimpleComboBox::LayOut() {
  const int edit = std::min(EditHeight(), height());
  if (QLineEdit* line = lineEdit(); line && line->geometry() != EditRect()) line->setGeometry(EditRect());
  list_->setGeometry(0, edit + 2, width(), std::max(height() - edit - 2, 0));
}

bool SimpleComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
      lineEdit()->geometry() != EditRect()) {
    lineEdit()->setGeometry(EditRect());
  }
  return QComboBox::eventFilter(watched, event);
}

void SimpleComboBox::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);  // places the edit over the whole box
  LayOut();
}

void SimpleComboBox::showEvent(QShowEvent* event) {
  QComboBox::showEvent(event);
  LayOut();
}

void SimpleComboBox::paintEvent(QPaintEvent*) {
  // The edit field's sunken frame only: no drop-down button.
  QPainter painter(this);
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.rect = QRect(0, 0, width(), std::min(EditHeight(), height()));
  frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
  frame.state |= QStyle::State_Sunken;
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);
}

}  // namespace fw
