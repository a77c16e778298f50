// Runs the vxcfg program on a temporary root and reads back what it wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/config_store.h"
#include "common/settings.h"
#include "plat/test_root.h"

namespace {

using namespace alertcommon;

// The tool runs on root_ and store_ reads the same root, so the tests check what the program saved
// and not only what it printed.
class VxcfgTest : public ::testing::Test {
 protected:
  // An installation: Home and the CONTROL directory where the manager
  // finds the applications.
  VxcfgTest() {
    plat::CreateDirectories(root_.platform().Native("C:\\ALERT\\CONTROL"));
    Settings(root_.platform().registry()).WriteSettingString(kPathSubkey, nullptr, kControlValue, "C:\\ALERT\\CONTROL");
  }
  // The host path of the C:\ALERT\CONTROL directory made by the constructor; the two must name the
  // same place.
  std::string Control() const { return root_.dir() + "/drive_c/ALERT/CONTROL"; }

  // Runs the tool on this root with `args`, feeding `input`; returns its exit code.
  int Run(const std::string& args, std::string* out = nullptr, const std::string& input = "") {
    return root_.RunTool("vxcfg", args, out, input);
  }

  AppConfig Load(const std::string& app) {
    AppConfig c;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
    // failed load the caller goes on with whatever c holds.
    EXPECT_EQ(store_.LoadAppConfig(app, &c), LoadResult::kOk);
    return c;
  }

  // Declared ahead of store_, whose initializer uses it.
  plat::TestRoot root_;
  ConfigStore store_{root_.platform(), "C:\\ALERT"};
};

TEST_F(VxcfgTest, EveryRecipientKindRoundTrips) {
  // Each line is a separate run, so a later one has to keep what the earlier ones saved. The CC
  // address is added before the To address, so the order checked below is not simply the order of
  // entry.
  const char* commands[] = {
      "enable broadcast pager email snmp ticket",
      "add broadcast 'SALES*'",
      "add broadcast '\\\\SERVER1'",
      "add pager --number 5551234 --id 1234 --type alpha --site S1 --baud 2400 --data 7 --parity even "
      "--stop 2 --connect-delay 3 --message-delay 1 --owner Operator",
      "add email cc@example.com --cc",
      "add email to@example.com",
      "add snmp nms --ip 10.1.2.3 --ipx 00000001:0A0B0C0D0E0F",
      "add ticket '\\\\SRV\\LASER' --user printer --password-stdin",
      "add attachment 'C:\\LOGS\\A.TXT'",
      "set subject 'Backup alert'",
      "set receipt on",
      "set profile alerts",
      "set header 1 'First line'",
      "modem COM2",
  };
  for (const char* c : commands) {
    // The same input goes to every command, but only the ticket line asks for a password on stdin.
    // The mail password below differs, so a mix-up of the two would show.
    ASSERT_EQ(Run(std::string("--app BACKUP ") + c, nullptr, "queue-secret\n"), 0) << c;
  }
  ASSERT_EQ(Run("--app BACKUP set password", nullptr, "mail-secret\n"), 0);

  AppConfig c = Load("BACKUP");
  for (int slot : kListSlots) EXPECT_TRUE(c.flags.enabled(slot)) << slot;
  ASSERT_EQ(c.broadcast.size(), 2u);
  EXPECT_EQ(c.broadcast[1].name.Get(), "\\\\SERVER1");
  ASSERT_EQ(c.pagers.size(), 1u);
  const PagerRecipient& p = c.pagers[0];
  EXPECT_EQ(p.number.Get(), "5551234");
  EXPECT_EQ(p.type, kPagerAlpha);
  // The line settings are stored as list positions, not as values: 2400 baud is 2, 7 data bits are
  // 0, even parity is 1 and 2 stop bits are 1.
  EXPECT_EQ(p.baud_index, 2);
  EXPECT_EQ(p.data_bits_index, 0);
  EXPECT_EQ(p.parity_index, 1);
  EXPECT_EQ(p.stop_bits_index, 1);
  // Delays are stored as commas, one per unit: 3 gives three and 1 gives one.
  EXPECT_EQ(p.connect_delay.Get(), ",,,");
  EXPECT_EQ(p.message_delay.Get(), ",");
  ASSERT_EQ(c.email.size(), 2u);
  EXPECT_EQ(c.email[0].name.Get(), "to@example.com");  // "To" entries first
  EXPECT_EQ(c.email[1].recipient_class, kRecipientCc);
  ASSERT_EQ(c.snmp.size(), 1u);
  EXPECT_EQ(c.snmp[0].ipv4[0], 10);
  EXPECT_EQ(c.snmp[0].ipx_node[5], 0x0F);
  // Giving both --ip and --ipx sets both transport bits.
  EXPECT_EQ(c.snmp[0].transports, kSnmpOverIp | kSnmpOverIpx);
  ASSERT_EQ(c.print_queues.size(), 1u);
  EXPECT_EQ(c.print_queues[0].password.Get(), "queue-secret");
  EXPECT_EQ(c.settings.email.Password(), "mail-secret");
  EXPECT_EQ(c.settings.email.return_receipt, 1);
  EXPECT_EQ(c.settings.attachments.used(), 1);
  EXPECT_EQ(c.settings.ticket.header[0].Get(), "First line");
  std::string port;
  // The modem port is loaded without an application name, apart from BACKUP's configuration.
  ASSERT_TRUE(store_.LoadModemSetup(&port));
  EXPECT_EQ(port, "COM2");

  std::string shown;
  ASSERT_EQ(Run("--app BACKUP show", &shown), 0);
  for (const char* text : {"SALES*", "\\\\SERVER1", "5551234", "id 1234", "alpha", "CC  cc@example.com",
                           "To  to@example.com", "ip 10.1.2.3", "00000001:0A0B0C0D0E0F", "\\\\SRV\\LASER",
                           "Backup alert", "return receipt on", "C:\\LOGS\\A.TXT", "First line",
                           "Modem port: COM2"}) {
    EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
  }
  // Both passwords contain this word, so one search covers the two.
  EXPECT_EQ(shown.find("secret"), std::string::npos) << "a password was shown";

  // A broadcast entry is removed here by its number in the list, an email entry by its address.
  ASSERT_EQ(Run("--app BACKUP remove broadcast 1"), 0);
  ASSERT_EQ(Run("--app BACKUP remove email cc@example.com"), 0);
  ASSERT_EQ(Run("--app BACKUP disable snmp"), 0);
  c = Load("BACKUP");
  EXPECT_EQ(c.broadcast.size(), 1u);
  EXPECT_EQ(c.email.size(), 1u);
  EXPECT_FALSE(c.flags.enabled(kSlotSnmp));
  EXPECT_EQ(c.settings.email.Password(), "mail-secret");  // untouched by other edits
}

TEST_F(VxcfgTest, DefaultIsTheAlertFile) {
  ASSERT_EQ(Run("add broadcast '\\\\HOST'"), 0);
  EXPECT_EQ(Load("ALERT").broadcast.size(), 1u);
}

TEST_F(VxcfgTest, BadArgumentsFailClearlyAndWriteNothing) {
  // 2 is for a command line that is itself wrong; 1 is for a well-formed command that cannot be
  // carried out, such as removing entry 1 of an empty list.
  constexpr int kUsage = 2, kFailure = 1;
  const struct {
    std::string args;
    int code;
  } bad[] = {
      {"", kUsage},
      {"frobnicate", kUsage},
      {"--app TOOLONGNAME show", kUsage},
      {"--app ../x show", kUsage},
      {"enable fax", kUsage},
      {"add pager --number 1", kUsage},
      {"add pager --number 1 --id 2 --baud 14400", kUsage},
      {"add snmp nms --ip 300.1.1.1", kUsage},
      {"add snmp nms", kUsage},
      {"add broadcast " + std::string(60, 'x'), kUsage},
      {"remove broadcast 1", kFailure},
      {"set header 4 x", kUsage},
      {"set receipt maybe", kUsage},
      {"set password", kFailure},  // an empty line
  };
  for (const auto& c : bad) {
    std::string out;
    // The lone line end is what makes the password empty for "set password".
    EXPECT_EQ(Run(c.args, &out, "\n"), c.code) << c.args;
    // rfind with position 0 matches only at the start, so this demands that the output begins with
    // the program's name.
    EXPECT_EQ(out.rfind("vxcfg: ", 0), 0u) << c.args << ": " << out;
  }
  // The cases that name another application only show it, so a stray write by the others would
  // land in the default file.
  EXPECT_FALSE(plat::PathExists(store_.NativePath("ALERT.CFG")));
}

// Each command's own help; a profile the mail library does not know is
// kept but warned about.
TEST_F(VxcfgTest, SubcommandHelpAndTheProfileWarning) {
  for (const char* command : {"show", "enable", "add", "remove", "set", "modem"}) {
    std::string out;
    EXPECT_EQ(Run(std::string(command) + " --help", &out), 0);
    EXPECT_NE(out.find(std::string("usage: vxcfg ")), std::string::npos) << out;
    EXPECT_NE(out.find(command), std::string::npos) << out;
  }
  std::string out;
  EXPECT_EQ(Run("set profile NOSUCH", &out), 0);
  EXPECT_NE(out.find("warning: the mail library has no profile NOSUCH"), std::string::npos) << out;
  EXPECT_EQ(Load("ALERT").settings.email.profile.Get(), "NOSUCH");
}

// A change to an application registers it where the manager looks for
// applications: CONTROL\NAME.ALT, made once, readable by everyone.
TEST_F(VxcfgTest, AConfiguredApplicationIsRegisteredForTheManager) {
  // The cases share one root and build on each other, so files lists what has gathered so far.
  // Showing registers nothing, nor does a change to the default ALERT file; a name typed in lower
  // case is registered in capitals, and a second change to BACKUP adds no second file.
  struct Case {
    const char* args;
    std::vector<std::string> files;  // in CONTROL afterwards, sorted
  } cases[] = {
      {"show", {}},
      {"--app BACKUP show", {}},
      {"enable broadcast", {}},
      {"--app backup enable broadcast", {"BACKUP.ALT"}},
      {"--app BACKUP add broadcast '\\\\SERVER1'", {"BACKUP.ALT"}},
      {"--app Net enable email", {"BACKUP.ALT", "NET.ALT"}},
  };
  std::filesystem::create_directories(Control());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    ASSERT_EQ(Run(c.args, &out), 0) << out;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(Control())) files.push_back(e.path().filename());
    // The directory iterator promises no particular order.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
  }
  struct stat st {};
  ASSERT_EQ(stat((Control() + "/BACKUP.ALT").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_size, 0);

  // A name already there in another case is the same application.
  std::filesystem::rename(Control() + "/NET.ALT", Control() + "/net.alt");
  ASSERT_EQ(Run("--app NET enable snmp"), 0);
  // Had the lookup been case-sensitive, a new NET.ALT would now stand beside net.alt.
  EXPECT_FALSE(std::filesystem::exists(Control() + "/NET.ALT"));

  // Without the directory the change is written but the command fails,
  // saying why.
  std::filesystem::remove_all(Control());
  std::string out;
  EXPECT_NE(Run("--app OTHER enable broadcast", &out), 0);
  EXPECT_NE(out.find("not registered for the manager"), std::string::npos) << out;
  EXPECT_EQ(Load("OTHER").flags.enabled(kSlotBroadcast), true);
}

}  // namespace
