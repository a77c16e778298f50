// vxalert run as a program on a temporary root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "alert_fixture.h"
#include "common/event_table.h"
#include "event_record.h"
#include "fixtures/mail/alert_runner.h"
#include "fixtures/mail/smtp_peer.h"
#include "fixtures/ticket/peers.h"
#include "instance_lock.h"
#include "mail_settings.h"
#include "methods/trap_notify.h"
#include "plat/svc.h"
#include "queue.h"
#include "service.h"
#include "worker.h"

namespace alert {
namespace {

using testing::AlertFixture;
using testing::MakeRecord;

// What one run of the program left behind. The exit code stays -1 unless the run ended normally.
struct Result {
  int exit_code = -1;
  std::string out, err;
};

// Single-quotes a word for the shell that std::system starts. A quote inside closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the built program through the shell against the fixture's temporary root, then inspects the
// files it left in Home. Some cases also call the service's own functions in this process to check
// that both sides agree.
class VxalertTest : public AlertFixture {
 protected:
  // The arguments and paths are quoted, but env_ goes in raw, just before the program. It can
  // therefore hold NAME=value settings or a command prefix such as "timeout 30 ", and must end
  // with a space. TZ=UTC keeps printed local times the same on every machine.
  Result Run(const std::vector<std::string>& args) {
    std::string cmd = "VAULTRIX_ROOT=" + Quote(root_.dir()) + " TZ=UTC " + env_ +
                      Quote(std::string(VAULTRIX_BINARY_DIR) + "/bin/vxalert");
    for (const std::string& a : args) cmd += " " + Quote(a);
    const std::string out = root_.dir() + "/out", err = root_.dir() + "/err";
    cmd += " >" + Quote(out) + " 2>" + Quote(err);
    Result r;
    int status = std::system(cmd.c_str());
    // WEXITSTATUS has a meaning only after a normal exit; a shell ended by a signal gives -1,
    // which matches none of the expected codes.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = plat::TestRoot::Read(out);
    r.err = plat::TestRoot::Read(err);
    return r;
  }
  // The base name and id that send printed.
  static void Parse(const std::string& out, std::string* base, std::int32_t* id) {
    // Takes the first two words of the output. The "methods:" line that follows is left for the
    // cases to search themselves.
    std::istringstream in(out);
    in >> *base >> *id;
  }
  AlertRecord ReadDat(const std::string& base) {
    std::string bytes = plat::TestRoot::Read(InHome(base + ".DAT"));
    // The size is checked with EXPECT because an ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_EQ(AlertRecord::kSize, bytes.size());
    AlertRecord r;
    r.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return r;
  }
  void Save(const std::string& app, const alertcommon::AppConfig& config) {
    ASSERT_EQ(context_.config.SaveAppConfig(app, config), plat::kSuccess);
  }

  std::string env_;  // NAME=value settings before the program
};

// Follows one alert from the command line to its delivery: the record's fields, the marker, the
// copied attachments, and then the service's own processing function run in this process.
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
  // The 4 is for the extension, ".DAT" or ".ACF", which counts towards the longest name the queue
  // accepts.
  EXPECT_LE(base.size() + 4, kMaxQueueName);
  AlertRecord rec = ReadDat(base);
  EXPECT_EQ(id, rec.id);
  EXPECT_EQ(kActionBroadcast | kActionSnmpTrap, rec.actions);
  EXPECT_EQ(1, rec.priority);
  EXPECT_EQ(2, rec.trap_index);
  EXPECT_EQ("BACKUP", rec.application.Get());
  EXPECT_EQ("Tape drive 1 is offline.", rec.MessageText());
  // The text has 24 characters; the stored length also counts the terminating NUL.
  EXPECT_EQ(25, rec.message_length);
  // The marker holds the base name filled up with NULs to a fixed size: the 10 characters of a
  // generated name and 14 NULs.
  EXPECT_EQ(24u, plat::TestRoot::Read(InHome(base + ".ACF")).size());
  // The record must not be newer than its marker, since the marker tells the service that the rest
  // is complete. Equal times are accepted because both files may be written within one tick of the
  // file system's clock.
  EXPECT_LE(std::filesystem::last_write_time(InHome(base + ".DAT")),
            std::filesystem::last_write_time(InHome(base + ".ACF")));
  std::vector<std::string> paths;
  EXPECT_EQ(2, ListAttachments(context_, std::to_string(id), &paths));

  // The service takes it as it is.
  QueueTable table;
  // Processing must consume the marker and the attachment directory and leave a text record of the
  // event in the first slot's file.
  ASSERT_TRUE(ProcessOldestAlert(context_, &table));
  EXPECT_FALSE(Exists(base + ".ACF"));
  EXPECT_FALSE(Exists("ev" + std::to_string(id)));
  EXPECT_NE(std::string::npos, plat::TestRoot::Read(InHome("00000001.REC")).find("Action\t\t:Broadcast,SNMP\r\n"));
  EXPECT_EQ("", Log());
}

// Covers both number forms of --methods and an id chosen by the caller. 137 is 128 + 8 + 1, so it
// must be stored as 0x89. The third alert names neither methods nor a priority, and without a
// configuration it gets no actions and priority 3.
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

// Exit code 2 stands for a command line that is wrong in itself, and 1 for a well-formed request
// that could not be carried out. Each case also needs its reason on standard error. The limits are
// probed just outside: a 9-character name, priority 4, trap 6 and 303 characters of message.
TEST_F(VxalertTest, BadRequestsFailClearly) {
  constexpr int kUsage = 2, kFailure = 1;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } cases[] = {
      {{}, kUsage, "missing command"},
      {{"frobnicate"}, kUsage, "unknown command"},
      {{"send", "--message", "m"}, kUsage, "--app is required"},
      {{"send", "--app", "APP"}, kUsage, "--message is required"},
      {{"send", "--app", "NINECHARS", "--message", "m"}, kUsage, "application name"},
      {{"send", "--app", "../x", "--message", "m"}, kUsage, "application name"},
      {{"send", "--app", "APP", "--message", "m", "--priority", "4"}, kUsage, "priority"},
      {{"send", "--app", "APP", "--message", "m", "--trap", "6"}, kUsage, "trap index"},
      {{"send", "--app", "APP", "--message", "m", "--methods", "fax"}, kUsage, "unknown methods"},
      {{"send", "--app", "APP", "--message", std::string(303, 'x')}, kUsage, "302"},
      {{"send", "--app", "APP", "--message", "m", "--attach", "/no/such/file"}, kFailure, "no such file"},
      {{"send", "--app", "APP", "--message", "m", "--priority"}, kUsage, "needs a value"},
      {{"send", "--app", "APP", "--message", "m", "--colour", "red"}, kUsage, "unknown option"},
      {{"test"}, kUsage, "needs a METHOD"},
      {{"test", "fax"}, kUsage, "unknown method"},
      {{"test", "email"}, kFailure, "email has no recipients for DEFAULT"},
      {{"queue", "now"}, kUsage, "no arguments"},
      {{"events", "1", "2"}, kUsage, "at most one slot"},
      {{"events", "1"}, kFailure, "no event table"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(c.exit_code, r.exit_code) << c.says;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
  }
  // Nothing was queued by any of them.
  for (auto& e : std::filesystem::directory_iterator(home_)) {
    // The marker is what makes an alert count as queued, so its absence is enough to show that no
    // case got that far.
    EXPECT_NE(".ACF", e.path().extension()) << e.path();
  }
  Result help = Run({"--help"});
  EXPECT_EQ(0, help.exit_code);
  // Requested help goes to standard output with exit code 0, unlike the usage errors above, which
  // are looked for on standard error.
  EXPECT_NE(std::string::npos, help.out.find("usage: vxalert send"));
  for (const char* command : {"send", "test", "queue", "events"}) {
    Result sub = Run({command, "--help"});
    EXPECT_EQ(0, sub.exit_code);
    // rfind with position 0 can match only at the very start, so 0 means that the output begins
    // with this command's own usage line.
    EXPECT_EQ(0u, sub.out.rfind(std::string("usage: vxalert ") + command, 0)) << sub.out;
  }
}

// Without --methods an alert asks for what the configuration serving its
// application has recipients for, method by method as the service loads
// them; "none" records it only.
TEST_F(VxalertTest, SendWithoutMethodsTakesTheConfiguredOnes) {
  // BACKUP's own configuration has a broadcast recipient only, while the default one has an
  // alphanumeric pager and an e-mail address. An alert for BACKUP must therefore ask for all
  // three, and one for OTHER, which has no file, just for the default's two.
  alertcommon::AppConfig own = testing::EnabledConfig(alertcommon::kSlotBroadcast);
  own.broadcast.resize(1);
  own.broadcast[0].name.Set("\\\\SERVER1");
  Save("BACKUP", own);
  alertcommon::AppConfig def = testing::EnabledConfig(alertcommon::kSlotPager);
  def.flags.bytes[alertcommon::kSlotEmail] = 1;
  def.email.resize(1);
  def.email[0].name.Set("ops@example.com");
  def.pagers.resize(1);
  // The pager's type decides between the two pager methods: with this one the result has the
  // alphapager bit and not numpager.
  def.pagers[0].type = alertcommon::kPagerAlpha;
  Save("ALERT", def);
  struct Case {
    std::vector<std::string> extra;
    std::uint16_t actions;
    const char* says;
  } cases[] = {
      {{"--app", "BACKUP"}, kActionBroadcast | kActionAlphaPager | kActionEmail,
       "methods: broadcast,alphapager,email (configured for BACKUP)"},
      {{"--app", "OTHER"}, kActionAlphaPager | kActionEmail,
       "methods: alphapager,email (configured for OTHER)"},
      {{"--app", "BACKUP", "--methods", "none"}, 0, "methods: none\n"},
  };
  // The bits in the stored record and the line printed for the user are checked together, so that
  // they cannot drift apart.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"send", "--message", "m"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Result r = Run(args);
    ASSERT_EQ(0, r.exit_code) << r.err;
    std::string base;
    std::int32_t id = 0;
    Parse(r.out, &base, &id);
    EXPECT_EQ(c.actions, ReadDat(base).actions) << c.says;
    EXPECT_NE(std::string::npos, r.out.find(c.says)) << r.out;
  }
  // With the default configuration gone nothing serves OTHER. The command then has to explain why
  // no method was chosen, in words different from an explicit "none".
  std::filesystem::remove(InHome("ALERT.CFG"));
  Result nothing = Run({"send", "--app", "OTHER", "--message", "m"});
  EXPECT_NE(std::string::npos, nothing.out.find("methods: none: no method has recipients for OTHER"))
      << nothing.out;
}

// Waiting alerts oldest first, with what they ask for; entries the service
// can never take are told apart with the reason.
TEST_F(VxalertTest, QueueListsWaitingAlertsAndWhatIsPassedOver) {
  EXPECT_EQ("No alerts are waiting in C:\\ALERT.\n", Run({"queue"}).out);
  const std::int64_t now = std::time(nullptr);  // the program reads the real clock
  // The files get times relative to the real clock, and the newest is written first, so the
  // expected order can come only from sorting by age.
  WritePair("NEWER", testing::EncodeRecord(MakeRecord(2, 0x08, 2, "ARCHIVE", "second")), now - 5);
  WritePair("OLDER", testing::EncodeRecord(MakeRecord(1, 0x81, 1, "BACKUP",
                                                      "Tape drive 1 is offline and needs a new cleaning tape")),
            now - 200);
  // A marker without its record still counts as waiting. At 100 seconds old it must be listed
  // between the other two.
  WriteFile("LOST.ACF", "", now - 100);
  // A directory with the marker's extension must appear under the passed-over entries and not be
  // counted as an alert.
  std::filesystem::create_directories(InHome("DIR.ACF"));
  Result r = Run({"queue"});
  ASSERT_EQ(0, r.exit_code) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // The seven lines are the heading, the column names, three alerts, the second heading and the
  // directory.
  ASSERT_EQ(got.size(), 7u) << r.out;
  EXPECT_EQ(got[0], "3 alerts waiting in C:\\ALERT, oldest first:");
  // The name column is 19 wide plus a space, so 23 characters reach three into the age. 200
  // seconds print as 3m20s, and leaving out the last digit allows the run to start a few seconds
  // late.
  EXPECT_EQ(got[2].substr(0, 23), "OLDER               3m2");
  // The message is cut to 37 characters and three dots, which makes 40 in all.
  EXPECT_NE(got[2].find("BACKUP   broadcast,snmp       Tape drive 1 is offline and needs a n..."),
            std::string::npos) << got[2];
  EXPECT_NE(got[3].find("C:\\ALERT\\LOST.DAT cannot be opened"), std::string::npos) << got[3];
  EXPECT_NE(got[4].find("ARCHIVE  email                second"), std::string::npos) << got[4];
  EXPECT_EQ(got[5], "Passed over by the service:");
  EXPECT_EQ(got[6], "  C:\\ALERT\\DIR.ACF: a directory, not a file");
}

// vxalert test through the service under the service manager (then run by
// hand): the lines
// the test alert caused, as delivered to snmptrapd and aiosmtpd; nothing
// is queued while the service is stopped.
TEST_F(VxalertTest, TestSendsThroughTheRunningService) {
  // The end-to-end case needs the separate alert program and snmptrapd, and is skipped where
  // either is missing.
  const std::string alert = std::string(VAULTRIX_BINARY_DIR) + "/bin/alert";
  if (!std::filesystem::exists(alert)) GTEST_SKIP() << "the alert program is not built";
  testing::SnmpTrapPeer traps;
  if (!traps.ready()) GTEST_SKIP() << "snmptrapd is not available";
  vxtest::SmtpPeer smtp(root_.dir());
  ASSERT_TRUE(smtp.Start());

  plat::RegKey key;
  ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, kTrapPortKey, "", 0,
                                                  plat::KEY_ALL_ACCESS, &key),
            plat::kSuccess);
  // The registry value directs the service's traps to the port of the test's own receiver.
  ASSERT_EQ(key.SetDword(kTrapPortValue, traps.port()), plat::kSuccess);
  // The profile name ties two settings together: the mail settings define OPS with the test
  // server's address, and the alert configuration further down selects OPS by name.
  vxmapi::MailProfile profile;
  profile.name = "OPS";
  profile.smtp_url = smtp.url();
  profile.sender = "alert@example.com";
  ASSERT_EQ(vxmapi::MailSettings(plat::Root::At(root_.dir())).SaveProfile(profile), plat::kSuccess);
  alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotSnmp);
  config.flags.bytes[alertcommon::kSlotEmail] = 1;
  config.snmp.resize(1);
  config.snmp[0].name.Set("LOCAL");
  config.snmp[0].ipv4[0] = 127;
  config.snmp[0].ipv4[3] = 1;
  config.snmp[0].transports = alertcommon::kSnmpOverIp;
  config.email.resize(1);
  config.email[0].name.Set("ops@example.com");
  config.email[0].recipient_class = alertcommon::kRecipientTo;
  config.settings.email.profile.Set("OPS");
  // A numeric pager, but no modem: its test fails and says so.
  config.flags.bytes[alertcommon::kSlotPager] = 1;
  config.pagers.resize(1);
  config.pagers[0].number.Set("5551234");
  config.pagers[0].pager_id.Set("77");
  config.pagers[0].type = 0;
  config.SyncCounts();
  Save("ALERT", config);

  namespace svc = plat::svc;
  svc::ServiceManager manager(root_.platform());
  svc::ServiceConfig service;
  service.name = kInstalledServiceName;
  service.image_path = alert;
  ASSERT_EQ(manager.Create(service), plat::kSuccess);
  // Short cycles, long enough that a busy machine still takes a test
  // alert within two of them.
  env_ = std::string(kCycleEnvironment) + "=300 ";
  // METHOD has recipients by now, so this failure must come from the service check. The queue
  // listing afterwards shows that the check came before anything was written.
  Result stopped = Run({"test", "snmp"});
  EXPECT_EQ(1, stopped.exit_code);
  EXPECT_NE(std::string::npos, stopped.err.find("the alert service is not running")) << stopped.err;
  EXPECT_EQ("No alerts are waiting in C:\\ALERT.\n", Run({"queue"}).out);

  // Set in this process just for the time of the start, so that the service begins with 300 ms
  // cycles. The tool's own runs get their value from env_ instead.
  setenv(kCycleEnvironment, "300", 1);
  ASSERT_EQ(manager.Start(kInstalledServiceName, {}), plat::kSuccess);
  unsetenv(kCycleEnvironment);
  // The worker runs once the service reports running. vxalert gives the
  // service two of the cycles it is told of: told of long ones, it waits
  // long enough for a service that a loaded machine runs slowly, while the
  // service itself still cycles every 300 ms.
  svc::ServiceStatus running;
  ASSERT_TRUE(vxtest::WaitUntil(
      [&] {
        return manager.Query(kInstalledServiceName, &running) == plat::kSuccess &&
               running.current_state == svc::SERVICE_RUNNING;
      },
      60000));
  // With 30000 ms the tool waits up to 2 * 30000 + 2000 = 62000 ms for an alert to be taken; with
  // 300 ms it would give up after 2600.
  env_ = std::string(kCycleEnvironment) + "=30000 ";
  Result snmp = Run({"test", "snmp"});
  Result email = Run({"test", "email"});
  svc::ServiceStatus status;
  // The service is stopped before the results are checked, since a failed ASSERT below would leave
  // the case early with the service still running.
  manager.Control(kInstalledServiceName, svc::SERVICE_CONTROL_STOP, &status);
  manager.WaitWhilePending(kInstalledServiceName, svc::SERVICE_STOP_PENDING, 5000, &status, {});

  EXPECT_EQ(0, snmp.exit_code) << snmp.err;
  // The expected line must come directly after the heading, so the excerpt has to start exactly
  // where this alert's own log lines start.
  EXPECT_NE(std::string::npos, snmp.out.find("the activity log says:\n  Sending SNMP/IP packet.\n"))
      << snmp.out;
  EXPECT_NE(std::string::npos, traps.WaitFor("Vaultrix test alert (snmp) from vxalert").find(
                                   "Vaultrix test alert (snmp) from vxalert"));
  EXPECT_EQ(0, email.exit_code) << email.err;
  EXPECT_NE(std::string::npos, email.out.find("the activity log says:\n  Sending E-Mail.\n"))
      << email.out;
  // The e-mail test ran second on the same log. Seeing SNMP here would mean that lines of the
  // earlier alert were taken for its own.
  EXPECT_EQ(std::string::npos, email.out.find("SNMP")) << email.out;
  auto mails = smtp.WaitForMessages(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(std::string::npos, mails[0].find("Vaultrix test alert (email) from vxalert"));

  // Run by hand, the service is found by the lock it holds (once the one
  // the manager ran has let it go).
  int pid = 0;
  // Starting the program by hand while the managed one still holds the instance lock would make
  // the two compete for it.
  ASSERT_TRUE(vxtest::WaitUntil([&] { return !InstanceLock::Held(root_.dir() + "/run", &pid); }, 5000));
  plat::ChildProcess by_hand;
  plat::ChildOptions options = vxtest::AlertProgramOptions(root_.dir(), 300);
  options.output = "/dev/null";
  options.error_output = root_.dir() + "/by_hand.err";
  ASSERT_TRUE(by_hand.Start({alert, "DEBUG"}, options));
  // Its start-up line comes once the mail library is bound, just before the
  // worker starts.
  ASSERT_TRUE(vxtest::WaitUntil(
      [&] { return plat::TestRoot::Read(options.error_output).find("cycle") != std::string::npos; },
      10000));
  // The lock has to be held, and by the child just started, since its process id is what the tool
  // reports to the user.
  ASSERT_TRUE(InstanceLock::Held(root_.dir() + "/run", &pid));
  EXPECT_EQ(pid, by_hand.pid());
  Result again = Run({"test", "snmp"});
  // This alert is taken and logged like the others, but delivery fails for want of a modem. The
  // case checks that a logged failure turns into exit code 1 and a reason on standard error.
  Result numeric = Run({"test", "numpager"});
  by_hand.Stop(5000);
  EXPECT_EQ(1, numeric.exit_code) << numeric.out << numeric.err;
  EXPECT_NE(std::string::npos, numeric.out.find("the numeric pager gets the digits ")) << numeric.out;
  EXPECT_NE(std::string::npos, numeric.out.find("  No Modem has been assigned\n")) << numeric.out;
  EXPECT_NE(std::string::npos,
            numeric.err.find("vxalert: the numpager test failed: No Modem has been assigned"))
      << numeric.err;
  EXPECT_EQ(0, again.exit_code) << again.err;
  EXPECT_NE(std::string::npos, again.out.find("the alert service runs by hand (process "))
      << again.out;
  EXPECT_NE(std::string::npos, again.out.find("  Sending SNMP/IP packet.\n")) << again.out;
}

// The entries are recorded in this process and then read back by the program. The clock moves 61
// seconds between them, hence 00:01:01. Priority 7 is outside the known range: it prints as
// Unknown and adds to none of the three counters.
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
  // The stored text keeps its CR LF line ends. The single newline at the end is added by the tool,
  // because the text itself does not end in one.
  Result show = Run({"events", "2"});
  ASSERT_EQ(0, show.exit_code) << show.err;
  EXPECT_EQ(
      "***** Tamberly ALERT Event Log File *****\r\n\r\nApplication\t:OTHER\r\n"
      "Priority\t\t:Unknown\r\nAction\t\t:SNMP\r\n\r\nMessage\t\t:second alert\n",
      show.out);
  // Two entries were recorded, so slot 3 was not filled and must be refused and not shown as an
  // empty event.
  Result free_slot = Run({"events", "3"});
  EXPECT_NE(0, free_slot.exit_code);
  EXPECT_NE(std::string::npos, free_slot.err.find("not in use"));
}

TEST_F(VxalertTest, AttachmentCopiesKeepNoMoreThanTheirSourcesPermissions) {
  const std::string own = root_.Write("files/own.txt", "mine");
  const std::string shared = root_.Write("files/shared.txt", "ours");
  // The modes are set explicitly, so the umask the tests run under has no say in what the sources
  // allow.
  chmod(own.c_str(), 0600);
  chmod(shared.c_str(), 0664);
  Result r = Run({"send", "--app", "APP", "--message", "m", "--attach", own, "--attach", shared});
  ASSERT_EQ(0, r.exit_code) << r.err;
  std::string base;
  std::int32_t id = 0;
  Parse(r.out, &base, &id);
  const std::string dir = InHome("ev" + std::to_string(id));
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::perms(0600), fs::status(dir + "/own.txt").permissions() & fs::perms::mask);
  // 0664 & 0644 is 0644: the group loses its write permission in the copy and others keep read.
  EXPECT_EQ(fs::perms(0644), fs::status(dir + "/shared.txt").permissions() & fs::perms::mask);
}

// What is not a regular file is refused at once, before anything of the
// alert is written: a FIFO nobody writes to would otherwise hold the tool
// for ever with half an alert in Home.
TEST_F(VxalertTest, AttachmentsThatAreNotRegularFilesQueueNothing) {
  // The good file is named first, so a tool that copied attachments as it went along would already
  // have written it when it met the bad one.
  const std::string plain = root_.Write("files/plain.txt", "plain");
  const std::string fifo = root_.dir() + "/files/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string dir = root_.dir() + "/files";
  // This is a command prefix and not a setting. If the time runs out, timeout's own exit code is
  // returned, which is not the expected 1.
  env_ = "timeout 30 ";  // a hang fails the case instead of the whole run
  for (const std::string& bad : {fifo, dir, std::string("/dev/null")}) {
    SCOPED_TRACE(bad);
    Result r = Run({"send", "--app", "APP", "--message", "m", "--attach", plain, "--attach", bad});
    EXPECT_EQ(1, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("not a regular file: " + bad)) << r.err;
    std::vector<std::string> left;
    // Looks at everything in Home except LOG, so a leftover record or attachment directory fails
    // the case as well as a marker would.
    for (auto& e : std::filesystem::directory_iterator(home_)) {
      if (e.path().filename() != "LOG") left.push_back(e.path().filename());
    }
    // The text after << is evaluated only when the check fails, so left[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(left.empty()) << left[0];
  }
}

TEST_F(VxalertTest, EventsShowControlCharactersAsEscapes) {
  // The literal is split after \x1B because a C++ hex escape takes as many hex digits as follow,
  // and the C of CK is one.
  RecordEvent(context_, MakeRecord(1, 0x01, 1, "BA\x1B" "CK", "red \x1B[31m\r\nforged"));
  Result r = Run({"events"});
  ASSERT_EQ(0, r.exit_code) << r.err;
  // In the listing the line break is escaped too. Otherwise "forged" would begin a line of its own
  // and look like another entry.
  EXPECT_NE(std::string::npos, r.out.find("BA\\x1BCK red \\x1B[31m\\x0D\\x0Aforged\n")) << r.out;
  Result show = Run({"events", "1"});
  ASSERT_EQ(0, show.exit_code) << show.err;
  // The text file keeps its lines; nothing else reaches the terminal raw.
  EXPECT_NE(std::string::npos, show.out.find(":red \\x1B[31m\r\nforged")) << show.out;
  EXPECT_NE(std::string::npos, show.out.find("\r\nMessage\t\t:")) << show.out;
  // The escape character must be gone from the whole output, not just from the message checked
  // above.
  EXPECT_EQ(std::string::npos, show.out.find('\x1B'));
}

}  // namespace
}  // namespace alert
