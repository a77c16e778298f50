#include "controls/prnt_edit.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>

#include "controls/print_line.h"

namespace wardesk {

void WPrntEdit::PrintEditLines(const QPlainTextEdit* edit, std::string_view title, int tab_width) {
  if (stopped() || edit == nullptr) return;
  StartPrinting(title, {});
  // Waiting messages may change the text (the log view reloads on a timer)
  // or close the form: each line is fetched afresh by its number.
  QPointer<const QPlainTextEdit> source(edit);
  for (int number = 0; source != nullptr && number < source->document()->blockCount(); ++number) {
    HandleWaitingMessages();
    if (source == nullptr) break;
    QTextBlock block = source->document()->findBlockByNumber(number);
    if (!block.isValid()) break;
    std::string line = block.text().left(kLineBufferSize - 1).toLatin1().toStdString();
    PrintLine(line.empty() ? std::string() : ExpandPrintLine(&line, tab_width, 0));
    if (stopped()) break;
  }
  FinishPrinting();
}

}  // namespace wardesk
