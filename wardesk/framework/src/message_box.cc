/*
 * Shows a modal message box described by a bit field and returns the pressed button as one of the
 * framework's ids. The low four bits choose the buttons and the next four the icon, so each part
 * is masked out and switched on separately.
 */
#include "framework/message_box.h"

#include <QMessageBox>

#include "framework/win_app.h"

namespace fw {

int MessageBox(QWidget* parent, const QString& text, unsigned type, const QString& caption) {
  QMessageBox box(parent);
  box.setObjectName("MessageBox");
  WinApp* app = WinApp::Current();
  // An empty caption falls back to the current application's title, or to no title when there is
  // no application.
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
  // exec runs its own event loop and returns once the box closes.
  switch (box.exec()) {
    case QMessageBox::Cancel: return kIdCancel;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    default: return kIdOk;
  }
}

}  // namespace fw
