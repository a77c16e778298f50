/*
 * Checks how an application's configuration reaches its file and comes back, through the tab
 * window and through CAppConfig directly. Each test gets its own root directory and store from the
 * fixture. The setters write the file at once, so a test changes a section and then reads the
 * result from the raw bytes or through the store.
 */
#include <gtest/gtest.h>

#include "al_tab_wnd.h"
#include "app_config.h"
#include "plat/test_root.h"
#include "qt_test_env.h"

namespace wardesk {
namespace {

class AppConfigTest : public ::testing::Test {
 protected:
  // Writing the placeholder makes the ALERT directory exist before a configuration is saved into
  // it.
  AppConfigTest() : store_(root_.platform(), "C:\\ALERT") { root_.Write("drive_c/ALERT/.keep", ""); }

  std::string File(const char* name) { return plat::TestRoot::Read(root_.dir() + "/drive_c/ALERT/" + name); }
  static BroadcastRecipient Recipient(const char* name) {
    BroadcastRecipient r;
    r.name.Set(name);
    return r;
  }

  // Must stay before store_, which is built from its platform: members are initialised in the
  // order of declaration.
  plat::TestRoot root_;
  alertcommon::ConfigStore store_;
};

TEST_F(AppConfigTest, DefaultMeansTheAlertFileAndOthersTheirOwn) {
  // Qt needs its application object before the first widget is made.
  wardesk_test::App();
  QWidget owner;
  CALTabWnd tabs(&owner, 100, 6, false, store_);
  EXPECT_EQ(tabs.config().name(), "ALERT");
  struct Case {
    const char* chosen;
    const char* file;
  };
  for (const Case& c : {Case{"NET", "NET.CFG"}, Case{"DEFAULT", "ALERT.CFG"}, Case{"PAGER", "PAGER.CFG"}}) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(tabs.SwitchApplication(c.chosen), 1);
    // The chosen name doubles as the recipient, so each file can be told from the others when it
    // is read back.
    tabs.config().SetBroadcastList(1, 1, {Recipient(c.chosen)});
    EXPECT_NE(File(c.file), "");
  }
  // PAGER was written last, so finding "NET" below shows that the list came from the file of NET.
  tabs.SwitchApplication("NET");
  int enable = 0;
  const std::vector<BroadcastRecipient>* list = nullptr;
  ASSERT_EQ(tabs.config().GetBroadcastList(&enable, &list), 1) << "switching back reads the file again";
  EXPECT_EQ((*list)[0].name.Get(), "NET");
  EXPECT_EQ(enable, 1);
}

TEST_F(AppConfigTest, FirstChangeOfAnApplicationWithoutFileWritesAnOtherwiseEmptyConfiguration) {
  CAppConfig config(store_, "NEW");
  // Load gives 1 even though NEW has no file yet.
  EXPECT_EQ(config.Load(), 1);
  config.SetBroadcastList(1, 1, {Recipient("\\\\SERVER1")});
  alertcommon::AppConfig written;
  ASSERT_EQ(store_.LoadAppConfig("NEW", &written), alertcommon::LoadResult::kOk);
  alertcommon::AppConfig expected = alertcommon::AppConfig::Empty();
  expected.flags.bytes[alertcommon::kSlotBroadcast] = 1;
  expected.broadcast = {Recipient("\\\\SERVER1")};
  expected.SyncCounts();
  // Comparing the whole encoded form also covers the fields this test never names.
  EXPECT_EQ(written.Encode(), expected.Encode()) << "scrambled empty password, all else zero";
}

TEST_F(AppConfigTest, ReadingTheMailSectionLeavesTheStoredPasswordAsItWas) {
  CAppConfig config(store_, "ALERT");
  config.Load();
  EmailSettings mail;
  EmailAttachments files;
  const std::vector<EmailRecipient>* list = nullptr;
  int enable = 0;
  config.GetEmailList(&enable, &list, &mail, &files);
  // Seven bytes: the six letters and the closing zero.
  std::memcpy(mail.password, "secret", 7);  // the page hands back plain text
  config.SetEmailList(0, 1, {}, mail, files);
  const std::string stored = File("ALERT.CFG");
  // Reads twice because a getter that decoded the stored copy in place would return something else
  // the second time.
  for (int i = 0; i < 2; ++i) {
    config.GetEmailList(&enable, &list, &mail, &files);
    EXPECT_STREQ(reinterpret_cast<const char*>(mail.password), "secret");
  }
  // Changing another section writes the file again; the password bytes must come out as before.
  config.SetBroadcastList(1, 1, {Recipient("\\\\SERVER1")});
  // The settings block ends the header, so header size less block size is its start; the rest
  // leads to the password inside it.
  const std::size_t at = alertcommon::AppConfig::kHeaderSize - alertcommon::MethodSettings::kSize + 464 +
                         EmailSettings::kPasswordOffset;
  EXPECT_EQ(File("ALERT.CFG").substr(at, 49), stored.substr(at, 49));
  EXPECT_EQ(config.data().settings.email.Password(), "secret");
}

}  // namespace
}  // namespace wardesk
