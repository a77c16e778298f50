/*
 * Checks the event table codec and its text helpers against literal bytes and strings. Entries and
 * headers are encoded or decoded at known offsets, with full, short and unterminated input.
 * Table-driven cases then cover priorities, file names and the action line, and a last test
 * compares a whole log text.
 */
#include "common/event_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace alertcommon {
namespace {

TEST(EventTableCodec, EntryFieldsSitAtTheirOffsets) {
  EventEntry e;
  e.mark.Set(kEntryMark);
  e.file_name.Set(EventFileName(26));
  e.message.Set("disk full");
  e.application.Set("BACKUP");
  e.priority = 3;
  // Four different bytes show the order: the lowest, 0x04, comes first at 157 and 0x01 last at
  // 160.
  e.time = 0x01020304;
  std::uint8_t b[EventEntry::kSize];
  // Filled with a non-zero value so that reserved bytes left unwritten by Encode fail the zero
  // check below.
  std::memset(b, 0xEE, sizeof b);
  e.Encode(b);
  EXPECT_EQ(0, std::memcmp(b, "ALERT\0", 6));
  EXPECT_EQ(0, std::memcmp(b + 6, "0000001A.REC\0", 13));
  EXPECT_EQ(0, std::memcmp(b + 19, "disk full\0", 10));
  EXPECT_EQ(0, std::memcmp(b + 147, "BACKUP\0\0\0", 9));
  EXPECT_EQ(3, b[156]);
  EXPECT_EQ(0x04, b[157]);
  EXPECT_EQ(0x01, b[160]);
  for (std::size_t i = 161; i < 256; ++i) ASSERT_EQ(0, b[i]) << i;

  EventEntry back;
  back.Decode(b, sizeof b);
  EXPECT_TRUE(back.in_use());
  EXPECT_EQ("0000001A.REC", back.file_name.Get());
  EXPECT_EQ("disk full", back.message.Get());
  EXPECT_EQ("BACKUP", back.application.Get());
  EXPECT_EQ(3, back.priority);
  EXPECT_EQ(0x01020304, back.time);
}

TEST(EventTableCodec, ShortOrUnterminatedInputStaysInsideItsFields) {
  std::uint8_t b[EventEntry::kSize];
  std::memset(b, 'A', sizeof b);
  EventEntry e;
  // Six of the ten bytes go to the mark and four to the file name; what follows reads as zero. The
  // mark is all 'A', so the entry is not in use.
  e.Decode(b, 10);  // only the mark and part of the name are there
  EXPECT_FALSE(e.in_use());
  EXPECT_EQ("AAAA", e.file_name.Get());
  EXPECT_EQ("", e.message.Get());
  EXPECT_EQ(0, e.time);
  e.Decode(b, sizeof b);
  // With no NUL in the block, text ends at its field's width and does not run into the next field.
  EXPECT_EQ(128u, e.message.Get().size());
  EXPECT_EQ(9u, e.application.Get().size());

  EventTableHeader h;
  // Two bytes of the warning count are present; the missing ones read as zero, giving 7.
  std::uint8_t hb[6] = {5, 0, 0, 0, 7, 0};
  h.Decode(hb, sizeof hb);
  EXPECT_EQ(5, h.critical);
  EXPECT_EQ(7, h.warning);
  EXPECT_EQ(0, h.information);
}

TEST(EventTableCodec, PriorityGroupsAndNames) {
  struct Case {
    unsigned priority;
    // 0x102 would pass for a warning if the priority were narrowed to a byte, so it must stay
    // unknown.
    const char* name;
    int group;  // 0 critical, 1 warning, 2 information, -1 none
  } cases[] = {{0, "Critical", 0},    {1, "Critical", 0}, {2, "Warning", 1},
               {3, "Information", 2}, {4, "Unknown", -1}, {0x102, "Unknown", -1}};
  for (const Case& c : cases) {
    EventTableHeader h;
    EXPECT_STREQ(c.name, PriorityName(c.priority)) << c.priority;
    std::int32_t* counter = h.CounterFor(c.priority);
    // Addresses are compared, because the values of the counters could not tell them apart.
    std::int32_t* want[] = {&h.critical, &h.warning, &h.information};
    EXPECT_EQ(c.group < 0 ? nullptr : want[c.group], counter) << c.priority;
  }
}

TEST(EventTableCodec, FileNames) {
  EXPECT_EQ("00000001.REC", EventFileName(1));
  EXPECT_EQ("0000001A.REC", EventFileName(26));
  EXPECT_EQ("0001E240.REC", EventFileName(123456));
}

// 0x60 holds just the two unnamed bits and prints nothing, 0x9F sets the six named ones, and the
// high byte of 0xFF10 is ignored. The line breaks in the expected text prove that no comma is left
// at the end.
TEST(EventTableCodec, ActionLineNamesTheSetBitsInOrder) {
  struct Case {
    std::uint16_t actions;
    const char* line;
  } cases[] = {
      {0x00, "Action\t\t:\r\n\r\n"},
      {0x60, "Action\t\t:\r\n\r\n"},
      {0x01, "Action\t\t:Broadcast\r\n\r\n"},
      {0x9F,
       "Action\t\t:Broadcast,Numerical Pager,AlphaNumerical Pager,EMail,Trouble Ticket,SNMP\r\n\r\n"},
      {0xFF10, "Action\t\t:Trouble Ticket\r\n\r\n"},
  };
  for (const Case& c : cases) {
    std::string text = FormatEventText("APP", 2, c.actions, std::string_view("m\0", 2));
    EXPECT_NE(std::string::npos, text.find(c.line)) << c.actions << "\n" << text;
  }
}

TEST(EventTableCodec, TextFileIsExact) {
  std::string text = FormatEventText("BACKUP", 7, 0x81, std::string_view("hello\0", 6));
  // The explicit length of 129 takes in the NUL after "hello"; without it the expected string
  // would stop short of that byte.
  EXPECT_EQ(std::string("***** Tamberly ALERT Event Log File *****\r\n\r\n"
                        "Application\t:BACKUP\r\n"
                        "Priority\t\t:Unknown\r\n"
                        "Action\t\t:Broadcast,SNMP\r\n\r\n"
                        "Message\t\t:hello\0",
                        129),
            text);
}

}  // namespace
}  // namespace alertcommon
