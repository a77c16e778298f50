/*
 * Checks the bytes of the SNMP trap built for an alert, the managers and transports that receive
 * it, and the log lines written on the way. Some tests put a recording transport in place of the
 * sockets and inspect the calls it kept, some call the builder directly, and the rest send real
 * datagrams to the kernel, a loopback socket or snmptrapd. Managers reach the notifier through
 * saved application settings and the port through a registry value, so both have to be written
 * before the send that depends on them.
 */
#include "methods/trap_notify.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "alert_fixture.h"
#include "common/config_store.h"
#include "fixtures/ticket/peers.h"

namespace alert {
namespace {

using alertcommon::SnmpManager;

SnmpManager IpManager(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  SnmpManager m;
  m.ipv4[0] = a;
  m.ipv4[1] = b;
  m.ipv4[2] = c;
  m.ipv4[3] = d;
  m.transports = alertcommon::kSnmpOverIp;
  return m;
}

// Records what would have been sent.
class RecordingTransport final : public TrapTransport {
 public:
  // Entries stay in call order, so a test can tell by index which transport was used first.
  struct Sent {
    bool ipx;
    std::vector<std::uint8_t> address;  // network + node, or IPv4
    std::uint16_t port;
    std::vector<std::uint8_t> datagram;
  };
  bool SendIpx(const std::uint8_t network[4], const std::uint8_t node[6],
               const std::vector<std::uint8_t>& datagram) override {
    std::vector<std::uint8_t> address(network, network + 4);
    address.insert(address.end(), node, node + 6);
    // An IPX send carries no port parameter, so the socket constant is stored instead. The address
    // is 10 bytes here, against 4 for UDP.
    sent.push_back({true, address, kSnmpIpxSocket, datagram});
    return succeed;
  }
  bool SendUdp(const std::uint8_t ipv4[4], std::uint16_t port,
               const std::vector<std::uint8_t>& datagram) override {
    sent.push_back({false, std::vector<std::uint8_t>(ipv4, ipv4 + 4), port, datagram});
    return succeed;
  }
  std::vector<Sent> sent;
  // Returned by both send methods after the call has been recorded, so a transport set to fail
  // still shows how many sends were tried.
  bool succeed = true;
};

class TrapTest : public testing::AlertFixture {
 protected:
  // ASSERT macros return from the function they stand in, which must therefore be void. A failure
  // here ends this helper and marks the test failed, but the caller runs on.
  void SetTrapPort(std::uint32_t port) {
    plat::RegKey key;
    ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, kTrapPortKey, "",
                                                    0, plat::KEY_ALL_ACCESS, &key),
              plat::kSuccess);
    ASSERT_EQ(key.SetDword(kTrapPortValue, port), plat::kSuccess);
  }

  // Enables the SNMP slot together with the list and stores both under the application name, by
  // which CTrapNotify later looks them up.
  void SaveManagers(const std::string& application, const std::vector<SnmpManager>& managers) {
    alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotSnmp);
    config.snmp = managers;
    ASSERT_EQ(context_.config.SaveAppConfig(application, config), plat::kSuccess);
  }

  RecordingTransport transport_;
};

TEST_F(TrapTest, ExampleDatagramMatchesTheFixtureByteForByte) {
  std::vector<std::uint8_t> expected =
      testing::ReadHexFixture(testing::FixturePath("trap_9char_p2_i0.hex"));
  // 76 fixed bytes, the nine characters of "Tape full" and a closing NUL make 86.
  ASSERT_EQ(expected.size(), 86u);
  SendSnmpTrap(context_, IpManager(10, 1, 2, 3), "Tape full", 0, 2, transport_);
  ASSERT_EQ(transport_.sent.size(), 1u);
  const auto& sent = transport_.sent[0];
  EXPECT_FALSE(sent.ipx);
  EXPECT_EQ(sent.address, (std::vector<std::uint8_t>{10, 1, 2, 3}));
  // No port setting was written in this test, so the default applies.
  EXPECT_EQ(sent.port, 162);
  EXPECT_EQ(sent.datagram, expected);
  EXPECT_EQ(Log(), "Sending SNMP/IP packet.\r\n");
}

TEST_F(TrapTest, MessageBytesAndLengths) {
  struct Case {
    // The bytes carried are the smaller of length + 1 and 52. So 9 characters give 10 bytes with
    // the NUL and 51 give 52, while from 52 characters on the text fills the field and the NUL is
    // dropped.
    std::size_t length;  // characters of the message
    std::size_t n;       // bytes carried
    bool nul;
  } cases[] = {{0, 1, true},    {9, 10, true},   {50, 51, true},
               {51, 52, true},  {52, 52, false}, {60, 52, false},
               {302, 52, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string message;
    // Changing letters make a shifted or wrongly cut text differ from the expected prefix, which a
    // run of one letter would hide.
    for (std::size_t i = 0; i < c.length; ++i) message += static_cast<char>('A' + i % 26);
    auto d = BuildSnmpTrap(IpManager(127, 0, 0, 1), message, 1, 3);
    ASSERT_EQ(d.size(), kTrapFixedSize + c.n);
    // These nested length bytes each count what follows them up to the end: datagram size - index
    // - 1. With n = 10 the size is 86, giving 84, 71, 42 and 24. The largest outer length is 74 +
    // 52 = 126, which still fits the one-byte BER form that ends at 127; a longer message field
    // would shift every later offset.
    EXPECT_EQ(d[1], 74 + c.n);
    EXPECT_EQ(d[14], 61 + c.n);
    EXPECT_EQ(d[43], 32 + c.n);
    EXPECT_EQ(d[61], 14 + c.n);
    // 0x04 is the BER tag of an octet string; its length follows, and the text starts at offset
    // 76.
    EXPECT_EQ(d[74], 0x04);
    EXPECT_EQ(d[75], c.n);
    EXPECT_EQ(d[35], 0x01);
    EXPECT_EQ(d[36], 3);  // specific trap = priority
    std::size_t text = c.nul ? c.n - 1 : c.n;
    EXPECT_EQ(std::string(d.begin() + 76, d.begin() + 76 + text), message.substr(0, text));
    EXPECT_EQ(d.back() == 0, c.nul);
  }
}

TEST_F(TrapTest, UnterminatedMessageFieldStopsAtFiftyTwoBytes) {
  // One character longer than the longest case above. The result is 76 + 52 = 128 bytes, and the
  // last one is text, not a NUL.
  std::string field(303, 'x');  // a record whose message has no NUL at all
  auto d = BuildSnmpTrap(IpManager(127, 0, 0, 1), field, 0, 0);
  EXPECT_EQ(d.size(), 128u);
  EXPECT_EQ(d.back(), 'x');
}

TEST_F(TrapTest, TrapIndexSelectsTheObjectAndOutOfRangeFallsBackToZero) {
  // Indexes 0 to 5 are added to 877, and from 6 on the object falls back to 877. In base 128, 877
  // is 6 * 128 + 109, written 0x86 0x6D; index 5 gives 882, whose low byte is 0x72. The high byte
  // stays 0x86 for the whole range.
  struct Case {
    std::uint16_t index;
    std::uint8_t last;
  } cases[] = {{0, 0x6D}, {1, 0x6E}, {5, 0x72}, {6, 0x6D}, {19, 0x6D}, {0xFFFF, 0x6D}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto d = BuildSnmpTrap(IpManager(127, 0, 0, 1), "m", c.index, 2);
    EXPECT_EQ(d[22], kTamberlyEnterprise);
    EXPECT_EQ(d[23], 0x86);
    // The same object number stands at three places in the datagram, and they have to change
    // together.
    EXPECT_EQ(d[24], c.last);  // enterprise
    EXPECT_EQ(d[55], c.last);  // first binding's variable
    EXPECT_EQ(d[71], c.last);  // second binding's variable
    EXPECT_LT(d[24], 0x80);    // one byte: no continuation bit
  }
}

TEST_F(TrapTest, BothFlagsSendTheSameBytesTwice) {
  SnmpManager m = IpManager(127, 0, 0, 9);
  m.transports = alertcommon::kSnmpOverIp | alertcommon::kSnmpOverIpx;
  const std::uint8_t node[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  const std::uint8_t network[4] = {0x00, 0x00, 0xBE, 0xEF};
  std::memcpy(m.ipx_node, node, 6);
  std::memcpy(m.ipx_network, network, 4);
  SendSnmpTrap(context_, m, "Drive offline", 2, 1, transport_);
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_TRUE(transport_.sent[0].ipx);
  // Network number first, then node, although the manager's node was filled in first above.
  EXPECT_EQ(transport_.sent[0].address,
            (std::vector<std::uint8_t>{0x00, 0x00, 0xBE, 0xEF, 0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E}));
  EXPECT_FALSE(transport_.sent[1].ipx);
  EXPECT_EQ(transport_.sent[0].datagram, transport_.sent[1].datagram);
  // The agent address is the manager's IPv4 address in both.
  EXPECT_EQ(std::vector<std::uint8_t>(transport_.sent[0].datagram.begin() + 27,
                                      transport_.sent[0].datagram.begin() + 31),
            (std::vector<std::uint8_t>{127, 0, 0, 9}));
  EXPECT_EQ(Log(), "Sending SNMP/IPX packet.\r\nSending SNMP/IP packet.\r\n");
}

TEST_F(TrapTest, IpxOnlyCarriesNoAgentAddress) {
  // The IPv4 address is filled in on purpose: the zero agent address below must follow from the
  // missing IP flag, not from an empty field.
  SnmpManager m = IpManager(10, 9, 9, 9);
  m.transports = alertcommon::kSnmpOverIpx;
  SendSnmpTrap(context_, m, "x", 0, 0, transport_);
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(transport_.sent[0].datagram.begin() + 27,
                                      transport_.sent[0].datagram.begin() + 31),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST_F(TrapTest, NoFlagSendsAndLogsNothing) {
  SnmpManager m = IpManager(127, 0, 0, 1);
  // 0xFC leaves the two lowest bits clear, so neither transport is selected although the IPv4
  // address is usable.
  m.transports = 0xFC;  // other bits mean nothing
  SendSnmpTrap(context_, m, "quiet", 0, 2, transport_);
  EXPECT_TRUE(transport_.sent.empty());
  EXPECT_EQ(Log(), "");
}

TEST_F(TrapTest, FailedSendsAreLoggedAndTheNextManagerIsServed) {
  transport_.succeed = false;
  SaveManagers("BACKUP", {IpManager(127, 0, 0, 1), IpManager(127, 0, 0, 2)});
  AlertRecord record = testing::MakeRecord(7, kActionSnmpTrap, 2, "BACKUP", "lost");
  CTrapNotify(context_, record, transport_).Run();
  // Two sends show that the first failure did not end the loop over the managers.
  EXPECT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(Log(),
            "Sending SNMP/IP packet.\r\nFailed to Send SNMP/IP Packet.\r\n"
            "Sending SNMP/IP packet.\r\nFailed to Send SNMP/IP Packet.\r\n");
}

TEST_F(TrapTest, RunUsesTheApplicationsManagersElseTheDefault) {
  SaveManagers("ALERT", {IpManager(127, 0, 0, 3)});
  SaveManagers("BACKUP", {IpManager(127, 0, 0, 1), IpManager(127, 0, 0, 2)});
  // The record is a temporary that lives until the end of this statement, so Run() is chained here
  // instead of being called on a stored notifier.
  CTrapNotify(context_, testing::MakeRecord(1, kActionSnmpTrap, 2, "BACKUP", "a"), transport_)
      .Run();
  // "OTHER" has no saved settings, so this run takes the manager saved under "ALERT", the one
  // ending in 3.
  CTrapNotify(context_, testing::MakeRecord(2, kActionSnmpTrap, 2, "OTHER", "b"), transport_)
      .Run();
  ASSERT_EQ(transport_.sent.size(), 3u);
  EXPECT_EQ(transport_.sent[0].address[3], 1);
  EXPECT_EQ(transport_.sent[1].address[3], 2);
  EXPECT_EQ(transport_.sent[2].address[3], 3);
}

// With the real sockets: the kernel has no AF_IPX here (Linux dropped IPX),
// so that send fails the way the log tells; UDP goes to the port setting.
TEST_F(TrapTest, SocketsSendUdpToThePortSettingAndIpxFails) {
  int rx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at zero, so the kernel picks a free one; getsockname is needed to learn it
  // before it goes into the registry.
  ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len);
  SetTrapPort(ntohs(addr.sin_port));

  SnmpManager m = IpManager(127, 0, 0, 1);
  m.transports = alertcommon::kSnmpOverIp | alertcommon::kSnmpOverIpx;
  // Without a transport argument the call uses the real sockets.
  SendSnmpTrap(context_, m, "over the wire", 3, 2);

  pollfd p{rx, POLLIN, 0};
  // The bounded wait keeps a lost datagram from blocking recv for good.
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  std::uint8_t buf[512];
  ssize_t n = recv(rx, buf, sizeof buf, 0);
  close(rx);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + n), BuildSnmpTrap(m, "over the wire", 3, 2));

  // Probes for IPX after the UDP checks are done, so a kernel that offers it skips just the log
  // comparison.
  int ipx = socket(AF_IPX, SOCK_DGRAM, 0);
  if (ipx >= 0) {
    close(ipx);
    GTEST_SKIP() << "this kernel offers AF_IPX";
  }
  EXPECT_EQ(Log(),
            "Sending SNMP/IPX packet.\r\nFailed to Send SNMP/IPX Packet.\r\n"
            "Sending SNMP/IP packet.\r\n");
}

TEST_F(TrapTest, RefusedUdpSendIsLogged) {
  // A broadcast address without SO_BROADCAST is refused before anything
  // leaves the machine.
  SendSnmpTrap(context_, IpManager(255, 255, 255, 255), "nowhere", 0, 2);
  EXPECT_EQ(Log(), "Sending SNMP/IP packet.\r\nFailed to Send SNMP/IP Packet.\r\n");
}

TEST_F(TrapTest, SnmptrapdReceivesTheTrap) {
  testing::SnmpTrapPeer peer;
  if (!peer.ready()) GTEST_SKIP() << "snmptrapd is not available";
  SetTrapPort(peer.port());
  SaveManagers("BACKUP", {IpManager(127, 0, 0, 1)});
  CTrapNotify(context_, testing::MakeRecord(3, kActionSnmpTrap, 2, "BACKUP", "Tape full"))
      .Run();
  std::string log = peer.WaitFor("Tape full");
  EXPECT_NE(log.find(".1.3.6.1.4.1.47.877 Enterprise Specific Trap (2)"), std::string::npos)
      << log;
  // snmptrapd shows the trailing NUL as a dot, hence "Tape full." with a point the message lacks.
  EXPECT_NE(log.find(".1.3.6.1.4.1.47.877.2.0 = STRING: \"Tape full.\""), std::string::npos)
      << log;
  EXPECT_NE(log.find("127.0.0.1"), std::string::npos) << log;
}

// Port 162 is privileged; as root (here and in CI) the service's default
// port is used, else the port setting moves it.
bool CanBindTrapPort() {
  if (geteuid() != 0) return false;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kSnmpTrapPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // Closing the probe socket frees the port for snmptrapd, which binds it next.
  close(fd);
  return ok;
}

TEST_F(TrapTest, ThroughTheAlertServiceToSnmptrapd) {
  if (!testing::AlertProcess::Built()) GTEST_SKIP() << "alert and vxalert are not built";
  const bool default_port = CanBindTrapPort();
  testing::SnmpTrapPeer peer(default_port ? kSnmpTrapPort : 0);
  if (!peer.ready()) GTEST_SKIP() << "snmptrapd is not available";
  // The setting is written before the service starts, from the port the peer reports.
  if (!default_port) SetTrapPort(peer.port());
  SCOPED_TRACE("snmptrapd on port " + std::to_string(peer.port()));
  SaveManagers("BACKUP", {IpManager(127, 0, 0, 1)});

  testing::AlertProcess service(root_.dir(), 100);
  std::string out;
  ASSERT_EQ(service.Vxalert({"send", "--app", "BACKUP", "--methods", "snmp", "--priority", "2",
                             "--trap", "1", "--message", "Tape drive offline"},
                            &out),
            0)
      << out;
  std::string log = peer.WaitFor("Tape drive offline", 10000);
  // Trap index 1 moves the object from 877 to 878; the 2 in parentheses is the priority.
  EXPECT_NE(log.find(".1.3.6.1.4.1.47.878 Enterprise Specific Trap (2)"), std::string::npos)
      << log << service.Output();
  EXPECT_NE(log.find(".1.3.6.1.4.1.47.878.2.0 = STRING: \"Tape drive offline.\""),
            std::string::npos)
      << log;
  // The service is a separate process, so its log is polled rather than read once.
  EXPECT_TRUE(testing::WaitUntil([&] { return Log().find("Sending SNMP/IP packet.\r\n") != std::string::npos; }, 5000))
      << Log();
  EXPECT_EQ(Log().find("Failed"), std::string::npos) << Log();
}

}  // namespace
}  // namespace alert
