// Expanding a line of text for printing: tabs to spaces, line breaks to
// spaces, at most 511 characters.
#pragma once

#include <string>

namespace wardesk {

inline constexpr std::size_t kPrintLineLimit = 511;

// A tab moves on to the next multiple of `tab_width`, always by at least one
// position. With `field_limit` f above 0, the f-th tab ends the line, and
// `source` is cut there too.
std::string ExpandPrintLine(std::string* source, int tab_width, int field_limit);

}  // namespace wardesk
