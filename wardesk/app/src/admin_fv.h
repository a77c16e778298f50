// CAdminFV: the form view the manager's pages derive from, with the two
// page operations the frame calls.
#pragma once

#include <QLineEdit>
#include <QPalette>

#include "framework/form_view.h"

namespace wardesk {

class CAdminFV : public fw::FormView {
  Q_OBJECT

 public:
  static constexpr int kHelpCommand = 232;

  // A read-only edit of the page is drawn on the page's button face, with
  // no field of its own behind the text, so that it reads like a label.
  CAdminFV(fw::WinApp& app, int dialog_id, QWidget* parent = nullptr) : fw::FormView(app, dialog_id, parent) {
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
      if (!edit->isReadOnly()) continue;
      QPalette palette = edit->palette();
      for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Button));
      }
      edit->setPalette(palette);
    }
  }

  // Fills the page from the configuration (or its own source); `first` on
  // the call at start-up.
  virtual void RefreshFromConfig(bool first) {}
  // Frees the data the page attached to its rows.
  virtual void ReleaseRows() {}
};

}  // namespace wardesk
