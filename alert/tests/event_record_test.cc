/*
 * Checks how an alert is recorded in the event table and in its own text file, by calling
 * RecordEvent or ClaimEventSlot on a temporary root and reading back the bytes left on disk. The
 * table is a run of 256-byte blocks: block 0 holds the header with its priority counters, and
 * block n holds the entry for slot n, whose text is in a file numbered n. Helpers reread the table
 * on every call, so a check sees the latest write. Tests that need a freed slot either clear one
 * through the fixture or write a table with a zeroed block.
 */
#include "event_record.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "activity_log.h"
#include "alert_fixture.h"
#include "common/event_table.h"

namespace alert {
namespace {

using testing::AlertFixture;
using testing::MakeRecord;

class EventRecordTest : public AlertFixture {
 protected:
  std::string Table() const { return plat::TestRoot::Read(InHome("ALRECORD.TBL")); }
  alertcommon::EventTableHeader Header() const {
    std::string t = Table();
    alertcommon::EventTableHeader h;
    h.Decode(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    return h;
  }
  // Slot n starts at byte n * 256, so slot 2 is at 512. A slot past the end of the table gives a
  // default entry rather than a read beyond the string.
  alertcommon::EventEntry Entry(int slot) const {
    std::string t = Table();
    alertcommon::EventEntry e;
    std::size_t at = static_cast<std::size_t>(slot) * 256;
    if (at < t.size()) e.Decode(reinterpret_cast<const std::uint8_t*>(t.data() + at), t.size() - at);
    return e;
  }
  std::string Rec(int slot) const { return plat::TestRoot::Read(InHome(alertcommon::EventFileName(slot))); }
  static std::string Fixture(const std::string& name) {
    return plat::TestRoot::Read(std::string(VAULTRIX_SOURCE_DIR) + "/alert/tests/fixtures/event_table/" + name);
  }
  // What the manager does to clear one entry.
  void Clear(int slot) {
    // Header and entry are read before anything is zeroed, because the entry's priority picks the
    // counter to lower.
    alertcommon::EventTableHeader h = Header();
    alertcommon::EventEntry e = Entry(slot);
    // The pointer leads into `h`, so the decrement is part of what Encode writes back below. It is
    // null for a priority without a counter, and a counter at zero stays there.
    if (std::int32_t* c = h.CounterFor(e.priority); c && *c > 0) --*c;
    std::string t = Table();
    h.Encode(reinterpret_cast<std::uint8_t*>(t.data()));
    std::fill(t.begin() + slot * 256, t.begin() + slot * 256 + 256, '\0');
    std::filesystem::remove(InHome(alertcommon::EventFileName(slot)));
    root_.Write("drive_c/ALERT/ALRECORD.TBL", t);
  }
};

TEST_F(EventRecordTest, FirstAlertCreatesTheTableAndSlotOne) {
  ASSERT_FALSE(Exists("ALRECORD.TBL"));
  RecordEvent(context_, MakeRecord(7, 0x89, 2, "BACKUP", "Tape drive 1 is offline."));
  EXPECT_EQ(Fixture("ALRECORD.TBL"), Table());
  EXPECT_EQ(Fixture("00000001.REC"), Rec(1));
}

// The table and the activity log are the service's own: others may read
// them, never write them. A wider mode found on them (made by another
// program or under a wide umask) is narrowed when the service next uses
// them, with a warning in the event log naming the file.
TEST_F(EventRecordTest, OwnFilesThatOthersCouldWriteAreNarrowed) {
  // One zeroed block is a header with no entries, so the alert below goes to slot 1.
  root_.Write("drive_c/ALERT/ALRECORD.TBL", std::string(256, '\0'));
  root_.Write("drive_c/ALERT/LOG/ALERT.LOG", "");
  for (const char* name : {"ALRECORD.TBL", "LOG/ALERT.LOG"}) {
    // An explicit chmod gives exactly 0666 whatever the umask of the test run.
    ASSERT_EQ(0, chmod(InHome(name).c_str(), 0666));
  }
  // The table is touched first and the log second; the checks on texts[0] and texts[1] rely on
  // this order.
  RecordEvent(context_, MakeRecord(7, 0, 2, "BACKUP", "recorded"));
  context_.log.LogMessage("a line\r\n");
  namespace fs = std::filesystem;
  std::vector<std::string> texts;
  for (const auto& e : root_.events().events()) {
    if (e.event_id == kModeNarrowedEventId && !e.strings.empty()) texts.push_back(e.strings[0]);
  }
  for (const char* name : {"ALRECORD.TBL", "LOG/ALERT.LOG"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::perms(0644), fs::status(InHome(name)).permissions() & fs::perms::mask);
  }
  ASSERT_EQ(2u, texts.size());
  EXPECT_NE(std::string::npos, texts[0].find("C:\\ALERT\\ALRECORD.TBL")) << texts[0];
  EXPECT_NE(std::string::npos, texts[0].find("0666 to 0644")) << texts[0];
  EXPECT_NE(std::string::npos, texts[1].find("ALERT.LOG")) << texts[1];
  // Once narrowed, nothing more is said.
  RecordEvent(context_, MakeRecord(8, 0, 2, "BACKUP", "recorded again"));
  // Counts events of every kind, so an unrelated event would fail here too.
  EXPECT_EQ(root_.events().events().size(), 2u);
}

TEST_F(EventRecordTest, ClearedSlotIsReusedAndItsFileRewritten) {
  for (int i = 1; i <= 3; ++i) RecordEvent(context_, MakeRecord(i, 0, 2, "APP", "alert " + std::to_string(i)));
  EXPECT_EQ(3, Header().warning);
  Clear(2);
  EXPECT_EQ(2, Header().warning);
  EXPECT_FALSE(Exists("00000002.REC"));
  // Takes the freed slot 2, so the table stays at four blocks, the header and three entries. Its
  // priority 3 raises the information counter and leaves the two warnings alone.
  RecordEvent(context_, MakeRecord(4, 0x10, 3, "OTHER", "replacement"));
  EXPECT_EQ(4u * 256, Table().size());
  EXPECT_EQ("OTHER", Entry(2).application.Get());
  EXPECT_EQ("replacement", Entry(2).message.Get());
  EXPECT_NE(std::string::npos, Rec(2).find("Application\t:OTHER\r\nPriority\t\t:Information\r\n"
                                          "Action\t\t:Trouble Ticket\r\n\r\nMessage\t\t:replacement"));
  EXPECT_EQ(2, Header().warning);
  EXPECT_EQ(1, Header().information);
  // With no free block left, the entry goes to the end as slot 4, making five blocks.
  RecordEvent(context_, MakeRecord(5, 0, 2, "APP", "appended"));
  EXPECT_EQ(5u * 256, Table().size());
  EXPECT_EQ("appended", Entry(4).message.Get());
}

TEST_F(EventRecordTest, PrioritiesCountInTheirGroups) {
  struct Case {
    std::uint16_t priority;
    const char* name;
    // Running totals: the cases share one table, and case n lands in slot n.
    int critical, warning, information;  // counters after this alert
  } cases[] = {
      {1, "Critical", 1, 0, 0}, {0, "Critical", 2, 0, 0},   {2, "Warning", 2, 1, 0},
      {3, "Information", 2, 1, 1}, {4, "Unknown", 2, 1, 1}, {0x102, "Unknown", 2, 1, 1},
  };
  int slot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    RecordEvent(context_, MakeRecord(1, 0, c.priority, "APP", "m"));
    ++slot;
    EXPECT_TRUE(Entry(slot).in_use());
    // The entry keeps just the low byte: 0x102 is stored as 2, the value of Warning. The name and
    // counters still follow the full 16-bit value, so it reads Unknown and counts nowhere.
    EXPECT_EQ(c.priority & 0xFF, Entry(slot).priority);
    EXPECT_NE(std::string::npos, Rec(slot).find(std::string("Priority\t\t:") + c.name + "\r\n"));
    alertcommon::EventTableHeader h = Header();
    EXPECT_EQ(c.critical, h.critical);
    EXPECT_EQ(c.warning, h.warning);
    EXPECT_EQ(c.information, h.information);
  }
}

TEST_F(EventRecordTest, LongMessageIsCutInTheEntryOnly) {
  std::string message(200, 'm');
  RecordEvent(context_, MakeRecord(1, 0, 2, "APP", message));
  EXPECT_EQ(message.substr(0, 127), Entry(1).message.Get());
  std::string rec = Rec(1);
  // The label is 10 characters long, counting its two tabs. The comparison runs to the end of the
  // file, so the closing NUL is checked as well.
  EXPECT_EQ(message + '\0', rec.substr(rec.find("Message\t\t:") + 10));
}

TEST_F(EventRecordTest, EntryTimeIsTheClockInUnixSeconds) {
  // The clock advances in milliseconds: 90,000 is 90 seconds after its start at 946684800.
  root_.clock().Advance(90'000);
  RecordEvent(context_, MakeRecord(1, 0, 2, "APP", "m"));
  EXPECT_EQ(946684800 + 90, Entry(1).time);
}

TEST_F(EventRecordTest, TextFileThatCannotBeWrittenLeavesAReservedSlot) {
  root_.Write("drive_c/ALERT/ALRECORD.TBL", std::string(512, '\0'));  // slot 1 cleared
  // A directory with the text file's name makes writing that file fail, and its child keeps it
  // from being removed as an empty directory.
  std::filesystem::create_directories(InHome("00000001.REC/blocker"));
  RecordEvent(context_, MakeRecord(1, 0, 2, "APP", "m"));
  alertcommon::EventEntry e = Entry(1);
  EXPECT_TRUE(e.in_use());
  // The slot is claimed before the text file is written, while the file name and the counter
  // follow only on success. An entry in use with no file name is what a failure between them
  // leaves.
  EXPECT_EQ("", e.file_name.Get());
  EXPECT_EQ(0, Header().warning);
  // The next alert passes the reserved slot by.
  RecordEvent(context_, MakeRecord(2, 0, 2, "APP", "next"));
  EXPECT_EQ("next", Entry(2).message.Get());
  EXPECT_EQ(1, Header().warning);
}

TEST_F(EventRecordTest, MissingEventDirectoryRecordsNothing) {
  ASSERT_EQ(0u, context_.settings.WriteSettingString(alertcommon::kPathSubkey, nullptr,
                                                     alertcommon::kEventLogValue, "C:\\NOWHERE"));
  RecordEvent(context_, MakeRecord(1, 0, 2, "APP", "m"));
  // The missing directory must not be created as a side effect.
  EXPECT_FALSE(std::filesystem::exists(root_.dir() + "/drive_c/NOWHERE"));
  EXPECT_EQ(-1, ClaimEventSlot(context_, "C:\\NOWHERE\\ALRECORD.TBL"));
}

TEST_F(EventRecordTest, EventDirectoryComesFromTheSetting) {
  std::filesystem::create_directories(root_.dir() + "/drive_d/EVENTS");
  ASSERT_EQ(0u, context_.settings.WriteSettingString(alertcommon::kPathSubkey, nullptr,
                                                     alertcommon::kEventLogValue, "D:\\EVENTS"));
  RecordEvent(context_, MakeRecord(1, 0, 2, "APP", "m"));
  EXPECT_TRUE(std::filesystem::exists(root_.dir() + "/drive_d/EVENTS/ALRECORD.TBL"));
  EXPECT_TRUE(std::filesystem::exists(root_.dir() + "/drive_d/EVENTS/00000001.REC"));
  // The setting replaces the home directory, so no table may appear there as well.
  EXPECT_FALSE(Exists("ALRECORD.TBL"));
}

TEST_F(EventRecordTest, ClaimTakesTheLowestFreeBlockOrTheEnd) {
  struct Case {
    std::string table;
    int slot;
  } cases[] = {
      {std::string(256, '\0'), 1},
      {std::string(256, '\0') + "ALERT" + std::string(251, 'x'), 2},
      {std::string(256, '\0') + "ALERT" + std::string(251, 'x') + std::string(256, '\0'), 2},
      {std::string(256, '\0') + "ALERT" + std::string(251, 'x') + "partial", 2},
      {std::string(100, '\0'), 1},
  };
  // A free block starts with zeros. A table of 519 bytes has two whole blocks and a 7-byte tail,
  // and the tail's place is claimed as slot 2. A table shorter than its header still gives slot 1,
  // since block 0 is never handed out.
  for (const Case& c : cases) {
    root_.Write("drive_c/ALERT/ALRECORD.TBL", c.table);
    EXPECT_EQ(c.slot, ClaimEventSlot(context_, "C:\\ALERT\\ALRECORD.TBL"));
    std::string after = Table();
    if (after.size() >= static_cast<std::size_t>(c.slot + 1) * 256) {
      // The claim's mark is "ALERT" with its NUL; the explicit length 6 keeps that NUL in the
      // comparison.
      EXPECT_EQ(0, after.compare(c.slot * 256, 6, std::string("ALERT\0", 6)));
    }
  }
}

}  // namespace
}  // namespace alert
