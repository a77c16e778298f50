// The application selector on the tool bar: a drop-down list, drawn by the
// program, of "DEFAULT" and the alerting applications.
#pragma once

#include <QComboBox>
#include <QStringList>

#include "framework/resources.h"
#include "plat/platform.h"

namespace wardesk {

class CAppSelector : public QComboBox {
  Q_OBJECT

 public:
  static constexpr int kWidth = 160;
  static constexpr int kItemHeight = 24;
  static constexpr int kDroppedHeight = 131;
  static constexpr int kTextLeft = 35;        // in the dropped list
  static constexpr int kClosedTextLeft = 34;  // in the closed field

  CAppSelector(const fw::Resources& resources, QWidget* parent = nullptr);

  // Empties the list, adds "DEFAULT" and `applications` in their order,
  // then selects the entry that the current name starts (case-insensitive),
  // or else the first entry, whose text becomes the current name.
  void Fill(const QStringList& applications, QString* current_name);

  void showPopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class SelectorDelegate;
  // One entry: the tiled background, the icon at the left, the name from
  // `text_left`, and a double frame round the chosen entry.
  void DrawEntry(class QPainter& p, const QRect& rect, const QString& name, bool chosen, int text_left) const;

  QPixmap background_;
  QIcon icon_;
};

// The alerting applications: the names of the "*.ALT" entries of the
// CONTROL directory, cut at their last dot and upper-cased, in listing
// order; none when the directory cannot be listed.
QStringList ListApplications(const plat::Platform& platform);

}  // namespace wardesk
