/*
 * Runs tables of input and expected text through the functions that lay out print lines, dates and
 * times. No window or printer is needed, as each result follows from the arguments alone.
 * ExpandPrintLine() also takes its source by pointer and may shorten it, so the tests hand it a
 * copy and check what is left.
 */
#include <gtest/gtest.h>

#include <string>

#include "controls/date_time_text.h"
#include "controls/print_line.h"

namespace wardesk {
namespace {

TEST(PrintLineTest, ExpandsTabsAndLineBreaks) {
  // A tab moves to the next multiple of the tab width: at width 2, column 11 goes to 12 with one
  // space and column 10 to 12 with two. A field limit of 0 means no limit; otherwise the source
  // itself is cut at the tab that ends the last field.
  struct Case {
    const char* name;
    std::string source;
    int tab_width, field_limit;
    std::string expanded;
    std::string source_after;
  } cases[] = {
      {"after 11 characters: one space", "abcdefghijk\tx", 2, 0, "abcdefghijk x", ""},
      {"after 10 characters: two spaces", "abcdefghij\tx", 2, 0, "abcdefghij  x", ""},
      {"tab first", "\tx", 4, 0, "    x", ""},
      {"line breaks become spaces", "a\r\nb", 2, 0, "a  b", ""},
      {"trailing tab", "ab\t", 4, 0, "ab  ", ""},
      {"field limit cuts at its tab", "d\tdesc\tapp\textra", 2, 3, "d desc  app", "d\tdesc\tapp"},
      {"fewer tabs than the limit", "d\tdesc", 2, 3, "d desc", ""},
      {"limit 1 keeps the first field", "first\tsecond", 2, 1, "first", "first"},
      {"tab width 0 advances one", "a\tb", 0, 0, "a b", ""},
  };
  for (const Case& c : cases) {
    std::string source = c.source;
    EXPECT_EQ(ExpandPrintLine(&source, c.tab_width, c.field_limit), c.expanded) << c.name;
    // An empty source_after stands for a source that must come back unchanged.
    EXPECT_EQ(source, c.source_after.empty() ? c.source : c.source_after) << c.name;
  }
}

TEST(PrintLineTest, KeepsAtMost511Characters) {
  // The limit counts expanded characters. After 509 letters the tab takes one column, to 510,
  // which leaves room for a single "y". The 300 tabs would fill 600 columns, so the "x" after them
  // is lost.
  struct Case {
    std::string source;
    std::string expanded;
  } cases[] = {
      {std::string(600, 'x'), std::string(511, 'x')},
      {std::string(511, 'x') + "y", std::string(511, 'x')},
      {std::string(509, 'x') + "\tyyy", std::string(510, 'x').replace(509, 1, " ") + "y"},
      {std::string(300, '\t') + "x", std::string(511, ' ')},
  };
  for (const Case& c : cases) {
    std::string source = c.source;
    EXPECT_EQ(ExpandPrintLine(&source, 2, 0), c.expanded) << c.source.size();
  }
}

TEST(DateTimeTextTest, FormatsAsTheEventListShowsThem) {
  struct Date {
    int year, month, day;
    const char* text;
  } dates[] = {{1998, 3, 1, " 3/01/98"}, {1997, 12, 24, "12/24/97"}, {2000, 1, 5, " 1/05/00"}};
  for (const Date& d : dates) EXPECT_EQ(FormatDateText(d.year, d.month, d.day), d.text);
  // Hour 0 shows as 12 AM and 14 as 2 PM. Seconds outside 0 to 59, here 60 and -1, are left out of
  // the text.
  struct Time {
    int hour, minute, second;
    const char* text;
  } times[] = {{14, 5, 9, " 2:05:09 PM"}, {0, 0, 0, "12:00:00 AM"}, {12, 30, 0, "12:30:00 PM"},
               {11, 59, 59, "11:59:59 AM"}, {23, 1, 60, "11:01 PM"}, {9, 7, -1, " 9:07 AM"}};
  for (const Time& t : times) EXPECT_EQ(FormatTimeText(t.hour, t.minute, t.second), t.text);
  // Month and hour are padded with a blank, so full texts keep the same width and line up in a
  // column.
  EXPECT_EQ(FormatDateText(1998, 3, 1).size(), 8u);
  EXPECT_EQ(FormatTimeText(14, 5, 9).size(), 11u);
}

}  // namespace
}  // namespace wardesk
