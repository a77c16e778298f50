/*
 * Names the dialog after its template and centres a narrower picture control horizontally, keeping
 * its height; without that control nothing moves.
 */
#include "picture_dialog.h"

#include "ids.h"

namespace wardesk {

CPictureDialog::CPictureDialog(fw::WinApp& app, int dialog_id, QWidget* parent) : fw::Dialog(app, dialog_id, parent) {
  setObjectName(dialog_id == IDD_SPLASH ? "StartUpPicture" : "AboutBox");
  if (QWidget* picture = DlgItem(IDC_PICTURE)) {
    if (picture->width() < width()) picture->move((width() - picture->width()) / 2, picture->y());
  }
}

}  // namespace wardesk
