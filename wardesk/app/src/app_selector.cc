/*
 * Draws and fills the list of applications, and finds their names on disk. The dropped entries and
 * the closed field share one drawing routine, DrawEntry(), reached through the delegate for the
 * former and through paintEvent() for the latter. ListApplications() reads the names from the
 * CONTROL directory in a form that Fill() can take.
 */
#include "app_selector.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>

#include "al_tab_wnd.h"
#include "common/config_store.h"
#include "common/settings.h"
#include "ids.h"
#include "plat/file.h"

namespace wardesk {

// Hands each dropped entry to the selector's own DrawEntry(), which is private, hence the friend
// declaration. Entries under the mouse get the same frame as the selected one.
class SelectorDelegate : public QStyledItemDelegate {
 public:
  explicit SelectorDelegate(CAppSelector* selector) : QStyledItemDelegate(selector), selector_(selector) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool chosen = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
    selector_->DrawEntry(*p, option.rect, index.data().toString(), chosen, CAppSelector::kTextLeft);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(CAppSelector::kWidth, CAppSelector::kItemHeight);
  }

 private:
  CAppSelector* selector_;
};

CAppSelector::CAppSelector(const fw::Resources& resources, QWidget* parent)
    : QComboBox(parent),
      background_(QPixmap::fromImage(resources.Bitmap(IDB_SELECTOR_BACKGROUND))),
      icon_(resources.Icon(IDI_APPLICATION_ENTRY)) {
  setObjectName("ApplicationSelector");
  setProperty("controlId", IDC_APP_SELECTOR);
  setFixedSize(kWidth, kItemHeight + 6);
  setItemDelegate(new SelectorDelegate(this));
  // One resource string serves both tips: the text before its first newline is the status tip and
  // the rest is the tool tip.
  setToolTip(resources.String(IDC_APP_SELECTOR).section('\n', 1));
  setStatusTip(resources.String(IDC_APP_SELECTOR).section('\n', 0, 0));
}

// With DEFAULT, ALERT and BACKUP listed, "al" selects index 1 and *current_name stays "al"; "XYZ"
// matches nothing, so index 0 is selected and the name becomes "DEFAULT". An empty name matches
// the first entry. Signals are blocked to the end, so the caller must act on the selection itself.
void CAppSelector::Fill(const QStringList& applications, QString* current_name) {
  const QSignalBlocker quiet(this);  // filling is not a choice of the user
  clear();
  addItem(kDefaultApplicationName);
  for (const QString& name : applications) addItem(name);
  int found = -1;
  for (int i = 0; i < count() && found < 0; ++i) {
    if (itemText(i).startsWith(*current_name, Qt::CaseInsensitive)) found = i;
  }
  if (found < 0) {
    *current_name = itemText(0);
    found = 0;
  }
  setCurrentIndex(found);
}

void CAppSelector::showPopup() {
  // The base class sizes and shows the popup, so the fixed height has to be set afterwards to take
  // effect.
  QComboBox::showPopup();
  // The dropped list: 131 pixels plus the two borders.
  if (QWidget* popup = view()->window()) popup->setFixedHeight(kDroppedHeight + 2);
}

void CAppSelector::DrawEntry(QPainter& p, const QRect& rect, const QString& name, bool chosen,
                             int text_left) const {
  // The view lends its painter for each entry, so pen changes made here must not leak into what it
  // draws next.
  p.save();
  p.drawTiledPixmap(rect, background_);
  const QSize icon_size(20, 20);
  // Centres the icon vertically: in a 24-pixel entry it starts (24 - 20) / 2 = 2 pixels down.
  icon_.paint(&p, QRect(QPoint(rect.left() + 4, rect.top() + (rect.height() - icon_size.height()) / 2), icon_size));
  p.setPen(Qt::black);
  p.drawText(rect.adjusted(text_left, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
  if (chosen) {
    // A double frame, raised outside and sunken inside.
    const QColor light(192, 192, 192), dark(127, 127, 127), white(255, 255, 255);
    // For a 160 by 24 entry at the origin, the outer frame runs from (0,0) to (158,22) and the
    // inner one from (1,1) to (157,21), so they touch without overlapping.
    QRect outer = rect.adjusted(0, 0, -1, -1), inner = rect.adjusted(1, 1, -2, -2);
    auto frame = [&p](const QRect& r, QColor top_left, QColor bottom_right) {
      p.setPen(top_left);
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(bottom_right);
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
    };
    frame(outer, white, dark);
    frame(inner, dark, light);
  }
  p.restore();
}

void CAppSelector::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // Text and icon are blanked in the style option because DrawEntry() paints both over the edit
  // field below. The double frame then stands for keyboard focus.
  option.currentText.clear();
  option.currentIcon = QIcon();
  style()->drawComplexControl(QStyle::CC_ComboBox, &option, &p, this);
  QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  DrawEntry(p, field, currentText(), hasFocus(), kClosedTextLeft);
}

QStringList ListApplications(const plat::Platform& platform) {
  alertcommon::Settings settings(platform.registry());
  const alertcommon::PathDefaults defaults = alertcommon::DefaultsFor(alertcommon::Program::kManager);
  std::string control = settings.ReadString(alertcommon::kPathSubkey, alertcommon::kControlValue,
                                            defaults.control, alertcommon::kDirBufferSize);
  QStringList names;
  plat::DirSearch search;
  plat::FindData entry;
  // Any status but success ends the loop, so a failed first search gives an empty list and a later
  // failure keeps the names found so far.
  for (plat::Status s = search.First(platform.Native(control + "\\"), "*.ALT", &entry); s == plat::kSuccess;
       s = search.Next(&entry)) {
    const std::size_t dot = entry.name.rfind('.');
    if (dot == std::string::npos) continue;
    // Cuts at the last dot only: "night.run.alt" becomes "NIGHT.RUN".
    QString name = QString::fromStdString(entry.name.substr(0, dot)).toUpper();
    // Only a name that can be a configuration file below Home.
    if (!alertcommon::ConfigStore::IsSafeApplicationName(name.toStdString())) continue;
    names << name;
  }
  return names;
}

}  // namespace wardesk
