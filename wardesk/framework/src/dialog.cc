/*
 * Builds a dialog whose buttons go through the command map, where two handlers registered up front
 * close it.
 */
#include "framework/dialog.h"

#include "framework/controls.h"
#include "framework/win_app.h"

namespace fw {

Dialog::Dialog(WinApp& app, int dialog_id, QWidget* parent) : QDialog(parent), app_(app) {
  OnCommand(kIdOk, [this] { done(kIdOk); });
  OnCommand(kIdCancel, [this] { done(kIdCancel); });
  const DialogTemplate* dialog = app.resources().FindDialog(dialog_id);
  if (dialog == nullptr) return;
  if (dialog->thin_border) {
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    // Style sheets write the :: of a namespaced class as two hyphens.
    setStyleSheet("fw--Dialog { border: 1px solid black; }");
  } else {
    setWindowTitle(dialog->caption);
  }
  setFixedSize(dialog->size);
  controls_ = BuildControls(this, *dialog, app, [this](int id) { OnCmdMsg(id); });
}

QWidget* Dialog::DlgItem(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

int Dialog::DoModal() {
  int result = exec();
  // Escape or closing the window ends exec() with Rejected, which is 0; callers get 2 instead.
  return result == QDialog::Rejected ? kIdCancel : result;
}

}  // namespace fw
