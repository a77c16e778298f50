// WPrntList: prints the rows of a column list under a heading line and a
// line of dashes, repeated at the top of every page.
#pragma once

#include <string_view>

#include "controls/prnt_buf.h"

namespace wardesk {

class ColList;

class WPrntList : public WPrntbuf {
  Q_OBJECT

 public:
  using WPrntbuf::WPrntbuf;

  // Prints every row of `list`, each expanded with `tab_width` and cut at
  // its `field_limit`-th tab (0: no limit). Does nothing for a missing or
  // empty list, or when the job was not begun or was cancelled.
  virtual void PrintColList(const ColList* list, std::string_view heading, std::string_view title,
                            int tab_width, int field_limit);

  static constexpr std::size_t kMinimumDashes = 80;
};

}  // namespace wardesk
