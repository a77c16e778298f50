// Through the real `alert` process: a recipient a method cannot reach is
// named in the activity log after the method's own message, never passed
// over as if it had been delivered.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alert_fixture.h"
#include "fixtures/mail/alert_runner.h"
#include "fixtures/mail/smtp_peer.h"
#include "fixtures/smb/smbd_peer.h"
#include "mail_settings.h"
#include "plat/messenger.h"
#include "plat/netmap.h"

namespace alert {
namespace {

// Saves configurations with one method enabled, each under an application name of its own, so that
// a record's application decides which failure it meets.
class DeliveryFailureTest : public testing::AlertFixture {
 protected:
  void SaveBroadcast(const std::string& app, const std::string& name) {
    alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotBroadcast);
    alertcommon::BroadcastRecipient r;
    r.name.Set(name);
    config.broadcast.push_back(r);
    ASSERT_EQ(context_.config.SaveAppConfig(app, config), plat::kSuccess);
  }
  void SaveEmail(const std::string& app, const std::vector<std::string>& to) {
    alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotEmail);
    for (const std::string& name : to) {
      alertcommon::EmailRecipient r;
      r.name.Set(name);
      r.recipient_class = alertcommon::kRecipientTo;
      config.email.push_back(r);
    }
    // Must equal the name of the mail profile that the test saves, or the method would have no
    // server to send to.
    config.settings.email.profile.Set("OPS");
    ASSERT_EQ(context_.config.SaveAppConfig(app, config), plat::kSuccess);
  }
};

TEST_F(DeliveryFailureTest, EachUnreachedRecipientIsLoggedAfterTheMethodsMessage) {
  if (!vxtest::AlertRunner::Built()) GTEST_SKIP() << "the alert program is not built";
  vxtest::SmtpPeer smtp(root_.dir());
  // The server itself is reachable; it is this one address that it turns down.
  smtp.Refuse("refused@example.com");
  ASSERT_TRUE(smtp.Start());
  vxmapi::MailProfile profile;  // no login: the server is only reached to send
  profile.name = "OPS";
  profile.smtp_url = smtp.url();
  profile.sender = "alert@example.com";
  // Written below the same root that the alert program is later started on, which is how that
  // process finds it.
  ASSERT_EQ(vxmapi::MailSettings(plat::Root::At(root_.dir())).SaveProfile(profile), plat::kSuccess);

  // Pop-ups go to a loopback port nothing listens on.
  plat::RegKey key;
  ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, plat::kMessengerKey,
                                                  "", 0, plat::KEY_ALL_ACCESS, &key),
            plat::kSuccess);
  // With no listener the connection fails, which the log must report as 53.
  key.SetDword("Port", vxtest::FreeLoopbackPort());
  plat::NetworkMap map(root_.platform().registry());
  const std::string provider(plat::kDefaultProvider);
  ASSERT_EQ(map.SetMachine({provider, "ADMIN", "CLOSED", "127.0.0.1"}), plat::kSuccess);
  // Names under .invalid never resolve, so this machine is in the map but has no usable address.
  // The result is 2273, not the 53 of a closed port.
  ASSERT_EQ(map.SetMachine({provider, "ADMIN", "NOWHERE", "no-such-host.invalid"}), plat::kSuccess);

  struct Case {
    const char* app;
    std::uint16_t action;
    std::function<void()> configure;
    std::string log;
  } cases[] = {
      {"SMTPREF", kActionEmail, [&] { SaveEmail("SMTPREF", {"refused@example.com"}); },
       "Sending E-Mail.\r\nFailed to Send E-Mail to refused@example.com. (14)\r\n"},
      {"POPREF", kActionBroadcast, [&] { SaveBroadcast("POPREF", "\\\\CLOSED"); },
       "Sending Broadcast.\r\nFailed to Send Broadcast to \\\\CLOSED. (53)\r\n"},
      {"NONAME", kActionBroadcast, [&] { SaveBroadcast("NONAME", "\\\\NOWHERE"); },
       "Sending Broadcast.\r\nFailed to Send Broadcast to \\\\NOWHERE. (2273)\r\n"},
  };
  std::string expected;
  int n = 0;
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(c.configure());
    ++n;
    // The files are F1, F2 and F3 with times 1000, 2000 and 3000. The worker takes the oldest
    // first, so the log lines come in the order of the cases.
    WritePair("F" + std::to_string(n),
              testing::EncodeRecord(testing::MakeRecord(40 + n, c.action, 2, c.app, "Disk full")),
              1000 * n);
    expected += c.log;
  }

  vxtest::AlertRunner alert(root_.dir(), 50);
  ASSERT_TRUE(alert.Start());
  // Waiting for the last pair is enough, since the older two are processed before it.
  ASSERT_TRUE(vxtest::WaitUntil([&] { return !Exists("F" + std::to_string(n) + ".ACF"); }, 20000))
      << Log();
  alert.Stop();
  // Comparing the whole log also shows that one failure does not keep the next alert from being
  // tried.
  EXPECT_EQ(Log(), expected);
  // The refused address was the only recipient, so the server must not have received a message.
  EXPECT_TRUE(smtp.Messages().empty());
}

}  // namespace
}  // namespace alert
