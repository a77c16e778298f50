#include "tool_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vxtool {
namespace {

TEST(ParseNumberTest, Table) {
  struct Case {
    const char* text;
    long long low, high;
    int base;
    bool ok;
    long long value;
  } cases[] = {
      {"30", 1, 3600, 10, true, 30},
      {"3600", 1, 3600, 10, true, 3600},
      {"3601", 1, 3600, 10, false, 0},
      {"0", 1, 3600, 10, false, 0},
      {"-1", 1, 3600, 10, false, 0},
      {"", 0, 12, 10, false, 0},
      {"12x", 0, 12, 10, false, 0},
      {"010", 0, 12, 10, true, 10},
      {"010", 0, 12, 0, true, 8},
      {"0x89", 0, 0xFFFF, 0, true, 137},
      {"-5", INT32_MIN, INT32_MAX, 0, true, -5},
      {"99999999999999999999", 0, INT64_MAX, 10, false, 0},
  };
  for (const Case& c : cases) {
    long long v = -1;
    EXPECT_EQ(ParseNumber(c.text, c.low, c.high, &v, c.base), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -1) << c.text << (c.ok ? "" : ": changed on failure");
  }
}

TEST(ReadLineTest, FirstLineWithoutItsLineEnd) {
  std::istringstream crlf("from-file\r\nsecond\n"), lf("pa ss\n"), bare("last"), empty("");
  EXPECT_EQ(ReadLine(crlf), "from-file");
  EXPECT_EQ(ReadLine(lf), "pa ss");
  EXPECT_EQ(ReadLine(bare), "last");
  EXPECT_EQ(ReadLine(empty), "");
}

}  // namespace
}  // namespace vxtool
