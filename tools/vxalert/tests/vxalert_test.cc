// vxalert run as a program on a temporary root.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "alert_fixture.h"
#include "common/event_table.h"
#include "event_record.h"
#include "queue.h"
#include "worker.h"

namespace alert {
namespace {

using testing::AlertFixture;
using testing::MakeRecord;

struct Result {
  int exit_code = -1;
  std::string out, err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class VxalertTest : public AlertFixture {
 protected:
  Result Run(const std::vector<std::string>& args) {
    std::string cmd = "VAULTRIX_ROOT=" + Quote(root_.dir()) + " TZ=UTC " +
                      Quote(std::string(VAULTRIX_BINARY_DIR) + "/bin/vxalert");
    for (const std::string& a : args) cmd += " " + Quote(a);
    const std::string out = root_.dir() + "/out", err = root_.dir() + "/err";
    cmd += " >" + Quote(out) + " 2>" + Quote(err);
    Result r;
    int status = std::system(cmd.c_str());
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = plat::TestRoot::Read(out);
    r.err = plat::TestRoot::Read(err);
    return r;
  }
  // The base name and id that send printed.
  static void Parse(const std::string& out, std::string* base, std::int32_t* id) {
    std::istringstream in(out);
    in >> *base >> *id;
  }
  AlertRecord ReadDat(const std::string& base) {
    std::string bytes = plat::TestRoot::Read(InHome(base + ".DAT"));
    EXPECT_EQ(AlertRecord::kSize, bytes.size());
    AlertRecord r;
    r.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return r;
  }
};

TEST_F(VxalertTest, SendQueuesACompletePair) {
  std::string f1 = root_.Write("files/report.txt", "report");
  std::string f2 = root_.Write("files/log.txt", "log");
  Result r = Run({"send", "--app", "BACKUP", "--priority", "1", "--methods", "broadcast,SNMP",
                  "--trap", "2", "--message", "Tape drive 1 is offline.", "--attach", f1,
                  "--attach", f2});
  ASSERT_EQ(0, r.exit_code) << r.err;
  std::string base;
  std::int32_t id = 0;
  Parse(r.out, &base, &id);
  ASSERT_FALSE(base.empty());
  EXPECT_LE(base.size() + 4, kMaxQueueName);
  AlertRecord rec = ReadDat(base);
  EXPECT_EQ(id, rec.id);
  EXPECT_EQ(kActionBroadcast | kActionSnmpTrap, rec.actions);
  EXPECT_EQ(1, rec.priority);
  EXPECT_EQ(2, rec.trap_index);
  EXPECT_EQ("BACKUP", rec.application.Get());
  EXPECT_EQ("Tape drive 1 is offline.", rec.MessageText());
  EXPECT_EQ(25, rec.message_length);
  EXPECT_EQ(24u, plat::TestRoot::Read(InHome(base + ".ACF")).size());
  EXPECT_LE(std::filesystem::last_write_time(InHome(base + ".DAT")),
            std::filesystem::last_write_time(InHome(base + ".ACF")));
  std::vector<std::string> paths;
  EXPECT_EQ(2, ListAttachments(context_, std::to_string(id), &paths));

  // The service takes it as it is.
  QueueTable table;
  ASSERT_TRUE(ProcessOldestAlert(context_, &table));
  EXPECT_FALSE(Exists(base + ".ACF"));
  EXPECT_FALSE(Exists("ev" + std::to_string(id)));
  EXPECT_NE(std::string::npos, plat::TestRoot::Read(InHome("00000001.REC")).find("Action\t\t:Broadcast,SNMP\r\n"));
  EXPECT_EQ("", Log());
}

TEST_F(VxalertTest, MethodsAsBitsAndUniqueNames) {
  Result a = Run({"send", "--app", "APP", "--methods", "0x60", "--message", "one"});
  Result b = Run({"send", "--app", "APP", "--methods", "137", "--message", "two"});
  Result c = Run({"send", "--app", "APP", "--message", "three", "--id", "-5"});
  ASSERT_EQ(0, a.exit_code) << a.err;
  ASSERT_EQ(0, b.exit_code) << b.err;
  ASSERT_EQ(0, c.exit_code) << c.err;
  std::string base_a, base_b, base_c;
  std::int32_t id_a, id_b, id_c;
  Parse(a.out, &base_a, &id_a);
  Parse(b.out, &base_b, &id_b);
  Parse(c.out, &base_c, &id_c);
  EXPECT_NE(base_a, base_b);
  EXPECT_NE(id_a, id_b);
  EXPECT_EQ(-5, id_c);
  EXPECT_EQ(0x60, ReadDat(base_a).actions);
  EXPECT_EQ(0x89, ReadDat(base_b).actions);
  EXPECT_EQ(3, ReadDat(base_c).priority);
  EXPECT_EQ(0, ReadDat(base_c).actions);
}

TEST_F(VxalertTest, BadRequestsFailClearly) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "missing command"},
      {{"frobnicate"}, "unknown command"},
      {{"send", "--message", "m"}, "--app is required"},
      {{"send", "--app", "APP"}, "--message is required"},
      {{"send", "--app", "NINECHARS", "--message", "m"}, "application name"},
      {{"send", "--app", "../x", "--message", "m"}, "application name"},
      {{"send", "--app", "APP", "--message", "m", "--priority", "4"}, "priority"},
      {{"send", "--app", "APP", "--message", "m", "--trap", "6"}, "trap index"},
      {{"send", "--app", "APP", "--message", "m", "--methods", "fax"}, "unknown methods"},
      {{"send", "--app", "APP", "--message", std::string(303, 'x')}, "302"},
      {{"send", "--app", "APP", "--message", "m", "--attach", "/no/such/file"}, "no such file"},
      {{"send", "--app", "APP", "--message", "m", "--priority"}, "needs a value"},
      {{"send", "--app", "APP", "--message", "m", "--colour", "red"}, "unknown option"},
      {{"events", "1", "2"}, "at most one slot"},
      {{"events", "1"}, "no event table"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_NE(0, r.exit_code) << c.says;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
  }
  // Nothing was queued by any of them.
  for (auto& e : std::filesystem::directory_iterator(home_)) {
    EXPECT_NE(".ACF", e.path().extension()) << e.path();
  }
  Result help = Run({"--help"});
  EXPECT_EQ(0, help.exit_code);
  EXPECT_NE(std::string::npos, help.out.find("usage: vxalert send"));
  EXPECT_EQ(0, Run({"send", "--help"}).exit_code);
}

TEST_F(VxalertTest, EventsListsTheTableAndShowsAnEntry) {
  RecordEvent(context_, MakeRecord(1, 0x01, 1, "BACKUP", "first alert"));
  root_.clock().Advance(61'000);
  RecordEvent(context_, MakeRecord(2, 0x80, 7, "OTHER", "second alert"));
  Result r = Run({"events"});
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(
      "Critical: 1  Warning: 0  Information: 0\n"
      "SLOT   TIME                PRIORITY    APP      MESSAGE\n"
      "1      2000-01-01 00:00:00 Critical    BACKUP   first alert\n"
      "2      2000-01-01 00:01:01 Unknown     OTHER    second alert\n",
      r.out);
  Result show = Run({"events", "2"});
  ASSERT_EQ(0, show.exit_code) << show.err;
  EXPECT_EQ(
      "***** Tamberly ALERT Event Log File *****\r\n\r\nApplication\t:OTHER\r\n"
      "Priority\t\t:Unknown\r\nAction\t\t:SNMP\r\n\r\nMessage\t\t:second alert\n",
      show.out);
  Result free_slot = Run({"events", "3"});
  EXPECT_NE(0, free_slot.exit_code);
  EXPECT_NE(std::string::npos, free_slot.err.find("not in use"));
}

}  // namespace
}  // namespace alert
