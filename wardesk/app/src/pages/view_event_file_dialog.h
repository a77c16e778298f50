// The "View Event File" dialog: the whole text file of one event entry,
// with printing.
#pragma once

#include <QPlainTextEdit>

#include <string>

#include "framework/dialog.h"

namespace wardesk {

class CWardeskApp;

class ViewEventFileDialog : public fw::Dialog {
  Q_OBJECT

 public:
  // What of a text file is read: the buffer always keeps its final zero.
  static constexpr std::size_t kBufferSize = 65535;
  static constexpr int kHelpTopic = 16;

  // `native_path` is the text file ("" shows nothing).
  ViewEventFileDialog(CWardeskApp& app, const std::string& native_path, QWidget* parent = nullptr);

  QPlainTextEdit* text() const;

 private:
  void Print();

  CWardeskApp& wardesk_;
};

}  // namespace wardesk
