/*
 * Prints the rows of a ColList through the line and page handling of the print buffer. The heading
 * and a row of dashes are passed as page-top lines, so they return on each new page, and the same
 * tab expansion keeps rows aligned with the heading. A missing or empty list prints nothing.
 */
#include "controls/prnt_list.h"

#include <QPointer>

#include <algorithm>

#include "controls/col_list.h"
#include "controls/print_line.h"

namespace wardesk {

void WPrntList::PrintColList(const ColList* list, std::string_view heading, std::string_view title,
                             int tab_width, int field_limit) {
  if (list == nullptr || list->GetCount() == 0 || stopped()) return;
  std::string heading_text(heading);
  std::string expanded = ExpandPrintLine(&heading_text, tab_width, field_limit);
  std::string dashes(std::clamp(expanded.size(), kMinimumDashes, kLineBufferSize), '-');
  StartPrinting(title, {expanded, dashes});
  // Waiting messages may refill the list or close its form.
  QPointer<const ColList> source(list);
  for (int row = 0; source != nullptr && row < source->GetCount(); ++row) {
    HandleWaitingMessages();
    if (source == nullptr) break;
    std::string text;
    source->GetRowText(row, &text);
    // Caps the raw row before its tabs are expanded.
    text.resize(std::min(text.size(), kLineBufferSize - 1));
    PrintLine(ExpandPrintLine(&text, tab_width, field_limit));
    if (stopped()) break;
  }
  FinishPrinting();
}

}  // namespace wardesk
