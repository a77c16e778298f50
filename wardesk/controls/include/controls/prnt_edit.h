// WPrntEdit: prints the lines of a multi-line edit control (the activity
// log and the text of an event file).
#pragma once

#include <string_view>

#include "controls/prnt_buf.h"

class QPlainTextEdit;

namespace wardesk {

class WPrntEdit : public WPrntbuf {
  Q_OBJECT

 public:
  using WPrntbuf::WPrntbuf;

  // Prints every line of `edit` under `title`, tabs expanded to multiples
  // of `tab_width`; an empty line takes its place all the same. Does
  // nothing when the job was not begun or was cancelled.
  virtual void PrintEditLines(const QPlainTextEdit* edit, std::string_view title, int tab_width);
};

}  // namespace wardesk
