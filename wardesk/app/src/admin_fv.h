// CAdminFV: the form view the manager's pages derive from, with the two
// page operations the frame calls.
#pragma once

#include "framework/form_view.h"

namespace wardesk {

class CAdminFV : public fw::FormView {
  Q_OBJECT

 public:
  static constexpr int kHelpCommand = 232;

  CAdminFV(fw::WinApp& app, int dialog_id, QWidget* parent = nullptr) : fw::FormView(app, dialog_id, parent) {}

  // Fills the page from the configuration (or its own source); `first` on
  // the call at start-up.
  virtual void RefreshFromConfig(bool first) {}
  // Frees the data the page attached to its rows.
  virtual void ReleaseRows() {}
};

}  // namespace wardesk
