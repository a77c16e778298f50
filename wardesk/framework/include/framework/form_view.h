// A form view: a child window laid out from a dialog template, whose
// buttons send their ids as commands to the view.
#pragma once

#include <QWidget>

#include <map>

#include "framework/command_target.h"
#include "framework/window_timers.h"

namespace fw {

class WinApp;

class FormView : public QWidget, public CommandTarget {
  Q_OBJECT

 public:
  // Builds the controls of dialog `dialog_id` (none when the resources have
  // no such template).
  FormView(WinApp& app, int dialog_id, QWidget* parent = nullptr);

  int dialog_id() const { return dialog_id_; }
  // The control with `id`, or null.
  QWidget* DlgItem(int id) const;
  template <typename T>
  T* Item(int id) const {
    return qobject_cast<T*>(DlgItem(id));
  }

  void SetTimer(int id, std::uint32_t interval_ms) { timers_.Set(id, interval_ms); }
  void KillTimer(int id) { timers_.Kill(id); }
  bool IsTimerActive(int id) const { return timers_.Active(id); }
  WindowTimers& timers() { return timers_; }

 protected:
  // WM_TIMER of timer `id`. After it the frame's tool bar and menu items
  // are brought up to date.
  virtual void OnTimer(int id) {}
  WinApp& app() const { return app_; }

 private:
  void OnTimerMessage(int id);

  WinApp& app_;
  int dialog_id_;
  std::map<int, QWidget*> controls_;
  WindowTimers timers_;
};

}  // namespace fw
