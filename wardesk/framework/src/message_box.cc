#include "framework/message_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "framework/win_app.h"

namespace fw {

namespace {
// Room beside a caption's text for the window's icon and its buttons.
constexpr int kCaptionAllowance = 140;
}  // namespace

int MessageBox(QWidget* parent, const QString& text, unsigned type, const QString& caption) {
  QMessageBox box(parent);
  box.setObjectName("MessageBox");
  WinApp* app = WinApp::Current();
  box.setWindowTitle(!caption.isEmpty() ? caption : app ? app->Title() : QString());
  box.setText(text);
  switch (type & 0xF0) {
    case kMbIconStop: box.setIcon(QMessageBox::Critical); break;
    case kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
    case kMbIconExclamation: box.setIcon(QMessageBox::Warning); break;
    case kMbIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (type & 0x0F) {
    case kMbOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case kMbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  // The window manager draws the caption, and a box as narrow as its text
  // cuts it ("WARDES... plication"): the box is at least as wide as the
  // caption with room for the caption's icon and buttons.
  const int caption_width = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + kCaptionAllowance;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(caption_width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  switch (box.exec()) {
    case QMessageBox::Cancel: return kIdCancel;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    default: return kIdOk;
  }
}

}  // namespace fw
