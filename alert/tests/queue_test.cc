/*
 * Runs the queue scan and single worker cycles inside the test process and checks what they leave
 * behind. Tests write marker (.ACF) and record (.DAT) files with chosen modification times into a
 * temporary Home, run one cycle at a time, then read back the files, the event table, the event
 * files and the log. The times decide which pair goes next, so they matter more than the names or
 * the order of writing. A second fixture covers the attachment directories, both by calling the
 * listing and removal functions directly and through a full cycle.
 */
#include "queue.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "alert_fixture.h"
#include "common/event_table.h"
#include "worker.h"

namespace alert {
namespace {

using testing::AlertFixture;
using testing::EncodeRecord;
using testing::MakeRecord;

class QueueTest : public AlertFixture {
 protected:
  // True means the queue held an entry to work on, even if opening it failed; false means there
  // was nothing to do. The same table_ serves all cycles of a test.
  bool Cycle() { return RunWorkerCycle(context_, &table_, kCycleMs); }

  // The entries of the event table in slot order.
  std::vector<alertcommon::EventEntry> Entries() const {
    std::string table = plat::TestRoot::Read(InHome(alertcommon::kEventTableFile));
    std::vector<alertcommon::EventEntry> out;
    // The first 256 bytes are the table's header and each further 256 are one entry; an incomplete
    // block at the end is skipped. A table of 768 bytes gives two entries, at 256 and 512.
    for (std::size_t at = 256; at + 256 <= table.size(); at += 256) {
      alertcommon::EventEntry e;
      e.Decode(reinterpret_cast<const std::uint8_t*>(table.data() + at), 256);
      out.push_back(e);
    }
    return out;
  }
  // Slots count from 1, so the event file of Entries()[0] is Rec(1).
  std::string Rec(int slot) const { return plat::TestRoot::Read(InHome(alertcommon::EventFileName(slot))); }

  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  QueueTable table_;
};

TEST_F(QueueTest, EmptyHomeDoesNothing) {
  EXPECT_EQ(0u, ScanQueue(context_, &table_));
  EXPECT_FALSE(Cycle());
  EXPECT_EQ("", Log());
  EXPECT_FALSE(Exists(alertcommon::kEventTableFile));
  // The scan of an empty Home adds no sleep, so the whole amount comes from the one idle cycle,
  // which waits its full period.
  EXPECT_EQ(kCycleMs, root_.clock().slept_ms());
}

TEST_F(QueueTest, PairsGoOneACycleOldestFirst) {
  // Written a second apart, in an order unlike their names.
  WritePair("C", EncodeRecord(MakeRecord(1, 0, 2, "C", "third")), 1000);
  WritePair("A", EncodeRecord(MakeRecord(2, 0, 2, "A", "first")), 1001);
  WritePair("B", EncodeRecord(MakeRecord(3, 0, 2, "B", "second")), 1002);
  // The order of the times 1000, 1001 and 1002. The message texts give the alphabetical place
  // instead, so the record saying "third" is the one that goes first.
  const char* order[] = {"C", "A", "B"};
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_TRUE(Cycle());
    std::vector<alertcommon::EventEntry> entries = Entries();
    ASSERT_EQ(static_cast<std::size_t>(cycle + 1), entries.size());
    EXPECT_EQ(order[cycle], entries[cycle].application.Get());
    // The younger pairs must still be waiting, which shows that a cycle takes one pair and not all
    // it finds.
    for (int later = cycle + 1; later < 3; ++later) {
      EXPECT_TRUE(Exists(std::string(order[later]) + ".ACF")) << cycle;
    }
    EXPECT_FALSE(Exists(std::string(order[cycle]) + ".ACF"));
    EXPECT_FALSE(Exists(std::string(order[cycle]) + ".DAT"));
  }
  EXPECT_FALSE(Cycle());
  EXPECT_EQ("", Log());
}

TEST_F(QueueTest, PairThatCannotBeOpenedStaysFirstEveryCycle) {
  WriteFile("A.ACF", "", 1000);  // its .DAT is missing
  WritePair("B", EncodeRecord(MakeRecord(1, 0, 3, "B", "later")), 1001);
  // A is older than B, so every cycle tries A again, fails and ends there; B is not delivered in
  // its place. The three equal log lines below are one per cycle.
  for (int cycle = 0; cycle < 3; ++cycle) ASSERT_TRUE(Cycle());
  const std::string line = "Open file failed.file = C:\\ALERT\\A.DAT\r\n";
  EXPECT_EQ(line + line + line, Log());
  EXPECT_TRUE(Exists("A.ACF"));
  EXPECT_TRUE(Exists("B.ACF"));
  EXPECT_TRUE(Entries().empty());

  // Once the record is there, A goes, then B.
  WriteFile("A.DAT", EncodeRecord(MakeRecord(2, 0, 3, "A", "now")), 1000);
  ASSERT_TRUE(Cycle());
  ASSERT_TRUE(Cycle());
  std::vector<alertcommon::EventEntry> entries = Entries();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("A", entries[0].application.Get());
  EXPECT_EQ("B", entries[1].application.Get());
}

TEST_F(QueueTest, MissingLogDirectoryDoesNotStopDelivery) {
  std::filesystem::remove_all(home_ + "/LOG");
  WriteFile("A.ACF", "", 1000);  // would log "Open file failed"
  WritePair("B", EncodeRecord(MakeRecord(1, 0, 2, "B", "m")), 1001);
  ASSERT_TRUE(Cycle());
  // A would stay at the head of the queue and hold B up, so its marker has to go before B can be
  // reached.
  std::filesystem::remove(InHome("A.ACF"));
  ASSERT_TRUE(Cycle());
  EXPECT_FALSE(Exists("B.ACF"));
  EXPECT_EQ(1u, Entries().size());
  // The service does not create the log directory again; the failed log line is simply lost.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/LOG"));
}

TEST_F(QueueTest, MarkerDeniedToOthersIsRetried) {
  WritePair("A", EncodeRecord(MakeRecord(1, 0, 3, "A", "m")), 1000);
  plat::File producer;
  // While this handle is open without sharing, the worker cannot open the marker, as when a
  // producer is still busy with it. The log then names the .ACF, not the .DAT, and closing the
  // handle is enough for the next cycle to succeed.
  ASSERT_EQ(plat::kSuccess, plat::File::Open(InHome("A.ACF"), plat::kReadWrite, plat::kShareNone,
                                             plat::Disposition::kOpenExisting, &producer));
  ASSERT_TRUE(Cycle());
  EXPECT_EQ("Open file failed.file = C:\\ALERT\\A.ACF\r\n", Log());
  producer.Close();
  ASSERT_TRUE(Cycle());
  EXPECT_FALSE(Exists("A.ACF"));
  EXPECT_EQ(1u, Entries().size());
}

TEST_F(QueueTest, OnlyTheFirst256FoundAreSorted) {
  for (int i = 0; i < 300; ++i) WriteFile("Q" + std::to_string(i) + ".ACF", "", 5000);
  // Learn the search order, then make the last one found the oldest of all.
  std::vector<std::string> found;
  plat::DirSearch search;
  plat::FindData fd;
  ASSERT_EQ(plat::kSuccess, search.First(home_, "*.ACF", &fd));
  do found.push_back(fd.name); while (search.Next(&fd) == plat::kSuccess);
  search.Close();
  ASSERT_EQ(300u, found.size());
  // The oldest file of all lies beyond the 256 that the scan takes, so it must be missing from the
  // result even though it would sort first. This relies on the scan finding files in the order
  // just learned.
  SetTime(InHome(found[299]), 100);
  for (int i = 0; i < 256; ++i) SetTime(InHome(found[i]), 2000 + (i * 37) % 256);
  // (i * 37) % 256 runs through 0..255 once, 0 at i = 0: found[0] is the
  // oldest of the first 256.
  const std::string want = found[0];

  ASSERT_EQ(256u, ScanQueue(context_, &table_));
  EXPECT_GE(root_.clock().slept_ms(), 256u);  // 1 ms after each file
  EXPECT_EQ(want, table_.entries[0].name);
  // Each neighbouring pair in order means the whole table is in order; equal times would be
  // accepted.
  for (std::size_t i = 1; i < 256; ++i) {
    ASSERT_LE(table_.entries[i - 1].last_write, table_.entries[i].last_write);
    ASSERT_NE(found[299], table_.entries[i].name);
  }
}

TEST_F(QueueTest, EntriesThatCanNeverBeProcessedArePassedOverAndToldOnce) {
  // Both unusable entries are older than B and C, so they would block the queue for good if they
  // were retried like a record that is missing.
  std::filesystem::create_directories(InHome("DIR.ACF"));
  SetTime(InHome("DIR.ACF"), 900);
  // Sixteen letters and the extension make 20 characters, one more than an entry may have.
  WriteFile("ABCDEFGHIJKLMNOP.ACF", "", 901);  // 20 characters
  WritePair("B", EncodeRecord(MakeRecord(1, 0, 3, "B", "m")), 1000);
  WritePair("C", EncodeRecord(MakeRecord(2, 0, 3, "C", "m")), 1001);
  ASSERT_TRUE(Cycle());
  ASSERT_TRUE(Cycle());
  EXPECT_FALSE(Exists("B.ACF"));
  EXPECT_FALSE(Exists("C.ACF"));
  // The two ignored entries are still in Home, yet they do not count as work. Their log lines are
  // counted after this third cycle, so a repeat in any cycle would show.
  EXPECT_FALSE(Cycle());
  const std::string log = Log();
  EXPECT_EQ(1u, Count(log, "Queue entry ignored.file = C:\\ALERT\\DIR.ACF\r\n")) << log;
  EXPECT_EQ(1u, Count(log, "Queue entry ignored.file = C:\\ALERT\\ABCDEFGHIJKLMNOP.ACF\r\n"));
  EXPECT_EQ(0u, Count(log, "Open file failed"));
  // A 19-character name is an ordinary entry.
  WritePair("ABCDEFGHIJKLMNO", EncodeRecord(MakeRecord(3, 0, 3, "X", "m")), 1002);
  ASSERT_TRUE(Cycle());
  EXPECT_FALSE(Exists("ABCDEFGHIJKLMNO.ACF"));
}

TEST_F(QueueTest, MalformedRecordsAreRecordedAndRemoved) {
  struct Case {
    const char* name;
    std::string dat;
    std::size_t message_bytes;  // what the event file holds after "Message\t\t:"
    const char* application;    // as the table entry holds it
  };
  // Sets the length field apart from the real text, so that a record can claim more or less than
  // it holds.
  auto with_length = [](std::uint16_t length, const std::string& message) {
    AlertRecord r = MakeRecord(1, 0, 2, "APP", message);
    r.message_length = length;
    return EncodeRecord(r);
  };
  std::string unterminated = with_length(303, "");
  // The message starts at byte 25, after the 9-byte application field at 16. Filling from there to
  // the end leaves no NUL anywhere in it.
  std::fill(unterminated.begin() + 25, unterminated.end(), 'x');
  std::string long_app = with_length(4, "abc");
  std::memcpy(long_app.data() + 16, "ABCDEFGHI", 9);  // no NUL in its 9 bytes
  // SHORT keeps 100 bytes, of which 100 - 25 = 75 are message. TINY ends before the application
  // field, so both come out empty. HUGE claims 1000 but is held to the field's 303. LONGAPP keeps
  // 8 of its 9 characters. In OVERSIZE the length 4 covers "abc" and its NUL, and the 1000 extra
  // bytes are ignored.
  std::vector<Case> cases = {
      {"SHORT", with_length(303, "short").substr(0, 100), 75, "APP"},
      {"TINY", with_length(303, "x").substr(0, 10), 0, ""},
      {"NONUL", unterminated, 303, "APP"},
      {"ZERO", with_length(0, "text"), 0, "APP"},
      {"HUGE", with_length(1000, "text"), 303, "APP"},
      {"LONGAPP", long_app, 4, "ABCDEFGH"},
      {"OVERSIZE", with_length(4, "abc") + std::string(1000, 'z'), 4, "APP"},
  };
  // Rising times make the cases come up in table order, so case i fills slot i + 1.
  int time = 1000;
  for (const Case& c : cases) WritePair(c.name, c.dat, time++);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(Cycle());
    EXPECT_FALSE(Exists(std::string(cases[i].name) + ".ACF"));
    EXPECT_FALSE(Exists(std::string(cases[i].name) + ".DAT"));
    std::vector<alertcommon::EventEntry> entries = Entries();
    ASSERT_EQ(i + 1, entries.size());
    EXPECT_EQ(cases[i].application, entries[i].application.Get());
    // The table entry holds only a shortened message, even where the event file gets all 303
    // bytes.
    EXPECT_LE(entries[i].message.Get().size(), 127u);
    std::string rec = Rec(static_cast<int>(i + 1));
    std::size_t at = rec.find("Message\t\t:");
    ASSERT_NE(std::string::npos, at);
    // The label "Message\t\t:" is 10 characters long, and the message is the last thing in the
    // event file, so the rest of the file is its size.
    EXPECT_EQ(cases[i].message_bytes, rec.size() - at - 10);
  }
  EXPECT_EQ("", Log());
}

class AttachmentTest : public AlertFixture {
 protected:
  void MakeAttachments(const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) root_.Write("drive_c/ALERT/" + dir + "/f" + std::to_string(i), "data");
  }
  // Counts files, links and subdirectories alike, but not what lies inside a subdirectory. The
  // directory must exist, as the iterator throws otherwise.
  std::size_t Left(const std::string& dir) {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(InHome(dir))) { (void)e; ++n; }
    return n;
  }
};

TEST_F(AttachmentTest, ListsAtMostTenFullPaths) {
  MakeAttachments("ev42", 12);
  std::vector<std::string> paths, native;
  EXPECT_EQ(10, ListAttachments(context_, "42", &paths, &native));
  ASSERT_EQ(10u, paths.size());
  ASSERT_EQ(10u, native.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(0u, paths[i].rfind("C:\\ALERT\\ev42\\f", 0)) << paths[i];
    // "C:\ALERT\ev42\" is 14 characters, so this compares the bare file names and shows that both
    // lists run in the same order.
    EXPECT_EQ(paths[i].substr(14), native[i].substr(native[i].rfind('/') + 1));
    EXPECT_TRUE(std::filesystem::exists(native[i]));
  }
  // paths still holds the ten names of the first call, so a missing directory must also clear the
  // list.
  EXPECT_EQ(0, ListAttachments(context_, "43", &paths));
  EXPECT_TRUE(paths.empty());
  std::filesystem::create_directories(InHome("ev44"));
  EXPECT_EQ(0, ListAttachments(context_, "44", &paths));
}

TEST_F(AttachmentTest, OnlyRegularFilesOfTheDirectoryItselfAreAttachments) {
  MakeAttachments("ev42", 2);
  const std::string secret = root_.Write("secret", "root only");
  ASSERT_EQ(0, symlink(secret.c_str(), InHome("ev42/linked").c_str()));
  std::filesystem::create_directories(InHome("ev42/sub"));
  std::vector<std::string> paths, native;
  std::vector<plat::File> opened;
  EXPECT_EQ(2, ListAttachments(context_, "42", &paths, &native, &opened));
  ASSERT_EQ(2u, opened.size());
  for (std::size_t i = 0; i < opened.size(); ++i) {
    // Reads through the descriptors handed back, which shows that they belong to the two regular
    // files and not to the link's target.
    EXPECT_EQ("data", plat::TestRoot::Read(DescriptorPath(opened[i])));
  }
  // A directory ev43 that is a link has no attachments.
  ASSERT_EQ(0, symlink(InHome("ev42").c_str(), InHome("ev43").c_str()));
  EXPECT_EQ(0, ListAttachments(context_, "43", &paths));
  RemoveAttachments(context_, 43);
  // f0, f1, the link and the subdirectory: removal by way of the linked ev43 has touched none of
  // them.
  EXPECT_EQ(4u, Left("ev42"));
  RemoveAttachments(context_, 42);
  EXPECT_EQ(1u, Left("ev42"));  // the link went as itself; the subdirectory stays
  EXPECT_EQ("root only", plat::TestRoot::Read(secret));
}

TEST_F(AttachmentTest, TwelveFilesLeaveTwoAndTheDirectory) {
  MakeAttachments("ev42", 12);
  WritePair("A", EncodeRecord(MakeRecord(42, 0, 3, "APP", "m")), 1000);
  QueueTable table;
  ASSERT_TRUE(RunWorkerCycle(context_, &table, kCycleMs));
  ASSERT_TRUE(std::filesystem::is_directory(InHome("ev42")));
  // One cycle removes no more than the ten attachments it lists. The two left over keep the
  // directory from being removed, while the pair itself is finished as usual.
  EXPECT_EQ(2u, Left("ev42"));
  EXPECT_FALSE(Exists("A.ACF"));
}

TEST_F(AttachmentTest, NegativeIdNamesItsDirectory) {
  EXPECT_EQ("C:\\ALERT\\ev-5", AttachmentDirectory("C:\\ALERT", -5));
  MakeAttachments("ev-5", 3);
  // This directory is what would be emptied if the minus sign were lost on the way from the record
  // to the name.
  MakeAttachments("ev5", 1);
  WritePair("A", EncodeRecord(MakeRecord(-5, 0, 3, "APP", "m")), 1000);
  QueueTable table;
  ASSERT_TRUE(RunWorkerCycle(context_, &table, kCycleMs));
  EXPECT_FALSE(Exists("ev-5"));
  EXPECT_EQ(1u, Left("ev5"));
}

TEST_F(AttachmentTest, RemovalIgnoresWhatItCannotDelete) {
  MakeAttachments("ev7", 2);
  // With something inside it, the subdirectory cannot be removed as an empty one. The two files
  // beside it must still go, which leaves one entry.
  std::filesystem::create_directories(InHome("ev7/sub/deeper"));
  RemoveAttachments(context_, 7);  // the subdirectory cannot go, so neither can ev7
  EXPECT_EQ(1u, Left("ev7"));
  RemoveAttachments(context_, 8);  // no directory at all
}

}  // namespace
}  // namespace alert
