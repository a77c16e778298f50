/*
 * Tests sending popup messages over NetBIOS sessions and SMB. The first group compares the frames
 * built by smbmsg and the code page conversion with expected bytes, without a network. The
 * MessengerTest group sends through SmbMessenger to a receiver on the loopback address: a test
 * writes the port and time-out to the registry and the machines to the network map, calls Send,
 * then compares the result with what the receiver recorded. Later tests interrupt the sender with
 * signals or let the peer misbehave, and the last one uses Samba as the receiver.
 */
#include "plat/messenger.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "../../alert/tests/fixtures/smb/popup_receiver.h"
#include "../../alert/tests/fixtures/smb/smbd_peer.h"
#include "plat/netmap.h"
#include "plat/test_root.h"

namespace plat {
namespace {

// Writes the low byte first whatever the byte order of the host, and adds no terminator; callers
// that need one append two zero bytes.
std::string Utf16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The pointer refers to the string's own buffer, so the string must outlive the call that uses it.
const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The name is upper-cased, cut or padded with spaces to 15 bytes, and followed by the suffix. Each
// of the 16 bytes becomes two letters, one per half byte, counted from A: S is 0x53 and gives FD,
// a space is 0x20 and gives CA, suffix 0x03 gives AD. A length byte of 32 in front and a zero
// behind make 34 bytes.
TEST(MessengerWireTest, NetbiosNames) {
  struct Case {
    const char* name;
    std::uint8_t suffix;
    const char* encoded;  // the 32 letters
  } cases[] = {
      {"SERVER1", 0x03, "FDEFFCFGEFFCDBCACACACACACACACAAD"},
      {"server1", 0x03, "FDEFFCFGEFFCDBCACACACACACACACAAD"},
      {"", 0x00, "CACACACACACACACACACACACACACACAAA"},
      {"ABCDEFGHIJKLMNOPQ", 0x20, "EBECEDEEEFEGEHEIEJEKELEMENEOEPCA"},  // cut to 15
  };
  for (const Case& c : cases) {
    std::string e = smbmsg::EncodeName(c.name, c.suffix);
    ASSERT_EQ(e.size(), 34u) << c.name;
    EXPECT_EQ(e[0], 32);
    EXPECT_EQ(e.substr(1, 32), c.encoded) << c.name;
    EXPECT_EQ(e[33], 0);
    std::string name;
    std::uint8_t suffix = 0;
    ASSERT_TRUE(smbmsg::DecodeName(e, &name, &suffix));
    // Decoding returns the name as it was sent, upper-cased and cut, and not as the caller spelled
    // it.
    EXPECT_EQ(name, smbmsg::WireName(c.name));
    EXPECT_EQ(suffix, c.suffix);
  }
  std::string name;
  std::uint8_t suffix;
  EXPECT_FALSE(smbmsg::DecodeName("short", &name, &suffix));
  // This input has the right length and length byte, so it must be refused for its letters: only A
  // to P stand for a half byte.
  EXPECT_FALSE(smbmsg::DecodeName(std::string(1, 32) + std::string(32, 'z') + '\0', &name, &suffix));
}

TEST(MessengerWireTest, Frames) {
  std::string req = smbmsg::SessionRequest("SERVER1", "ALERTHOST");
  // A header of 4 bytes and two encoded names of 34 bytes make 72; the length field counts the 68
  // (0x44) after the header.
  ASSERT_EQ(req.size(), 72u);
  EXPECT_EQ(req.substr(0, 4), std::string("\x81\x00\x00\x44", 4));

  // 70000 is 0x11170, one bit more than the 16-bit length field holds. The extra bit goes into the
  // byte before it, and 0x1170 follows.
  std::string big(70000, 'x');
  std::string f = smbmsg::Frame(0, big);
  EXPECT_EQ(f.substr(0, 4), std::string("\x00\x01\x11\x70", 4));  // 17-bit length

  std::string neg = smbmsg::Negotiate();
  // A header of 32 bytes, a zero word count, a 2-byte byte count and 23 bytes of data; the count
  // 0x17 is that 23, low byte first.
  ASSERT_EQ(neg.size(), 32u + 1 + 2 + 23);
  EXPECT_EQ(neg.substr(0, 5), "\xFFSMB\x72");
  EXPECT_EQ(neg[32], 0);
  EXPECT_EQ(neg.substr(33, 2), std::string("\x17\x00", 2));

  std::string msg = smbmsg::SendMessage("alerthost", "server1", "hi");
  std::string bytes = msg.substr(35);
  // Each name has a 0x04 in front and a NUL behind, and the text has 0x01 and its 16-bit length in
  // front. That makes 11 + 9 + 3 + 2 = 25 bytes, the 0x19 checked below. The literal is split
  // after \x04 because the A of ALERTHOST would otherwise be read as another hex digit, and the
  // length is given because of the embedded NULs.
  EXPECT_EQ(bytes, std::string("\x04" "ALERTHOST\0" "\x04" "SERVER1\0" "\x01\x02\x00" "hi", 25));
  EXPECT_EQ(static_cast<std::uint8_t>(msg[4]), 0xD0);
  EXPECT_EQ(msg.substr(33, 2), std::string("\x19\x00", 2));

  // An oversized text is cut, so the 16-bit length always matches.
  std::string cut = smbmsg::SendMessage("A", "B", std::string(5000, 'y'));
  // Names of one letter take 3 bytes each, and the text's marker and length take 3 more, in all 9
  // between the first 35 bytes and the text.
  EXPECT_EQ(cut.size(), 35u + 2 + 2 + 2 + 1 + 2 + kMaxMessengerText);
}

TEST(MessengerWireTest, TextToOemCodePage) {
  // buflen counts bytes, not characters: 5 bytes of abcdef hold two whole UTF-16 units and give
  // ab, while 1 byte holds none and gives an empty text. Conversion ends at a NUL or at the end of
  // the buffer, whichever comes first.
  struct Case {
    std::u16string text;
    std::size_t buflen;  // 0: the whole text with its NUL
    std::string oem;
  } cases[] = {
      {u"hello world", 0, "hello world"},
      {u"caf\u00e9", 0, "caf\x82"},                 // CP850
      {u"a\u4e2db", 0, "a?b"},                      // not in the code page
      {std::u16string(u"abc\0def", 7), 14, "abc"},                     // stops at the NUL
      {u"abcdef", 5, "ab"},                         // odd length: the last byte ignored
      {u"abcdef", 0 + 1, ""},
  };
  for (const Case& c : cases) {
    std::string buf = Utf16(c.text);
    if (c.buflen == 0) buf += std::string(2, '\0');
    std::size_t len = c.buflen ? c.buflen : buf.size();
    EXPECT_EQ(Utf16ToOem(Bytes(buf), len, "CP850"), c.oem);
  }
  std::string buf = Utf16(std::u16string(3000, u'z'));
  EXPECT_EQ(Utf16ToOem(Bytes(buf), buf.size(), "CP850").size(), kMaxMessengerText);
  // There is no NUL at the end here, so the length alone must stop the conversion.
  std::string e = Utf16(u"caf\u00e9");
  EXPECT_EQ(Utf16ToOem(Bytes(e), e.size(), "no-such-charset"), "caf\x82");  // falls back
}

class MessengerTest : public ::testing::Test {
 protected:
  // Also sets a time-out of 3000 ms, so a test that wants another value has to write it after this
  // call. It may be called again to change the port, as the refusal test does for each receiver.
  void SetPort(std::uint32_t port) {
    RegKey key;
    ASSERT_EQ(root_.platform().registry().CreateKey(Hive::kLocalMachine, kMessengerKey, "",
                                                     REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                                     &key),
              kSuccess);
    key.SetDword("Port", port);
    key.SetDword("TimeoutMs", 3000);
  }
  void AddMachine(const char* domain, const char* name, const char* address) {
    NetworkMap map(root_.platform().registry());
    ASSERT_EQ(map.SetMachine({std::string(kDefaultProvider), domain, name, address}), kSuccess);
  }
  // Makes a new messenger for each call, so settings and map entries have to be written before
  // Send. The size passed includes the two bytes of the terminator.
  Status Send(const std::u16string& name, const std::u16string& text) {
    std::string buf = Utf16(text) + std::string(2, '\0');
    SmbMessenger messenger(root_.platform().registry());
    return messenger.NetMessageBufferSend(nullptr, name.c_str(), u"ALERTHOST", Bytes(buf),
                                          static_cast<std::uint32_t>(buf.size()));
  }

  TestRoot root_;
};

TEST_F(MessengerTest, OptionsFromSettings) {
  MessengerOptions d = MessengerOptions::FromRegistry(root_.platform().registry());
  EXPECT_EQ(d.port, 139u);
  EXPECT_EQ(d.timeout_ms, kDefaultMessengerTimeoutMs);
  EXPECT_EQ(d.oem_code_page, "CP850");
  // A port has 16 bits, so 65535 is the highest possible.
  SetPort(70000);  // out of range: the default stays
  EXPECT_EQ(MessengerOptions::FromRegistry(root_.platform().registry()).port, 139u);
  SetPort(1139);
  EXPECT_EQ(MessengerOptions::FromRegistry(root_.platform().registry()).port, 1139u);
}

TEST_F(MessengerTest, ComputerAndDomainThroughTheMap) {
  vxtest::PopupReceiver receiver;
  SetPort(receiver.port());
  AddMachine("SALES", "ALPHA", "127.0.0.1");
  AddMachine("SALES", "BETA", "127.0.0.1");
  AddMachine("ADMIN", "SERVER1", "127.0.0.1");

  // A trailing * addresses a domain: SALES* reaches ALPHA and BETA, in the order they were added,
  // but not SERVER1 in ADMIN. With the single send below that makes three popups.
  EXPECT_EQ(Send(u"SALES*", u"disk full"), kSuccess);
  EXPECT_EQ(Send(u"server1", u"caf\u00e9"), kSuccess);

  // The streamed part is evaluated only when the check fails, so faults()[0] is not touched while
  // the list is empty.
  EXPECT_TRUE(receiver.faults().empty()) << receiver.faults()[0];
  auto got = receiver.popups();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].called, "ALPHA");
  EXPECT_EQ(got[0].called_suffix, kNetbiosMessengerSuffix);
  EXPECT_EQ(got[0].calling, "ALERTHOST");
  EXPECT_EQ(got[0].from, "ALERTHOST");
  EXPECT_EQ(got[0].to, "ALPHA");
  EXPECT_EQ(got[0].text, "disk full");
  EXPECT_EQ(got[1].called, "BETA");
  EXPECT_EQ(got[2].to, "SERVER1");
  EXPECT_EQ(got[2].text, "caf\x82");
}

TEST_F(MessengerTest, NameNotInTheMapGoesToDns) {
  vxtest::PopupReceiver receiver;
  SetPort(receiver.port());
  EXPECT_EQ(Send(u"localhost", u"hello"), kSuccess);  // /etc/hosts, no network
  ASSERT_EQ(receiver.popups().size(), 1u);
  EXPECT_EQ(receiver.popups()[0].to, "LOCALHOST");
}

TEST_F(MessengerTest, FailuresGiveWin32Results) {
  SetPort(vxtest::FreeLoopbackPort());  // nobody listens there
  AddMachine("SALES", "ALPHA", "127.0.0.1");
  AddMachine("EMPTY", "GHOST", "host.invalid");
  EXPECT_EQ(Send(u"NOBODY*", u"x"), kErrNameNotFound);  // a domain the map does not list
  EXPECT_EQ(Send(u"ALPHA", u"x"), kErrBadNetPath);      // host unreachable
  EXPECT_EQ(Send(u"SALES*", u"x"), kErrBadNetPath);
  EXPECT_EQ(Send(u"GHOST", u"x"), kErrNameNotFound);    // address does not resolve

  // Calls the messenger directly to pass arguments that Send cannot. ALPHA is in the map but
  // unreachable, so a result other than kErrBadNetPath shows that the arguments were judged before
  // any connection was tried.
  SmbMessenger messenger(root_.platform().registry());
  std::string buf = Utf16(u"x");
  EXPECT_EQ(messenger.NetMessageBufferSend(u"OTHER", u"ALPHA", nullptr, Bytes(buf), 2),
            kErrNotSupported);
  EXPECT_EQ(messenger.NetMessageBufferSend(nullptr, u"", nullptr, Bytes(buf), 2),
            kErrInvalidParameter);
  EXPECT_EQ(messenger.NetMessageBufferSend(nullptr, u"ALPHA", nullptr, nullptr, 2),
            kErrInvalidParameter);
}

TEST_F(MessengerTest, PeerRefusals) {
  // A peer that answers with a refusal counts as a name not found, while one that drops the
  // connection counts as a network failure. In no case may the receiver have recorded a popup.
  struct Case {
    vxtest::PopupReceiver::Mode mode;
    Status expected;
  } cases[] = {
      {vxtest::PopupReceiver::Mode::kNegativeSession, kErrNameNotFound},
      {vxtest::PopupReceiver::Mode::kRefuseMessage, kErrNameNotFound},
      {vxtest::PopupReceiver::Mode::kHangUp, kErrBadNetPath},
  };
  AddMachine("SALES", "ALPHA", "127.0.0.1");
  for (const Case& c : cases) {
    vxtest::PopupReceiver receiver(c.mode);
    SetPort(receiver.port());
    EXPECT_EQ(Send(u"ALPHA", u"x"), c.expected);
    EXPECT_TRUE(receiver.popups().empty());
  }
}

// A peer that answers nothing but keep-alives cannot hold the sender past
// its time-out.
TEST_F(MessengerTest, KeepAlivesDoNotHoldTheSenderPastItsTimeOut) {
  vxtest::PopupReceiver receiver(vxtest::PopupReceiver::Mode::kKeepAlive);
  SetPort(receiver.port());
  RegKey key;
  ASSERT_EQ(kSuccess, root_.platform().registry().OpenKey(Hive::kLocalMachine, kMessengerKey,
                                                          KEY_ALL_ACCESS, &key));
  // Replaces the 3000 ms written by SetPort. If each keep-alive restarted the time-out, the send
  // would go on as long as they came; the bound of 1500 ms leaves room for a slow machine.
  key.SetDword("TimeoutMs", 300);
  AddMachine("SALES", "ALPHA", "127.0.0.1");
  const std::uint64_t start = Clock::Default().MonotonicMs();
  EXPECT_EQ(Send(u"ALPHA", u"x"), kErrBadNetPath);
  EXPECT_LT(Clock::Default().MonotonicMs() - start, 1500u);
}

// Does nothing, but has to be installed: by default SIGUSR2 would end the process, and an ignored
// signal would not interrupt a wait.
extern "C" void OnTestSignal(int) {}

// Signals that interrupt every wait of a send (as the suspend signal of a
// paused worker does) neither end it nor repeat it.
TEST_F(MessengerTest, InterruptedWaitsGoOnWhereTheyStopped) {
  vxtest::PopupReceiver receiver;
  receiver.set_delay_ms(40);
  SetPort(receiver.port());
  AddMachine("SALES", "ALPHA", "127.0.0.1");
  struct sigaction handler = {}, old = {};
  handler.sa_handler = OnTestSignal;  // no SA_RESTART: every wait sees EINTR
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(0, sigaction(SIGUSR2, &handler, &old));
  std::atomic<bool> done{false};
  Status result = kErrGenFailure;
  // The answer to the session request is held until more than 50 signals
  // have come while the sender waits for it, however slowly this runs.
  receiver.set_hold(true);
  std::thread sender([&] {
    // The result is stored before done is set, and the main thread reads it only after join, so it
    // needs no atomic of its own.
    result = Send(u"ALPHA", u"interrupted");
    done = true;
  });
  int held_signals = 0;
  while (!done) {
    // Read before the signal is sent, so only signals sent while the receiver was already holding
    // its answer are counted. The 51st lets the answer go.
    const bool held = receiver.held() == 1;
    pthread_kill(sender.native_handle(), SIGUSR2);
    if (held && ++held_signals > 50) receiver.set_hold(false);
    Clock::Default().Sleep(1);
  }
  sender.join();
  // The old action comes back only after the join. Earlier, a signal still pending for the sender
  // could meet the default action and end the process.
  sigaction(SIGUSR2, &old, nullptr);
  EXPECT_EQ(kSuccess, result);
  EXPECT_GT(held_signals, 50);
  ASSERT_EQ(1u, receiver.popups().size());
  EXPECT_EQ("interrupted", receiver.popups()[0].text);
  // A send that started over after an interruption would show up as a second connection or a
  // second popup.
  EXPECT_EQ(1, receiver.connections());
}

// A connect that waits (the peer's listen queue is full, so its first SYN
// is dropped) and is interrupted all along still completes.
TEST_F(MessengerTest, InterruptedConnectGoesOn) {
  vxtest::PopupReceiver receiver(vxtest::PopupReceiver::Mode::kAccept, 0);
  receiver.set_accepting(false);
  SetPort(receiver.port());
  AddMachine("SALES", "ALPHA", "127.0.0.1");
  int filler = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(receiver.port());
  ASSERT_EQ(0, connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a));  // fills the queue
  struct sigaction handler = {}, old = {};
  handler.sa_handler = OnTestSignal;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(0, sigaction(SIGUSR2, &handler, &old));
  std::atomic<bool> done{false};
  Status result = kErrGenFailure;
  std::thread sender([&] {
    result = Send(u"ALPHA", u"late");
    done = true;
  });
  const std::uint64_t start = Clock::Default().MonotonicMs();
  while (!done) {
    pthread_kill(sender.native_handle(), SIGUSR2);
    // The sender is kept waiting for 300 ms before the queue is opened, and setting filler to -1
    // makes this happen once. The time-out from SetPort must also cover the time until the
    // sender's SYN is sent again.
    if (Clock::Default().MonotonicMs() - start > 300 && filler >= 0) {
      close(filler);  // room in the queue: the sender's next SYN gets in
      filler = -1;
      receiver.set_accepting(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sender.join();
  sigaction(SIGUSR2, &old, nullptr);
  EXPECT_EQ(kSuccess, result);
  ASSERT_EQ(1u, receiver.popups().size());
  EXPECT_EQ("late", receiver.popups()[0].text);
}

// The same sender against Samba's own receiver.
TEST_F(MessengerTest, SambaReceivesThePopups) {
  vxtest::SmbdPeer smbd;
  if (!smbd.Start()) GTEST_SKIP() << "smbd cannot be started here";
  SetPort(smbd.port());
  AddMachine("SALES", "ALPHA", "127.0.0.1");
  AddMachine("SALES", "BETA", "127.0.0.1");
  EXPECT_EQ(Send(u"SALES*", u"Tape drive offline"), kSuccess);
  // The count covers all messages since the start, so the next wait asks for 3 and not for 1.
  auto got = smbd.WaitForMessages(2);
  ASSERT_EQ(got.size(), 2u);
  // Samba reads the text in its default DOS code page, CP850.
  EXPECT_EQ(Send(u"ALPHA", u"Caf\u00e9 \u00c5ngstr\u00f6m"), kSuccess);
  got = smbd.WaitForMessages(3);
  ASSERT_EQ(got.size(), 3u);
  // UTF-8 on the Samba side; the message command runs detached, so the
  // order in the file is not guaranteed.
  std::size_t accented = 0;
  // Adds 1 for each message with this text, so the total also reveals a duplicate.
  for (const auto& m : got) accented += m.text == "Caf\xc3\xa9 \xc3\x85ngstr\xc3\xb6m";
  EXPECT_EQ(accented, 1u);
  got.erase(std::remove_if(got.begin(), got.end(),
                           [](const auto& m) { return m.text != "Tape drive offline"; }),
            got.end());
  ASSERT_EQ(got.size(), 2u);
  // The two popups may have been written in either order, so the recipients are sorted before the
  // comparison.
  std::vector<std::string> to = {got[0].to, got[1].to};
  std::sort(to.begin(), to.end());
  EXPECT_EQ(to, (std::vector<std::string>{"alpha", "beta"}));
}

}  // namespace
}  // namespace plat
