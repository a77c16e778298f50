#include "framework/form_view.h"

#include "framework/controls.h"
#include "framework/frame_window.h"
#include "framework/win_app.h"

namespace fw {

FormView::FormView(WinApp& app, int dialog_id, QWidget* parent)
    : QWidget(parent),
      app_(app),
      dialog_id_(dialog_id),
      timers_(app.platform().clock(), [this](int id) { OnTimerMessage(id); }, this) {
  setAutoFillBackground(true);  // the button face behind the controls
  setBackgroundRole(QPalette::Button);
  if (const DialogTemplate* dialog = app.resources().FindDialog(dialog_id)) {
    controls_ = BuildControls(this, *dialog, app, [this](int id) { OnCmdMsg(id); });
  }
}

void FormView::OnTimerMessage(int id) {
  OnTimer(id);
  // As the idle time after any window message: the frame's bars show what
  // the handler changed (a state the commands depend on) without waiting
  // for the user to open a menu.
  if (auto* frame = qobject_cast<FrameWindow*>(window())) frame->UpdateCmdUI();
}

QWidget* FormView::DlgItem(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

}  // namespace fw
