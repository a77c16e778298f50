#include "plat/eventlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "plat/test_root.h"

namespace plat {
namespace {

// A machine without syslog: the socket the log looks for is not there.
SystemEventLog NoSyslog(TestRoot& root) {
  return SystemEventLog(root.dir() + "/log", root.clock(), root.dir() + "/no-such-dev-log");
}

TEST(EventLogTest, EventsWithoutSyslogAreKeptInTheFile) {
  TestRoot root;
  SystemEventLog log = NoSyslog(root);
  log.Report("Tamberly Alert Notification Service", EventType::kError, 0, 1053,
             {" 1053", "SetServiceStatus\r\n"});
  log.Report("catclient", EventType::kWarning, 2, 4002, {"tab\there", "line\nbreak"});

  const std::string path = root.dir() + "/log/eventlog.txt";
  EXPECT_EQ(TestRoot::Read(path),
            "2000-01-01T00:00:00Z\tTamberly Alert Notification Service\tError\t1053\t 1053 "
            "SetServiceStatus\n"
            "2000-01-01T00:00:00Z\tcatclient\tWarning\t4002\ttab here line break\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<EventRecord> events = ReadEventLog(root.dir() + "/log");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].unix_seconds, 946684800);
  EXPECT_EQ(events[0].source, "Tamberly Alert Notification Service");
  EXPECT_EQ(events[0].type, EventType::kError);
  EXPECT_EQ(events[0].event_id, 1053u);
  EXPECT_EQ(events[1].type, EventType::kWarning);
  EXPECT_EQ(events[1].text, "tab here line break");
}

TEST(EventLogTest, DamagedLinesAreSkipped) {
  TestRoot root;
  root.Write("log/eventlog.txt",
             "garbage\n"
             "2000-01-01T00:00:00Z\tsrc\tFatal\t1\ttype unknown\n"
             "2000-01-01T00:00:00Z\tsrc\tError\tx1\tbad id\n"
             "2000-01-01T00:00:00Z\tsrc\tError\t99999999999\tid too large\n"
             "2000-01-01T00:00:00Z\tsrc\tInformation\t7\tkept\n"
             "2000-01-01T00:00:00Z\tsrc\tError\t8\tunfinished");
  std::vector<EventRecord> events = ReadEventLog(root.dir() + "/log");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "kept");
}

// A full file moves to eventlog.txt.1, once, whoever writes; nothing is lost
// between the two files and every line stays whole.
TEST(EventLogTest, AFullFileRollsOverOnceUnderConcurrentWriters) {
  TestRoot root;
  const std::string text(200, 'e');
  const int kThreads = 4;
  const int kEach = static_cast<int>(kEventLogLimit / 220 / kThreads) + 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SystemEventLog log = NoSyslog(root);  // a writer of its own, as another process is
      for (int i = 0; i < kEach; ++i) {
        log.Report("writer" + std::to_string(t), EventType::kInformation, 0,
                   static_cast<std::uint32_t>(i), {text});
      }
    });
  }
  for (std::thread& t : threads) t.join();
  struct stat current, old;
  ASSERT_EQ(stat((root.dir() + "/log/eventlog.txt").c_str(), &current), 0);
  ASSERT_EQ(stat((root.dir() + "/log/eventlog.txt.1").c_str(), &old), 0);
  EXPECT_LE(static_cast<std::uint64_t>(current.st_size), kEventLogLimit);
  EXPECT_LE(static_cast<std::uint64_t>(old.st_size), kEventLogLimit);
  // Less than two files' worth was written: every event is there, whole.
  std::vector<EventRecord> events = ReadEventLog(root.dir() + "/log");
  EXPECT_EQ(events.size(), static_cast<std::size_t>(kThreads * kEach));
  // A writer's events stay in order across the two files.
  std::vector<int> next(kThreads, -1);
  for (const EventRecord& e : events) {
    int t = e.source.back() - '0';
    EXPECT_GT(static_cast<int>(e.event_id), next[t]);
    next[t] = static_cast<int>(e.event_id);
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach - 1);
}

}  // namespace
}  // namespace plat
