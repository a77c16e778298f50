/*
 * Checks the e-mail method at three depths. EmailTest binds a table of fake Simple MAPI functions
 * that answer from a FakeMapi script and copy what they are given, so a test sets the script,
 * saves an application's configuration, runs the method and compares the copies and the service
 * log. MapiBindingTest loads real library files named in the registry map and checks the result
 * codes. EmailDeliveryTest sends through the real library to an SMTP peer, first in this process
 * and finally through the alert program. The binding, the fake pointer and the environment
 * variable are process-wide, so each fixture undoes what it set.
 */
#include "methods/email_notify.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "alert_fixture.h"
#include "common/config_store.h"
#include "fixtures/mail/alert_runner.h"
#include "fixtures/mail/smtp_peer.h"
#include "mapi_binding.h"
#include "pause_throughout.h"
#include "methods/method_table.h"
#include "mail_settings.h"

namespace alert {
namespace {

using alertcommon::EmailRecipient;

// A scripted Simple MAPI that keeps what the method handed it.
struct FakeMapi {
  // Strings rather than the MAPI structures, because the checks run after the method has returned
  // and its pointers may no longer be good.
  struct Recip {
    MAPI_ULONG klass;
    std::string name;  // "" for a null name
  };
  struct File {
    MAPI_ULONG flags, position;
    std::string path;
    bool no_name;
    std::string name;     // the file name given, "" for none
    std::string content;  // what the path held while the mail was sent
  };
  // With these defaults the shared session is refused and the profile logon works, so an unchanged
  // script takes the method through two logons.
  MAPI_ULONG shared_result = MAPI_E_LOGIN_FAILURE;
  MAPI_ULONG profile_result = SUCCESS_SUCCESS;
  MAPI_ULONG send_result = SUCCESS_SUCCESS;
  std::vector<std::pair<std::string, std::string>> logons;  // profile, password
  // Compared with the whole name, case included; a match gives MAPI_E_UNKNOWN_RECIPIENT.
  std::vector<std::string> unknown;                          // names that do not resolve
  // resolved counts the descriptors FakeResolve allocated and freed the calls to FakeFree, so
  // equal numbers mean that the method gave them back.
  int resolved = 0, freed = 0, logoffs = 0, sends = 0;
  std::string subject, note, date, originator;
  // 99 is no MAPI recipient class, so a test can tell a class that was handed over from one that
  // was never set; MAPI_ORIG itself is 0.
  MAPI_ULONG flags = 0, originator_class = 99;
  std::vector<Recip> recips;
  std::vector<File> files;
};
// The MAPI signatures have no room for a context argument, so the fake functions reach the script
// through this pointer. It is null outside an EmailTest.
FakeMapi* fake = nullptr;

MAPI_ULONG FakeLogon(MAPI_UIPARAM, char* profile, char* password, MAPI_FLAGS, MAPI_ULONG,
                     MAPI_LHANDLE* session) {
  // Null pointers are kept as "(null)", which tells a missing profile from an empty one.
  fake->logons.push_back({profile ? profile : "(null)", password ? password : "(null)"});
  // A null profile is the attempt to join a shared session, any other a logon of its own. Each has
  // its own scripted result, and only success hands out session 77, the number the other functions
  // insist on.
  MAPI_ULONG rc = profile == nullptr ? fake->shared_result : fake->profile_result;
  *session = rc == SUCCESS_SUCCESS ? 77 : 0;
  return rc;
}
MAPI_ULONG FakeLogoff(MAPI_LHANDLE session, MAPI_UIPARAM, MAPI_FLAGS, MAPI_ULONG) {
  EXPECT_EQ(session, 77u);
  ++fake->logoffs;
  return SUCCESS_SUCCESS;
}
MAPI_ULONG FakeResolve(MAPI_LHANDLE session, MAPI_UIPARAM, char* name, MAPI_FLAGS, MAPI_ULONG,
                       MapiRecipDesc** out) {
  EXPECT_EQ(session, 77u);
  for (const std::string& u : fake->unknown) {
    // Leaves before anything is counted or allocated, so an unknown name owes no call to FakeFree.
    if (u == name) return MAPI_E_UNKNOWN_RECIPIENT;
  }
  // The descriptor handed out below is all zeros, so names and classes seen later in FakeSend were
  // filled in by the method and not by this function.
  ++fake->resolved;
  *out = static_cast<MapiRecipDesc*>(calloc(1, sizeof(MapiRecipDesc)));
  return SUCCESS_SUCCESS;
}
MAPI_ULONG FakeFree(void* p) {
  ++fake->freed;
  free(p);
  return SUCCESS_SUCCESS;
}
// Copies the whole message before it returns the scripted result, so a failed send can be
// inspected like a good one. Recipients and files are appended, not replaced, which matters to a
// test that runs the method twice.
MAPI_ULONG FakeSend(MAPI_LHANDLE session, MAPI_UIPARAM, MapiMessage* m, MAPI_FLAGS, MAPI_ULONG) {
  EXPECT_EQ(session, 77u);
  ++fake->sends;
  fake->subject = m->lpszSubject;
  fake->note = m->lpszNoteText;
  fake->date = m->lpszDateReceived;
  fake->flags = m->flFlags;
  EXPECT_EQ(m->lpszMessageType, nullptr);
  EXPECT_EQ(m->lpszConversationID, nullptr);
  // Read without a null check: a message without an originator would crash the test here.
  fake->originator = m->lpOriginator->lpszName;
  fake->originator_class = m->lpOriginator->ulRecipClass;
  EXPECT_EQ(m->lpOriginator->lpszAddress, nullptr);
  // An unresolved recipient still takes a place in the array, with a null name that is stored as
  // "".
  for (MAPI_ULONG i = 0; i < m->nRecipCount; ++i) {
    const MapiRecipDesc& r = m->lpRecips[i];
    fake->recips.push_back({r.ulRecipClass, r.lpszName ? r.lpszName : ""});
  }
  // The files are read now, while the mail is being sent, because a path may name an open
  // descriptor of the method and lead nowhere once it has finished.
  for (MAPI_ULONG i = 0; i < m->nFileCount; ++i) {
    const MapiFileDesc& f = m->lpFiles[i];
    fake->files.push_back({f.flFlags, f.nPosition, f.lpszPathName, f.lpszFileName == nullptr,
                           f.lpszFileName ? f.lpszFileName : "",
                           plat::TestRoot::Read(f.lpszPathName)});
  }
  return fake->send_result;
}

// Class 1 is a To recipient and class 2 a CC one, as in Simple MAPI.
EmailRecipient Recipient(const std::string& name, std::int32_t klass) {
  EmailRecipient r;
  r.name.Set(name);
  r.recipient_class = klass;
  return r;
}

class EmailTest : public testing::AlertFixture {
 protected:
  EmailTest() {
    fake = &fake_;
    // Static because only its address is handed over, and it must outlive the fixture's
    // constructor. The functions are matched by position: logon, logoff, send, resolve, free.
    static const SimpleMapi api{FakeLogon, FakeLogoff, FakeSend, FakeResolve, FakeFree};
    SetSimpleMapiForTesting(&api);
  }
  // The binding goes first, so that no fake function stays reachable once the pointer is null.
  ~EmailTest() override {
    SetSimpleMapiForTesting(nullptr);
    fake = nullptr;
  }

  // A complete, enabled mail setup with the profile OPS; the tests change single fields of it
  // before saving.
  alertcommon::AppConfig Config(const std::vector<EmailRecipient>& recipients) {
    alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotEmail);
    config.email = recipients;
    config.settings.email.profile.Set("OPS");
    config.settings.email.SetPassword("Secret-77");
    config.settings.email.subject.Set("Vaultrix alert");
    return config;
  }
  // A failed assertion leaves only this helper; the calling test carries on.
  void Save(const std::string& app, const alertcommon::AppConfig& config) {
    ASSERT_EQ(context_.config.SaveAppConfig(app, config), plat::kSuccess);
  }
  // The id also picks the directory whose files are attached, "ev42" for 42. No test writes files
  // for the default 5, so such mails carry none from there.
  void Run(const std::string& app, const std::string& message, std::int32_t id = 5) {
    CEmailNotify method(context_, testing::MakeRecord(id, kActionEmail, 1, app, message));
    method.Run();
  }

  FakeMapi fake_;
};

TEST_F(EmailTest, MessageAsHandedToSimpleMapi) {
  // Two runs with the same alert: the first falls back from the shared session to the profile, the
  // second finds the shared session and needs a single logon.
  Save("BACKUP", Config({Recipient("Night Operator", 1), Recipient("boss@example.com", 2)}));
  Run("BACKUP", "Tape drive offline");
  EXPECT_EQ(Log(), "Sending E-Mail.\r\n");
  ASSERT_EQ(fake_.sends, 1);
  ASSERT_EQ(fake_.logons.size(), 2u);  // the shared session was not there ...
  // FakeSend appends, so without this the second run would leave four recipients instead of two.
  fake_.recips.clear();
  fake_.logons.clear();
  fake_.shared_result = SUCCESS_SUCCESS;  // ... now it is
  Run("BACKUP", "Tape drive offline");
  ASSERT_EQ(fake_.logons.size(), 1u);
  EXPECT_EQ(fake_.logons[0].first, "(null)");
  EXPECT_EQ(fake_.subject, "Vaultrix alert");
  // The method puts one space in front of the message text.
  EXPECT_EQ(fake_.note, " Tape drive offline");
  EXPECT_EQ(fake_.date, "1991/03/23 12:00");
  EXPECT_EQ(fake_.originator, "OPS");
  EXPECT_EQ(fake_.originator_class, static_cast<MAPI_ULONG>(MAPI_ORIG));
  ASSERT_EQ(fake_.recips.size(), 2u);
  EXPECT_EQ(fake_.recips[0].klass, 1u);
  EXPECT_EQ(fake_.recips[0].name, "Night Operator");
  EXPECT_EQ(fake_.recips[1].klass, 2u);
  // Covers both runs, since the counters are not reset between them.
  EXPECT_EQ(fake_.resolved, fake_.freed);
  // One logoff for each run: the refused shared logon of the first run opened no session and must
  // not be closed.
  EXPECT_EQ(fake_.logoffs, 2);
}

TEST_F(EmailTest, ReturnReceiptSetsTheFlags) {
  struct Case {
    std::int32_t receipt;
    // Simple MAPI's MAPI_UNREAD is 1 and MAPI_RECEIPT_REQUESTED is 2, so a receipt gives 1 | 2 = 3
    // and no receipt leaves 1.
    MAPI_ULONG flags;
  } cases[] = {{1, 3}, {0, 1}};
  for (const Case& c : cases) {
    alertcommon::AppConfig config = Config({Recipient("ops@example.com", 1)});
    config.settings.email.return_receipt = c.receipt;
    Save("BACKUP", config);
    Run("BACKUP", "x");
    EXPECT_EQ(fake_.flags, c.flags) << c.receipt;
  }
}

TEST_F(EmailTest, FailedLogonNamesTheProfileAndTheCodeButNeverThePassword) {
  // The shared logon fails by default, so now both attempts fail; the log shows a single message,
  // for the profile.
  fake_.profile_result = MAPI_E_LOGIN_FAILURE;
  Save("BACKUP", Config({Recipient("ops@example.com", 1)}));
  Run("BACKUP", "x");
  EXPECT_EQ(Log(),
            "Sending E-Mail.\r\n"
            "Failed to Login to Email as OPS. (3)\r\n"
            "Please Verify User and Make Sure That MS Mail Is Running.\r\n");
  ASSERT_EQ(fake_.logons.size(), 2u);
  EXPECT_EQ(fake_.logons[1].first, "OPS");
  EXPECT_EQ(fake_.logons[1].second, "Secret-77");  // descrambled for the logon only
  EXPECT_EQ(fake_.sends, 0);
  EXPECT_EQ(Log().find("Secret"), std::string::npos);
}

// The unknown name keeps its place as an empty descriptor with class 0, so the recipients after it
// do not move up, and the mail still goes out to the others.
TEST_F(EmailTest, UnresolvedRecipientLeavesAZeroDescriptor) {
  fake_.shared_result = SUCCESS_SUCCESS;
  fake_.unknown = {"Nobody Known"};
  Save("BACKUP", Config({Recipient("a@example.com", 1), Recipient("Nobody Known", 2),
                         Recipient("c@example.com", 2)}));
  Run("BACKUP", "x");
  ASSERT_EQ(fake_.recips.size(), 3u);
  EXPECT_EQ(fake_.recips[0].name, "a@example.com");
  EXPECT_EQ(fake_.recips[1].klass, 0u);
  EXPECT_EQ(fake_.recips[1].name, "");
  EXPECT_EQ(fake_.recips[2].name, "c@example.com");
  // 14 is the value of MAPI_E_UNKNOWN_RECIPIENT.
  EXPECT_EQ(Log(), "Sending E-Mail.\r\nFailed to Send E-Mail to Nobody Known. (14)\r\n");
}

// A mail that cannot be sent reached nobody: every addressed recipient is
// logged with the code, the unresolved one only once.
TEST_F(EmailTest, FailedSendLogsEveryAddressedRecipient) {
  fake_.shared_result = SUCCESS_SUCCESS;
  fake_.unknown = {"Nobody Known"};
  fake_.send_result = MAPI_E_NETWORK_FAILURE;
  Save("BACKUP", Config({Recipient("a@example.com", 1), Recipient("Nobody Known", 2),
                         Recipient("c@example.com", 2)}));
  Run("BACKUP", "x");
  // Nobody Known comes first although it is second in the configuration, because names are
  // resolved before the send. The other two follow in their own order with the code of the failed
  // send, 23.
  EXPECT_EQ(Log(),
            "Sending E-Mail.\r\n"
            "Failed to Send E-Mail to Nobody Known. (14)\r\n"
            "Failed to Send E-Mail to a@example.com. (23)\r\n"
            "Failed to Send E-Mail to c@example.com. (23)\r\n");
}

TEST_F(EmailTest, ConfiguredAttachmentsThenTheAlertsFiles) {
  fake_.shared_result = SUCCESS_SUCCESS;
  alertcommon::AppConfig config = Config({Recipient("a@example.com", 1)});
  // The count has to match the paths set below it; the expected five files are these two and the
  // three of the alert.
  config.settings.attachments.count = 2;
  config.settings.attachments.path[0].Set("C:\\REPORTS\\daily.txt");
  config.settings.attachments.path[1].Set("C:\\REPORTS\\weekly.txt");
  Save("BACKUP", config);
  // Each file holds its own name as content, so the check below can prove that a path opens the
  // file it is named after.
  for (const char* f : {"one.log", "two.log", "three.log"}) {
    root_.Write(std::string("drive_c/ALERT/ev42/") + f, f);
  }
  Run("BACKUP", "x", 42);
  ASSERT_EQ(fake_.files.size(), 5u);
  EXPECT_EQ(fake_.files[0].path, root_.dir() + "/drive_c/REPORTS/daily.txt");
  EXPECT_EQ(fake_.files[1].path, root_.dir() + "/drive_c/REPORTS/weekly.txt");
  // The alert's files come as the descriptors the service opened them by
  // (others write into Home), each under its own name.
  std::vector<std::string> listed;
  // The order within the alert's directory is left open, so the names are collected and sorted
  // before they are compared.
  for (std::size_t i = 2; i < 5; ++i) {
    listed.push_back(fake_.files[i].name);
    EXPECT_EQ(fake_.files[i].content, fake_.files[i].name);
    EXPECT_FALSE(fake_.files[i].no_name);
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"one.log", "three.log", "two.log"}));
  for (std::size_t i = 0; i < fake_.files.size(); ++i) {
    EXPECT_EQ(fake_.files[i].flags, 0u);
    EXPECT_EQ(fake_.files[i].position, 0u);
    // A configured attachment is handed over by its path alone; the alert's files need a name of
    // their own, since a descriptor path does not show it.
    if (i < 2) EXPECT_TRUE(fake_.files[i].no_name);
  }
}

TEST_F(EmailTest, NoConfigurationEnablingMailDoesNothing) {
  alertcommon::AppConfig config = Config({Recipient("a@example.com", 1)});
  // Recipients, profile and password stay filled in, so this byte alone keeps the mail from being
  // sent.
  config.flags.bytes[alertcommon::kSlotEmail] = 0;
  Save("BACKUP", config);
  Run("BACKUP", "x");
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(fake_.logons.empty());
}

TEST_F(EmailTest, IncompleteBindingLogsOneLineAndSendsNothing) {
  // Takes back the fake that the fixture bound; the fake script stays in place and shows that none
  // of its functions was called.
  SetSimpleMapiForTesting(nullptr);
  Save("BACKUP", Config({Recipient("a@example.com", 1)}));
  Run("BACKUP", "x");
  EXPECT_EQ(Log(), std::string("Sending E-Mail.\r\n") + kMapiUnavailableMessage);
  EXPECT_TRUE(fake_.logons.empty());
}

TEST_F(EmailTest, TheFactoryIsInTheTable) {
  // Index 3 belongs to bit 0x08, the action given to the record below. The assertion stops the
  // test before an empty factory could be called.
  ASSERT_NE(MethodTable()[3].factory, nullptr);
  EXPECT_NE(MethodTable()[3].factory(context_, testing::MakeRecord(1, 8, 0, "A", "x")), nullptr);
}

// Binding the real library by its Windows name, then without it, then a
// library that lacks an entry point.
class MapiBindingTest : public testing::AlertFixture {
 protected:
  // The binding belongs to the process, not to the fixture, and would otherwise be there for the
  // next test.
  ~MapiBindingTest() override { UnbindSimpleMapi(); }
  // Enters the file under the library's Windows name in the registry map. It may be called again
  // within a test: the key is then opened and the value replaced.
  void MapTo(const std::string& file) {
    plat::RegKey key;
    ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine,
                                                    VXMAPI_LIBRARY_MAP_KEY, "", 0,
                                                    plat::KEY_ALL_ACCESS, &key),
              plat::kSuccess);
    ASSERT_EQ(key.SetString(kMapiLibraryName, file), plat::kSuccess);
  }
  static std::string Built(const char* name) {
    return std::string(VAULTRIX_BINARY_DIR) + "/lib/" + name;
  }
};

TEST_F(MapiBindingTest, ResultsZeroTwoAndFour) {
  // Without a map entry the lookup falls back to the plain file name.
  EXPECT_EQ(MapiLibraryFile(root_.platform().registry()), "libvxmapi.so");
  std::string copy = root_.dir() + "/libvxmapi.so";
  std::filesystem::copy_file(Built("libvxmapi.so"), copy);
  MapTo(copy);
  // 0 means bound, 2 that the library could not be loaded and 4 that it lacks a function. After 2
  // and 4 nothing may stay bound, not even in part.
  EXPECT_EQ(BindSimpleMapi(root_.platform().registry()), 0);
  EXPECT_NE(BoundSimpleMapi(), nullptr);
  UnbindSimpleMapi();
  EXPECT_EQ(BoundSimpleMapi(), nullptr);

  // A library removed from where the map says: a loaded one would still be
  // found by its path, so this is a second copy that never gets loaded.
  std::string removed = root_.dir() + "/removed/libvxmapi.so";
  std::filesystem::create_directories(root_.dir() + "/removed");
  std::filesystem::copy_file(Built("libvxmapi.so"), removed);
  std::filesystem::remove(removed);
  MapTo(removed);
  EXPECT_EQ(BindSimpleMapi(root_.platform().registry()), 2);
  EXPECT_EQ(BoundSimpleMapi(), nullptr);

  MapTo(Built("libvxmapi_partial.so"));  // MAPIResolveName is missing
  EXPECT_EQ(BindSimpleMapi(root_.platform().registry()), 4);
  EXPECT_EQ(BoundSimpleMapi(), nullptr);
}

// The method, the real library and an SMTP server on loopback.
class EmailDeliveryTest : public testing::AlertFixture {
 protected:
  // Done in SetUp because the ASSERT macros return from the function and cannot be used in a
  // constructor. The variable gives the library the same root in which the tests save their mail
  // profiles.
  void SetUp() override {
    setenv("VAULTRIX_ROOT", root_.dir().c_str(), 1);
    plat::RegKey key;
    ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine,
                                                    VXMAPI_LIBRARY_MAP_KEY, "", 0,
                                                    plat::KEY_ALL_ACCESS, &key),
              plat::kSuccess);
    key.SetString(kMapiLibraryName, std::string(VAULTRIX_BINARY_DIR) + "/lib/libvxmapi.so");
    ASSERT_EQ(BindSimpleMapi(root_.platform().registry()), 0);
  }
  void TearDown() override {
    UnbindSimpleMapi();
    unsetenv("VAULTRIX_ROOT");
  }

  // The profile "OPS": mail from alert@example.com through `smtp_url`, as
  // the server's user "ops".
  static void SaveOpsProfile(vxmapi::MailSettings& mail, const std::string& smtp_url) {
    // No password is stored here; it comes from the application's configuration, which is how a
    // test can supply a wrong one.
    vxmapi::MailProfile profile;
    profile.name = "OPS";
    profile.smtp_url = smtp_url;
    profile.sender = "alert@example.com";
    profile.user_name = "ops";
    // A failure returns from this helper only, so the callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(mail.SaveProfile(profile), plat::kSuccess);
  }
};

TEST_F(EmailDeliveryTest, MailArrivesWithAttachments) {
  vxtest::SmtpPeer smtp(root_.dir(), "ops", "Secret-77");
  ASSERT_TRUE(smtp.Start());
  vxmapi::MailSettings mail(plat::Root::At(root_.dir()));
  ASSERT_NO_FATAL_FAILURE(SaveOpsProfile(mail, smtp.url()));
  ASSERT_EQ(mail.SaveAddress({"Night Operator", "night@example.com"}), plat::kSuccess);

  alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotEmail);
  // One recipient from the address book, one that cannot be resolved and one plain address.
  config.email = {Recipient("Night Operator", 1), Recipient("Nobody Known", 1),
                  Recipient("boss@example.com", 2)};
  config.settings.email.profile.Set("OPS");
  config.settings.email.SetPassword("Secret-77");
  config.settings.email.subject.Set("Vaultrix alert");
  config.settings.email.return_receipt = 1;
  config.settings.attachments.count = 1;
  config.settings.attachments.path[0].Set("C:\\REPORTS\\daily.txt");
  root_.Write("drive_c/REPORTS/daily.txt", "all tapes verified\n");
  // The alert below has the id 8, so this file is attached from its directory without being
  // configured.
  root_.Write("drive_c/ALERT/ev8/job.log", "job 8 failed\n");
  ASSERT_EQ(context_.config.SaveAppConfig("BACKUP", config), plat::kSuccess);

  CEmailNotify method(context_, testing::MakeRecord(8, kActionEmail, 1, "BACKUP", "Job failed"));
  method.Run();
  EXPECT_EQ(Log(), "Sending E-Mail.\r\nFailed to Send E-Mail to Nobody Known. (14)\r\n");
  auto mails = smtp.WaitForMessages(1);
  ASSERT_EQ(mails.size(), 1u);
  const std::string& m = mails[0];
  // The unresolved recipient is left out, and the two others keep their order.
  EXPECT_NE(m.find("X-RcptTo: night@example.com, boss@example.com"), std::string::npos);
  EXPECT_NE(m.find("Subject: Vaultrix alert"), std::string::npos);
  EXPECT_NE(m.find("Cc: <boss@example.com>"), std::string::npos);
  // The receipt goes to the profile's sender address, and appears because return_receipt is 1.
  EXPECT_NE(m.find("Disposition-Notification-To: <alert@example.com>"), std::string::npos);
  EXPECT_NE(m.find("filename=\"daily.txt\""), std::string::npos);
  EXPECT_NE(m.find("filename=\"job.log\""), std::string::npos);
  EXPECT_NE(m.find("\r\nJob failed"), std::string::npos);
}

// Paused and continued throughout, inside libcurl's waits on the server:
// the mail still goes out once, to every recipient.
TEST_F(EmailDeliveryTest, PausedThroughoutTheMailGoesOutOnce) {
  vxtest::SmtpPeer smtp(root_.dir(), "ops", "Secret-77");
  // Slows the server down so that the run lasts long enough to be paused many times.
  smtp.Delay(40);
  ASSERT_TRUE(smtp.Start());
  vxmapi::MailSettings mail(plat::Root::At(root_.dir()));
  ASSERT_NO_FATAL_FAILURE(SaveOpsProfile(mail, smtp.url()));
  alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotEmail);
  config.email = {Recipient("night@example.com", 1), Recipient("boss@example.com", 2)};
  config.settings.email.profile.Set("OPS");
  config.settings.email.SetPassword("Secret-77");
  ASSERT_EQ(context_.config.SaveAppConfig("BACKUP", config), plat::kSuccess);

  CEmailNotify method(context_, testing::MakeRecord(8, kActionEmail, 1, "BACKUP", "Job failed"));
  // A run with few pauses would prove little, so more than ten are required.
  EXPECT_GT(testing::PauseThroughout([&] { method.Run(); }), 10);
  EXPECT_EQ(Log(), "Sending E-Mail.\r\n");
  auto mails = smtp.WaitForMessages(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a second one would show now
  mails = smtp.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("X-RcptTo: night@example.com, boss@example.com"), std::string::npos);
}

// The real library checks the password with the server: a wrong one ends
// in the logon message with the profile and the library's code, and no mail.
TEST_F(EmailDeliveryTest, WrongPasswordIsRefusedByTheServer) {
  vxtest::SmtpPeer smtp(root_.dir(), "ops", "Secret-77");
  ASSERT_TRUE(smtp.Start());
  vxmapi::MailSettings mail(plat::Root::At(root_.dir()));
  ASSERT_NO_FATAL_FAILURE(SaveOpsProfile(mail, smtp.url()));
  alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotEmail);
  config.email = {Recipient("ops@example.com", 1)};
  config.settings.email.profile.Set("OPS");
  // Differs from the password the server was given; user, profile and recipient are in order.
  config.settings.email.SetPassword("not-the-password");
  ASSERT_EQ(context_.config.SaveAppConfig("BACKUP", config), plat::kSuccess);

  CEmailNotify method(context_, testing::MakeRecord(8, kActionEmail, 1, "BACKUP", "x"));
  method.Run();
  // The same text and code as with the fake library's failed logon.
  EXPECT_EQ(Log(),
            "Sending E-Mail.\r\n"
            "Failed to Login to Email as OPS. (3)\r\n"
            "Please Verify User and Make Sure That MS Mail Is Running.\r\n");
  EXPECT_TRUE(smtp.Messages().empty());
}

// Runs vxmail on the test's root; its exit code.
int Vxmail(const std::string& root, const std::string& args, const std::string& input = "") {
  // The input file is written even when the input is empty, so vxmail meets the end of its input
  // instead of waiting for the test's own.
  std::string in = root + "/vxmail.in";
  FILE* f = std::fopen(in.c_str(), "w");
  std::fputs(input.c_str(), f);
  std::fclose(f);
  // The arguments reach the shell as they are, so a caller has to quote a name with a space in it.
  std::string cmd = "VAULTRIX_ROOT='" + root + "' '" + VAULTRIX_BINARY_DIR + "/bin/vxmail' " +
                    args + " <'" + in + "' >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  // -1 covers a program that did not exit by itself, for instance one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Through the real `alert` process, set up with vxmail: alerts with bit
// 0x08 arrive at the SMTP server with subject, body, To and CC, the two
// configured attachments and the three files of the alert's directory, and
// the receipt header only where it is asked for.
TEST_F(EmailDeliveryTest, AlertProcessDeliversMail) {
  UnbindSimpleMapi();  // the process binds its own
  vxtest::SmtpPeer smtp(root_.dir(), "ops", "Secret-77");
  ASSERT_TRUE(smtp.Start());
  ASSERT_EQ(Vxmail(root_.dir(), "profile add OPS --url " + smtp.url() +
                                    " --sender alert@example.com --user ops"),
            0);
  ASSERT_EQ(Vxmail(root_.dir(), "address add 'Night Operator' night@example.com"), 0);
  // No default profile: the service logs on with the profile and password
  // of its configuration, which the server checks.
  plat::RegKey map;
  ASSERT_EQ(root_.platform().registry().OpenKey(plat::Hive::kLocalMachine, VXMAPI_LIBRARY_MAP_KEY,
                                                plat::KEY_ALL_ACCESS, &map),
            plat::kSuccess);
  map.DeleteValue(kMapiLibraryName);  // the program finds libvxmapi.so by itself

  // The two applications differ in subject and receipt only, so a difference between the two mails
  // comes from these or from the alert.
  for (const char* app : {"BACKUP", "ARCHIVE"}) {
    alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotEmail);
    config.email = {Recipient("Night Operator", 1), Recipient("boss@example.com", 2)};
    config.settings.email.profile.Set("OPS");
    config.settings.email.SetPassword("Secret-77");
    config.settings.email.subject.Set(std::string("Alert from ") + app);
    config.settings.email.return_receipt = std::string(app) == "BACKUP" ? 1 : 0;
    config.settings.attachments.count = 2;
    config.settings.attachments.path[0].Set("C:\\REPORTS\\daily.txt");
    config.settings.attachments.path[1].Set("C:\\REPORTS\\weekly.txt");
    ASSERT_EQ(context_.config.SaveAppConfig(app, config), plat::kSuccess);
  }
  root_.Write("drive_c/REPORTS/daily.txt", "daily\n");
  root_.Write("drive_c/REPORTS/weekly.txt", "weekly\n");
  for (const char* f : {"a.log", "b.log", "c.log"}) {
    root_.Write(std::string("drive_c/ALERT/ev21/") + f, f);
  }
  // Alert 21 has a directory with three files and alert 22 has none. BACKUP is expected to arrive
  // first and ARCHIVE second, which the checks by index rely on.
  WritePair("M1", testing::EncodeRecord(testing::MakeRecord(21, kActionEmail, 1, "BACKUP",
                                                            "Tape drive offline")),
            1000);
  WritePair("M2", testing::EncodeRecord(testing::MakeRecord(22, kActionEmail, 1, "ARCHIVE",
                                                            "Archive done")),
            2000);

  // Comes after the set-up, so the vxmail steps are checked even where the alert program is not
  // built.
  if (!vxtest::AlertRunner::Built()) GTEST_SKIP() << "the alert program is not built";
  vxtest::AlertRunner alert(root_.dir(), 50);
  ASSERT_TRUE(alert.Start());
  auto mails = smtp.WaitForMessages(2, 15000);
  // Stopped before the log and the directory are looked at, so the process no longer changes them.
  alert.Stop();
  ASSERT_EQ(mails.size(), 2u) << Log();
  EXPECT_EQ(Log(), "Sending E-Mail.\r\nSending E-Mail.\r\n");
  const std::string& first = mails[0];
  EXPECT_NE(first.find("Subject: Alert from BACKUP"), std::string::npos);
  EXPECT_NE(first.find("To: \"Night Operator\" <night@example.com>"), std::string::npos);
  EXPECT_NE(first.find("Cc: <boss@example.com>"), std::string::npos);
  EXPECT_NE(first.find("From: \"OPS\" <alert@example.com>"), std::string::npos);
  EXPECT_NE(first.find("\r\nTape drive offline"), std::string::npos);
  for (const char* f : {"daily.txt", "weekly.txt", "a.log", "b.log", "c.log"}) {
    EXPECT_NE(first.find(std::string("filename=\"") + f + "\""), std::string::npos) << f;
  }
  // Configured attachments come in their configured order and ahead of the alert's own files.
  EXPECT_LT(first.find("filename=\"daily.txt\""), first.find("filename=\"weekly.txt\""));
  EXPECT_LT(first.find("filename=\"weekly.txt\""), first.find("filename=\"a.log\""));
  EXPECT_NE(first.find("Disposition-Notification-To: <alert@example.com>"), std::string::npos);
  const std::string& second = mails[1];
  EXPECT_NE(second.find("Subject: Alert from ARCHIVE"), std::string::npos);
  EXPECT_EQ(second.find("Disposition-Notification-To"), std::string::npos);
  // The files of alert 21 must not turn up in the mail for alert 22.
  EXPECT_EQ(second.find("a.log"), std::string::npos);
  // Once the alert has been handled, its directory is gone from Home.
  EXPECT_FALSE(Exists("ev21"));
}

}  // namespace
}  // namespace alert
