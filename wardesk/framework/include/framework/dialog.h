// A modal dialog from a dialog template: IDOK (1) ends it with 1, IDCANCEL
// (2) with 2; other buttons send their ids as commands.
#pragma once

#include <QDialog>

#include <map>

#include "framework/command_target.h"

namespace fw {

class WinApp;

class Dialog : public QDialog, public CommandTarget {
  Q_OBJECT

 public:
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;

  Dialog(WinApp& app, int dialog_id, QWidget* parent = nullptr);

  QWidget* DlgItem(int id) const;
  // Runs the dialog modally; the id of the button that ended it.
  int DoModal();

 protected:
  WinApp& app() const { return app_; }

 private:
  WinApp& app_;
  std::map<int, QWidget*> controls_;
};

}  // namespace fw
