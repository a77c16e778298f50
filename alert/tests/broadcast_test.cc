#include "methods/broadcast_notify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "alert_fixture.h"
#include "common/config_store.h"
#include "fixtures/mail/alert_runner.h"
#include "fixtures/smb/popup_receiver.h"
#include "fixtures/smb/smbd_peer.h"
#include "methods/method_table.h"
#include "pause_throughout.h"
#include "plat/netmap.h"
#include "plat/sysinfo.h"

namespace alert {
namespace {

using alertcommon::BroadcastRecipient;

// Keeps every send as the messenger saw it.
class RecordingMessenger final : public plat::Messenger {
 public:
  struct Send {
    bool local = false;
    // An owned copy of the name, so it can be checked after the method has returned.
    std::u16string name;
    bool from_null = false;
    std::uint32_t length = 0;
    std::string bytes;  // the whole 512-byte buffer the caller handed over
  };

  // Records the call first and then picks its result, so the index is the number of sends minus
  // one. With three results the fourth call gets index 3 % 3 = 0, the first result again.
  plat::Status NetMessageBufferSend(const char16_t* server, const char16_t* msgname,
                                    const char16_t* from, const std::uint8_t* buf,
                                    std::uint32_t buflen) override {
    Send s;
    s.local = server == nullptr;
    s.name = msgname;
    s.from_null = from == nullptr;
    s.length = buflen;
    // Copies exactly `buflen` bytes, for instance 23 for an L of 11, and so the tests can examine
    // the end of what was handed over.
    s.bytes.assign(reinterpret_cast<const char*>(buf), buflen);
    sends.push_back(s);
    return results.empty() ? plat::kSuccess : results[(sends.size() - 1) % results.size()];
  }

  std::vector<Send> sends;
  std::vector<plat::Status> results;  // by send, repeating; empty: all delivered
};

BroadcastRecipient Recipient(const std::string& name) {
  BroadcastRecipient r;
  r.name.Set(name);
  return r;
}

// Offers a recording messenger for tests of the calls themselves, and a machine map for tests that
// send over a connection.
class BroadcastTest : public testing::AlertFixture {
 protected:
  void SaveRecipients(const std::string& application, const std::vector<std::string>& names) {
    // Enables the slot as well as listing names; a list alone sends nothing.
    alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotBroadcast);
    for (const std::string& n : names) config.broadcast.push_back(Recipient(n));
    ASSERT_EQ(context_.config.SaveAppConfig(application, config), plat::kSuccess);
  }

  // The messenger on `port`; the domain SALES (ALPHA and BETA) and SERVER1
  // of ADMIN, all on this machine.
  void MapMachines(std::uint16_t port) {
    plat::RegKey key;
    ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine,
                                                    plat::kMessengerKey, "", 0,
                                                    plat::KEY_ALL_ACCESS, &key),
              plat::kSuccess);
    // The port belongs to whichever peer the test has started, so that peer must be up before this
    // helper is called.
    key.SetDword("Port", port);
    plat::NetworkMap map(root_.platform().registry());
    const std::string provider(plat::kDefaultProvider);
    map.SetMachine({provider, "SALES", "ALPHA", "127.0.0.1"});
    map.SetMachine({provider, "SALES", "BETA", "127.0.0.1"});
    map.SetMachine({provider, "ADMIN", "SERVER1", "127.0.0.1"});
  }

  RecordingMessenger messenger_;
};

// The byte count is 2L + 1, at most 512: L = 11 gives 23 and L = 255 gives 511, while L = 256
// would give 513 and is cut to 512. The characters widened are limited separately, by the text's
// end, by 2L and by 255.
TEST(WidenMessageTest, LengthsAndLimits) {
  struct Case {
    std::string text;
    std::uint16_t length;       // L
    std::uint32_t buffer_bytes;  // handed to the messenger
    std::size_t units;          // characters widened before the NUL
  } cases[] = {
      {"0123456789", 11, 23, 10},
      {"", 0, 1, 0},
      {"hello world", 3, 7, 6},            // 2L units at most
      {std::string(302, 'x'), 303, 512, 255},  // first 255 characters, never more
      {std::string(255, 'y'), 256, 512, 255},
      {std::string(254, 'z'), 255, 511, 254},
  };
  for (const Case& c : cases) {
    AlertRecord r = testing::MakeRecord(1, kActionBroadcast, 0, "APP", c.text);
    // MakeRecord has set the length to the text's size plus one; the case's own L replaces it so
    // that the two can disagree.
    r.message_length = c.length;
    BroadcastBuffer b = WidenMessage(r.message.bytes, sizeof r.message.bytes, r.message_length);
    EXPECT_EQ(b.length, c.buffer_bytes) << c.length;
    // Counts the units up to the first NUL, with the buffer's size as a bound in case there is
    // none.
    std::size_t n = 0;
    while (n < kBroadcastMessageUnits && b.units[n] != 0) ++n;
    EXPECT_EQ(n, c.units) << c.length;
    EXPECT_EQ(b.units[kBroadcastMessageUnits - 1], 0) << "the buffer always ends in a NUL";
  }
  // Each byte becomes the unit of the same value.
  AlertRecord r = testing::MakeRecord(1, kActionBroadcast, 0, "APP", "caf\xe9");
  BroadcastBuffer b = WidenMessage(r.message.bytes, sizeof r.message.bytes, r.message_length);
  // The byte 0xE9 must be widened as unsigned; with sign extension the unit would be 0xFFE9.
  EXPECT_EQ(b.units[3], u'\u00e9');
}

// A leading backslash costs the name its first two characters, whatever the second one is. So \X
// and a single backslash both end up empty, and a domain name with its asterisk passes unchanged.
TEST(MessagingNameTest, ComputersLoseTheirBackslashes) {
  struct Case {
    const char* configured;
    std::u16string name;
  } cases[] = {
      {"\\\\SERVER1", u"SERVER1"},
      {"SALES*", u"SALES*"},
      {"\\X", u""},
      {"\\", u""},
      {"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(MessagingName(Recipient(c.configured)), c.name);
}

TEST_F(BroadcastTest, SendsToEveryRecipientInOrder) {
  SaveRecipients("BACKUP", {"SALES*", "\\\\SERVER1"});
  AlertRecord r = testing::MakeRecord(7, kActionBroadcast, 2, "BACKUP", "Disk full!");
  // Ten characters plus the NUL; the byte offsets checked below depend on it.
  ASSERT_EQ(r.message_length, 11);
  CBrdCastNotify method(context_, r, &messenger_);
  method.Run();

  EXPECT_EQ(Log(), "Sending Broadcast.\r\n");
  ASSERT_EQ(messenger_.sends.size(), 2u);
  EXPECT_EQ(messenger_.sends[0].name, u"SALES*");
  EXPECT_EQ(messenger_.sends[1].name, u"SERVER1");
  for (const auto& s : messenger_.sends) {
    EXPECT_TRUE(s.local);
    EXPECT_TRUE(s.from_null);
    EXPECT_EQ(s.length, 23u);  // L = 11: 2L + 1 bytes
    // Each unit is stored low byte first, so plain text shows a zero after every letter.
    EXPECT_EQ(s.bytes.substr(0, 6), std::string("D\0i\0s\0", 6));
    // The tenth character starts at byte 18. Its two bytes, the two of the NUL and the one extra
    // byte make up 18 + 5 = 23.
    EXPECT_EQ(s.bytes.substr(18, 5), std::string("!\0\0\0\0", 5));
  }
}

// A recipient the messenger cannot reach is named with its result; the
// next one is still tried.
TEST_F(BroadcastTest, UnreachedRecipientsAreLoggedAndTheOthersStillTried) {
  SaveRecipients("BACKUP", {"\\\\GONE", "SALES*", "NOBODY*"});
  // Matched to the recipients by position: GONE fails with 53, SALES* succeeds and NOBODY* fails
  // with 2273.
  messenger_.results = {plat::kErrBadNetPath, plat::kSuccess, plat::kErrNameNotFound};
  CBrdCastNotify method(context_, testing::MakeRecord(7, kActionBroadcast, 2, "BACKUP", "x"),
                        &messenger_);
  method.Run();
  EXPECT_EQ(messenger_.sends.size(), 3u);
  // The log shows the name as configured, backslashes included, not the shortened one given to the
  // messenger.
  EXPECT_EQ(Log(),
            "Sending Broadcast.\r\n"
            "Failed to Send Broadcast to \\\\GONE. (53)\r\n"
            "Failed to Send Broadcast to NOBODY*. (2273)\r\n");
}

TEST_F(BroadcastTest, NoConfigurationEnablingBroadcastSendsAndLogsNothing) {
  alertcommon::AppConfig disabled = alertcommon::AppConfig::Empty();
  disabled.broadcast.push_back(Recipient("\\\\SERVER1"));  // listed but not enabled
  ASSERT_EQ(context_.config.SaveAppConfig("BACKUP", disabled), plat::kSuccess);
  CBrdCastNotify method(context_, testing::MakeRecord(1, kActionBroadcast, 0, "BACKUP", "x"),
                        &messenger_);
  method.Run();
  EXPECT_TRUE(messenger_.sends.empty());
  // Even the opening "Sending Broadcast." must be absent when the method is not enabled.
  EXPECT_EQ(Log(), "");
}

TEST_F(BroadcastTest, FallsBackToTheDefaultConfiguration) {
  // Saved under ALERT, while the record below names OTHER, which has no configuration of its own.
  SaveRecipients("ALERT", {"\\\\OPS"});
  CBrdCastNotify method(context_, testing::MakeRecord(1, kActionBroadcast, 0, "OTHER", "x"),
                        &messenger_);
  method.Run();
  ASSERT_EQ(messenger_.sends.size(), 1u);
  EXPECT_EQ(messenger_.sends[0].name, u"OPS");
}

TEST_F(BroadcastTest, TheFactoryIsInTheTable) {
  // Entry 0 is the one for broadcasts. The factory's existence is asserted first because the next
  // line calls it.
  ASSERT_NE(MethodTable()[0].factory, nullptr);
  EXPECT_NE(MethodTable()[0].factory(context_, testing::MakeRecord(1, 1, 0, "A", "x")), nullptr);
}

// The real messenger, the receiver checking every byte of the framing: a
// domain of two machines and a computer, and an unreachable one skipped.
TEST_F(BroadcastTest, PopupsReachTheReceiver) {
  vxtest::PopupReceiver receiver;
  // An ASSERT that fails inside the helper ends only the helper; this wrapper ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(MapMachines(receiver.port()));
  SaveRecipients("BACKUP", {"NOBODY*", "SALES*", "\\\\SERVER1"});

  std::string text(300, 'm');
  AlertRecord r = testing::MakeRecord(9, kActionBroadcast, 0, "BACKUP", text);
  // No messenger is passed, so the method uses the real one.
  CBrdCastNotify method(context_, r);
  method.Run();

  // The streamed text is evaluated only when the check fails, so faults()[0] is not touched while
  // the list is empty.
  EXPECT_TRUE(receiver.faults().empty()) << receiver.faults()[0];
  auto got = receiver.popups();
  // Three names do not mean one pop-up apiece: NOBODY* yields none, SALES* yields two and the
  // computer one.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].to, "ALPHA");
  EXPECT_EQ(got[1].to, "BETA");
  EXPECT_EQ(got[2].to, "SERVER1");
  EXPECT_EQ(got[2].from, plat::ComputerName());
  EXPECT_EQ(got[2].text, std::string(255, 'm'));  // the first 255 characters
}

// Paused and continued throughout: each recipient gets its pop-up once.
TEST_F(BroadcastTest, PausedThroughoutEveryRecipientGetsOnePopup) {
  vxtest::PopupReceiver receiver;
  receiver.set_delay_ms(20);  // the sender spends its time waiting on the peer
  ASSERT_NO_FATAL_FAILURE(MapMachines(receiver.port()));
  SaveRecipients("BACKUP", {"SALES*", "SERVER1"});
  CBrdCastNotify method(context_, testing::MakeRecord(9, kActionBroadcast, 0, "BACKUP", "paused"));
  // The returned count has to exceed 10, so that a run which finished almost undisturbed does not
  // pass as a test of pausing.
  EXPECT_GT(testing::PauseThroughout([&] { method.Run(); }), 10);
  EXPECT_TRUE(receiver.faults().empty()) << receiver.faults()[0];
  std::vector<std::string> to;
  for (const auto& p : receiver.popups()) to.push_back(p.to);
  EXPECT_EQ(to, (std::vector<std::string>{"ALPHA", "BETA", "SERVER1"}));
  // One connection for each pop-up: none was dropped and opened again because of a pause.
  EXPECT_EQ(3, receiver.connections());
}

// A pause longer than the exchange's time-out, with the peer's answer
// arriving while the worker stands still: the worker goes on where it
// stopped and reads the answer instead of judging the wait lost.
TEST_F(BroadcastTest, PauseLongerThanTheTimeOutKeepsTheAnswerThatCameMeanwhile) {
  vxtest::PopupReceiver receiver;
  ASSERT_NO_FATAL_FAILURE(MapMachines(receiver.port()));
  SaveRecipients("BACKUP", {"SERVER1"});
  constexpr std::uint32_t kTimeOutMs = 2000;  // the messenger waits on the wall clock
  {
    plat::RegKey key;
    ASSERT_EQ(root_.platform().registry().OpenKey(plat::Hive::kLocalMachine, plat::kMessengerKey,
                                                  plat::KEY_ALL_ACCESS, &key),
              plat::kSuccess);
    key.SetDword("TimeoutMs", kTimeOutMs);
  }
  receiver.set_hold(true);  // the session request waits for its answer
  CBrdCastNotify method(context_, testing::MakeRecord(9, kActionBroadcast, 0, "BACKUP", "paused"));
  SuspendableThread worker;
  ASSERT_TRUE(worker.Start([&] { method.Run(); }));
  while (receiver.held() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  ASSERT_TRUE(worker.Suspend());
  receiver.set_hold(false);  // the answer comes while the worker stands still
  std::this_thread::sleep_for(std::chrono::milliseconds(kTimeOutMs + 1000));
  ASSERT_TRUE(worker.Resume());
  worker.Join();

  ASSERT_EQ(receiver.popups().size(), 1u);
  EXPECT_EQ(receiver.popups()[0].to, "SERVER1");
  EXPECT_EQ(Log().find("Failed to Send Broadcast"), std::string::npos) << Log();
}

// Through the real `alert` process: an alert with bit 0x01 reaches the
// domain SALES* (two machines) and \\SERVER1 as pop-ups at Samba's smbd,
// or at our receiver where smbd cannot be started.
TEST_F(BroadcastTest, AlertProcessDeliversPopups) {
  vxtest::SmbdPeer smbd;
  std::unique_ptr<vxtest::PopupReceiver> receiver;
  std::uint16_t port = 0;
  // Both peers are reached through the same port setting, so the rest of the setup does not depend
  // on which one is running.
  if (smbd.Start()) {
    port = smbd.port();
  } else {
    receiver = std::make_unique<vxtest::PopupReceiver>();
    port = receiver->port();
  }
  ASSERT_NO_FATAL_FAILURE(MapMachines(port));
  SaveRecipients("BACKUP", {"SALES*", "\\\\SERVER1"});
  WritePair("Q1", testing::EncodeRecord(testing::MakeRecord(31, kActionBroadcast, 2, "BACKUP",
                                                            "Tape drive offline")),
            1000);

  if (!vxtest::AlertRunner::Built()) GTEST_SKIP() << "the alert program is not built";
  vxtest::AlertRunner alert(root_.dir(), 50);
  ASSERT_TRUE(alert.Start());
  // The .ACF file goes when the alert has been dealt with, so the pop-ups have been attempted by
  // then.
  ASSERT_TRUE(vxtest::WaitUntil([&] { return !Exists("Q1.ACF"); }, 10000)) << Log();
  std::vector<std::pair<std::string, std::string>> got;  // destination, text
  if (receiver) {
    EXPECT_TRUE(receiver->faults().empty()) << receiver->faults()[0];
    for (const auto& p : receiver->popups()) got.push_back({p.called, p.text});
  } else {
    // Waits for the three messages, as smbd may hand them over some time after the alert has left
    // the queue.
    for (const auto& m : smbd.WaitForMessages(3)) got.push_back({m.to, m.text});
  }
  alert.Stop();
  // Nothing but the method's own line: a recipient that was not reached would have added another.
  EXPECT_EQ(Log(), "Sending Broadcast.\r\n");
  ASSERT_EQ(got.size(), 3u);
  std::vector<std::string> to;
  for (auto& [dest, text] : got) {
    // Letter case is evened out before comparing. The cast matters because toupper is undefined
    // for negative values other than EOF.
    for (char& c : dest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    to.push_back(dest);
    EXPECT_EQ(text, "Tape drive offline");
  }
  // Sorting leaves the order of arrival out of this check; only the set of destinations counts.
  std::sort(to.begin(), to.end());
  EXPECT_EQ(to, (std::vector<std::string>{"ALPHA", "BETA", "SERVER1"}));
}

}  // namespace
}  // namespace alert
