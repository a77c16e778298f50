// A simple combo box (the CBS_SIMPLE style): an edit field with its list
// below it, always on screen, never dropped. In all else it is a
// QComboBox: its items, current item and text.
#pragma once

#include <QComboBox>
#include <QListView>

namespace fw {

class SimpleComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit SimpleComboBox(QWidget* parent = nullptr);

  QListView* list_view() const { return list_; }
  // The list is always shown: there is nothing to drop.
  void showPopup() override {}

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int EditHeight() const;
  QRect EditRect() const;
  void LayOut();

  QListView* list_;
};

}  // namespace fw
