/*
 * Turns a line with tabs into blank-padded text, cutting the source itself at the tab that reaches
 * a non-zero field limit.
 */
#include "controls/print_line.h"

#include <algorithm>

namespace wardesk {

std::string ExpandPrintLine(std::string* source, int tab_width, int field_limit) {
  // A tab width below 1 would never advance; treat it as 1.
  std::size_t t = static_cast<std::size_t>(std::max(tab_width, 1));
  std::string out(kPrintLineLimit + 1, ' ');
  std::size_t p = 0;
  int tabs = 0;
  for (std::size_t i = 0; i < source->size() && p <= kPrintLineLimit; ++i) {
    char c = (*source)[i];
    if (c == '\t') {
      ++tabs;
      if (field_limit != 0 && tabs == field_limit) {
        source->resize(i);
        break;
      }
      // Moves to the next tab stop: with a width of 8, column 3 goes to 8 and column 8 goes to 16.
      p = (p / t + 1) * t;
    } else {
      out[p++] = (c == '\r' || c == '\n') ? ' ' : c;
    }
  }
  out.resize(std::min(p, kPrintLineLimit));
  return out;
}

}  // namespace wardesk
