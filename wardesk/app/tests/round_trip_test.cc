// A configuration made in the manager's pages, as the tools print it and
// as the real alert service delivers with it.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "brdcast.h"
#include "fixtures/mail/alert_runner.h"
#include "fixtures/smb/smbd_peer.h"
#include "fixtures/ticket/peers.h"
#include "pager.h"
#include "plat/messenger.h"
#include "recipient_fixture.h"
#include "recipient_ids.h"
#include "snmp.h"

namespace wardesk {
namespace {

// Makes one shell word of `s`. Inside single quotes the shell leaves backslashes alone, so \\PC1
// arrives unchanged; a single quote has to close the quoting, be escaped and open it again, so
// it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Sets up one configuration by mouse and keyboard and gives access to the command line tools on
// the same root, so that what the pages stored can be read by other programs.
class RoundTripTest : public RecipientPageTest {
 protected:
  // A tool of the build on the test's root; its standard output.
  std::string Tool(const std::string& name, const std::vector<std::string>& args, int* code = nullptr) {
    std::string cmd = "VAULTRIX_ROOT=" + Quote(root_.dir()) + " " + Quote(std::string(VAULTRIX_BINARY_DIR) + "/bin/" + name);
    for (const std::string& a : args) cmd += " " + Quote(a);
    // Each call overwrites the same file, so it is read before the function returns.
    const std::string out = root_.dir() + "/tool.out";
    // Error output goes into the same file, so a failing tool's message shows up in the test's
    // failure text.
    cmd += " >" + Quote(out) + " 2>&1";
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, not an exit code. -1 stands for a command that did not
    // exit normally, such as one ended by a signal.
    if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return plat::TestRoot::Read(out);
  }
  void SetDword(std::string_view key, const char* value, std::uint32_t data) {
    plat::RegKey k;
    ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, key, "", 0, plat::KEY_ALL_ACCESS, &k),
              plat::kSuccess);
    ASSERT_EQ(k.SetDword(value, data), plat::kSuccess);
  }
  void DoubleClick(CIconListBox* list, int row) {
    // The position is worked out on each call, in viewport coordinates, so a second double click
    // aims at where its row stands after the first one was handled.
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }
  // Works the three pages: \\PC1 from the network, a numeric pager, an
  // SNMP manager over IP on this machine.
  void MakeConfiguration() {
    CMainFrame& frame = Start();
    ClickTool(frame, ID_WINDOW_CONFIG);
    ClickTab(frame, 1);
    auto& broadcast = dynamic_cast<CBrdCast&>(*frame.config_page(1));
    DoubleClick(broadcast.network_list(), 0);
    DoubleClick(broadcast.network_list(), 1);
    ClickTab(frame, 2);
    wardesk_test::WhenModal([](QWidget* modal) {
      auto* d = qobject_cast<fw::Dialog*>(modal);
      Type(d->DlgItem(IDC_PG_OWNER), "Ann");
      Type(d->DlgItem(IDC_PG_NUMBER), "555");
      Type(d->DlgItem(IDC_PG_ID), "77");
      Choose(d->DlgItem(IDC_PG_TYPE), "Numeric");
      // The port is not part of the copy made with the tool; the test looks for it with the modem
      // command instead.
      Choose(d->DlgItem(IDC_PG_PORT), "COM2");
      QTest::mouseClick(d->DlgItem(1), Qt::LeftButton);
    });
    frame.config_page(2)->OnCmdMsg(ID_PAGER_NEW);
    ClickTab(frame, 3);
    wardesk_test::WhenModal([](QWidget* modal) {
      auto* d = qobject_cast<fw::Dialog*>(modal);
      Type(d->DlgItem(IDC_SN_NAME), "LOCAL");
      QTest::mouseClick(d->DlgItem(IDC_SN_VIA_IP), Qt::LeftButton);
      const int boxes[] = {IDC_SN_IP1, IDC_SN_IP2, IDC_SN_IP3, IDC_SN_IP4};
      // The loopback address, so that the traps reach the peer the test starts on this machine.
      const int octets[] = {127, 0, 0, 1};
      for (int i = 0; i < 4; ++i) SetSpin(d->DlgItem(boxes[i]), octets[i]);
      QTest::mouseClick(d->DlgItem(1), Qt::LeftButton);
    });
    frame.config_page(3)->OnCmdMsg(ID_SNMP_NEW);
  }
};

TEST_F(RoundTripTest, ThePagesConfigurationIsTheOneTheToolPrintsAndTheServiceDelivers) {
  if (!std::filesystem::exists(std::string(VAULTRIX_BINARY_DIR) + "/bin/vxcfg") || !vxtest::AlertRunner::Built()) {
    GTEST_SKIP() << "vxcfg or alert is not built";
  }
  AddMachine("WORKGROUP", "PC1");
  {
    plat::NetworkMap map(root_.platform().registry());
    // AddMachine left the address empty; setting the same machine again gives it one, which leads
    // to this host.
    ASSERT_EQ(map.SetMachine({std::string(plat::kDefaultProvider), "WORKGROUP", "PC1", "127.0.0.1"}),
              plat::kSuccess);
  }
  MakeConfiguration();

  // The same configuration made with the tool prints the same.
  int code = 0;
  // `args` is a copy because the loop body inserts into it. Only the first list spells out its
  // type, from which the element type is deduced. Baud 300 and 7 data bits are given since the
  // pager dialog preselects them and MakeConfiguration leaves them alone.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"enable", "broadcast", "pager", "snmp"}, {"add", "broadcast", "\\\\PC1"},
        {"add", "pager", "--number", "555", "--id", "77", "--type", "numeric", "--owner", "Ann",
         "--baud", "300", "--data", "7"},
        {"add", "snmp", "LOCAL", "--ip", "127.0.0.1"}}) {
    // The option goes in front, so args[2] in the message below is the command word, enable or
    // add.
    args.insert(args.begin(), {"--app", "COPY"});
    Tool("vxcfg", args, &code);
    ASSERT_EQ(code, 0) << args[2];
  }
  const std::string made = Tool("vxcfg", {"show"}, &code);
  ASSERT_EQ(code, 0) << made;
  const std::string copy = Tool("vxcfg", {"--app", "COPY", "show"});
  // Alike but for the first line, the application's name and file.
  EXPECT_EQ(made.substr(made.find('\n')), copy.substr(copy.find('\n')));
  EXPECT_NE(made.find("PC1"), std::string::npos) << made;
  EXPECT_NE(Tool("vxcfg", {"modem"}).find("COM2"), std::string::npos);

  // And the service sends with it.
  vxtest::SmbdPeer smbd;
  // The comparison with the tool's copy is already done here, so a missing peer skips only the
  // delivery part.
  if (!smbd.Start()) GTEST_SKIP() << "smbd is not available";
  alert::testing::SnmpTrapPeer traps;
  if (!traps.ready()) GTEST_SKIP() << "snmptrapd is not available";
  // The peers bring their own port numbers; the registry values are written before the service
  // starts, to point it at them.
  SetDword(plat::kMessengerKey, "Port", smbd.port());
  SetDword("SOFTWARE\\Vaultrix\\Platform\\Snmp", "TrapPort", static_cast<std::uint32_t>(traps.port()));
  // The alert is sent while the service is not yet running, so it has to be picked up after Start.
  // The pager method is left out of --methods, although a pager is configured.
  const std::string sent = Tool("vxalert", {"send", "--app", "ALERT", "--priority", "2", "--methods",
                                            "broadcast,SNMP", "--message", "Made in the pages."},
                                &code);
  ASSERT_EQ(code, 0) << sent;
  vxtest::AlertRunner service(root_.dir(), 300);
  ASSERT_TRUE(service.Start());
  const auto popups = smbd.WaitForMessages(1, 20000);
  // An assertion, since popups[0] is read next; a wait that brings no message must stop the test
  // here.
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(QString::fromStdString(popups[0].to).toUpper(), "PC1") << "Samba gives the called name in lower case";
  EXPECT_NE(popups[0].text.find("Made in the pages."), std::string::npos) << popups[0].text;
  EXPECT_NE(traps.WaitFor("Made in the pages.", 20000).find("Made in the pages."), std::string::npos);
}

}  // namespace
}  // namespace wardesk
