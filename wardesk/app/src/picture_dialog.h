// The start-up picture and the About box: dialogs whose disabled picture
// button (control 272) is centred horizontally when it is narrower than
// the dialog.
#pragma once

#include "framework/dialog.h"

namespace wardesk {

class CPictureDialog : public fw::Dialog {
  Q_OBJECT

 public:
  CPictureDialog(fw::WinApp& app, int dialog_id, QWidget* parent = nullptr);
};

}  // namespace wardesk
