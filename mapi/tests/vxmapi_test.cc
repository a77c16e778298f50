// libvxmapi.so as a program sees it: loaded by name, bound entry point by
// entry point, sending to an SMTP server on loopback.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../alert/tests/fixtures/mail/smtp_peer.h"
#include "mail_settings.h"
#include "plat/test_root.h"
#include "vxmapi/mapi.h"

namespace vxmapi {
namespace {

// The entry points under test, found by name instead of linked. A pointer stays null when its
// symbol is missing, so a test that calls one relies on the lookup having worked.
struct Api {
  void* handle = nullptr;
  LPMAPILOGON logon = nullptr;
  LPMAPILOGOFF logoff = nullptr;
  LPMAPISENDMAIL send = nullptr;
  LPMAPIRESOLVENAME resolve = nullptr;
  LPMAPIFREEBUFFER free_buffer = nullptr;
  LPMAPIADDRESS address = nullptr;
  LPVXMAPISETADDRESSDIALOG set_dialog = nullptr;
};

// Loads the library on first use and keeps it for the whole process. State inside it, such as a
// registered dialog, therefore outlives a single test and has to be reset by the test that set it.
const Api& Library() {
  static Api api = [] {
    Api a;
    std::string path = std::string(VAULTRIX_BINARY_DIR) + "/lib/" + VXMAPI_LIBRARY_NAME;
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the library's symbols out of global lookup, so the tests reach them through dlsym.
    a.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (a.handle == nullptr) return a;
    a.logon = reinterpret_cast<LPMAPILOGON>(dlsym(a.handle, "MAPILogon"));
    a.logoff = reinterpret_cast<LPMAPILOGOFF>(dlsym(a.handle, "MAPILogoff"));
    a.send = reinterpret_cast<LPMAPISENDMAIL>(dlsym(a.handle, "MAPISendMail"));
    a.resolve = reinterpret_cast<LPMAPIRESOLVENAME>(dlsym(a.handle, "MAPIResolveName"));
    a.free_buffer = reinterpret_cast<LPMAPIFREEBUFFER>(dlsym(a.handle, "MAPIFreeBuffer"));
    a.address = reinterpret_cast<LPMAPIADDRESS>(dlsym(a.handle, "MAPIAddress"));
    a.set_dialog =
        reinterpret_cast<LPVXMAPISETADDRESSDIALOG>(dlsym(a.handle, "VxMapiSetAddressDialog"));
    return a;
  }();
  return api;
}

// Gives each test its own root directory and points the library at it through the environment.
// Tests prepare profiles, passwords and addresses with settings(), then call the library, which
// has to find them in the same directory.
class VxMapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test calls through the null
    // pointers of a failed load.
    ASSERT_NE(Library().handle, nullptr) << dlerror();
    // The library runs inside this process and so sees the variable; it must be set before the
    // first call that needs settings.
    setenv("VAULTRIX_ROOT", root_.dir().c_str(), 1);
  }
  void TearDown() override { unsetenv("VAULTRIX_ROOT"); }

  MailSettings settings() { return MailSettings(plat::Root::At(root_.dir())); }

  // The ASSERT returns from this helper only; the calling test goes on after a failure. A
  // non-empty `user` makes the profile one that needs a login.
  void AddProfile(const std::string& name, const std::string& url, const std::string& user) {
    MailProfile p;
    p.name = name;
    p.smtp_url = url;
    p.sender = "alert@example.com";
    p.user_name = user;
    p.timeout_seconds = 10;
    ASSERT_EQ(settings().SaveProfile(p), plat::kSuccess);
  }

  // Null for `profile` or `password` is passed on as it is, because the library treats a missing
  // value differently from a wrong one. The casts are needed since the entry point takes plain
  // char pointers.
  MAPI_ULONG Logon(const char* profile, const char* password, MAPI_LHANDLE* session) {
    return Library().logon(0, const_cast<char*>(profile), const_cast<char*>(password), 0, 0,
                           session);
  }

  plat::TestRoot root_;
};

TEST_F(VxMapiTest, SettingsAndCredentials) {
  MailSettings s = settings();
  MailProfile p;
  p.name = "AlertOps";
  p.smtp_url = "smtp://127.0.0.1:25/alerthost";
  p.sender = "alert@example.com";
  EXPECT_EQ(s.SaveProfile(p), plat::kSuccess);
  MailProfile found;
  // Lookup ignores case, but the profile comes back with the spelling it was saved under.
  ASSERT_TRUE(s.FindProfile("alertops", &found));
  EXPECT_EQ(found.name, "AlertOps");
  EXPECT_EQ(found.smtp_url, p.smtp_url);
  EXPECT_FALSE(found.needs_login());

  // Each row spoils one field of a valid profile, so the status can be traced to that field. The
  // last sender would end the SMTP command line early and add a recipient of its own.
  struct Bad {
    std::string name, url, sender;
    plat::Status expected;
  } bad[] = {
      {"a\\b", p.smtp_url, p.sender, plat::kErrInvalidName},
      {"..", p.smtp_url, p.sender, plat::kErrInvalidName},
      {"x", "file:///etc/passwd", p.sender, plat::kErrInvalidParameter},
      {"x", p.smtp_url, "a@b>\r\nRCPT TO:<c@d", plat::kErrInvalidParameter},
  };
  for (const Bad& b : bad) {
    MailProfile q = p;
    q.name = b.name;
    q.smtp_url = b.url;
    q.sender = b.sender;
    EXPECT_EQ(s.SaveProfile(q), b.expected) << b.name << " " << b.url;
  }

  ASSERT_EQ(s.StoreCredentials("AlertOps", "s3cret"), plat::kSuccess);
  struct stat sb;
  ASSERT_EQ(stat(s.CredentialsPath("AlertOps").c_str(), &sb), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may read and
  // write the file, and the directory above it is closed to others as well.
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((root_.dir() + "/mail/credentials").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0700u);
  std::string password;
  ASSERT_TRUE(s.LoadCredentials("ALERTOPS", &password));
  EXPECT_EQ(password, "s3cret");
  // A file others can read is not trusted.
  chmod(s.CredentialsPath("AlertOps").c_str(), 0644);
  // Only the mode has changed since the successful load, so the refusal comes from the permissions
  // and not from the content.
  EXPECT_FALSE(s.LoadCredentials("AlertOps", &password));

  ASSERT_EQ(s.SaveAddress({"Night Operator", "night@example.com"}), plat::kSuccess);
  AddressBookEntry e;
  ASSERT_TRUE(s.FindAddress("night operator", &e));
  EXPECT_EQ(e.display_name, "Night Operator");
  EXPECT_EQ(e.address, "night@example.com");
  EXPECT_EQ(s.SaveAddress({"Bad", "no-at-sign"}), plat::kErrInvalidParameter);
  EXPECT_EQ(s.RemoveProfile("AlertOps"), plat::kSuccess);
  EXPECT_FALSE(s.FindProfile("AlertOps", &found));
}

// A scripted address-book dialog: what it was shown, what it picks.
struct ScriptedDialog {
  std::vector<std::string> shown;
  std::string caption, labels;
  MAPI_ULONG fields = 0;
  // Returned after the picks have been copied out, so a case can deliver picks together with an
  // abort and show that they are ignored.
  MAPI_ULONG result = SUCCESS_SUCCESS;
  std::vector<VxMapiPick> picks;

  // Static, so that it fits a plain function pointer; the object arrives through `context`, which
  // must be the address given at registration.
  static MAPI_ULONG Run(void* context, MAPI_UIPARAM, const char* caption, MAPI_ULONG fields,
                        const char* labels, const VxMapiBookEntry* entries, MAPI_ULONG count,
                        VxMapiPick* picks, MAPI_ULONG max, MAPI_ULONG* picked) {
    auto* self = static_cast<ScriptedDialog*>(context);
    self->caption = caption;
    self->labels = labels;
    self->fields = fields;
    for (MAPI_ULONG i = 0; i < count; ++i) {
      // Copied into strings, so the checks made after the call don't depend on how long the
      // library keeps its entries.
      self->shown.push_back(std::string(entries[i].lpszName) + "=" + entries[i].lpszAddress);
    }
    *picked = 0;
    for (const VxMapiPick& p : self->picks) {
      // Picks beyond `max` are dropped, so `*picked` never passes the size of the library's array.
      if (*picked < max) picks[(*picked)++] = p;
    }
    return self->result;
  }
};

TEST_F(VxMapiTest, AddressShowsTheProgramsDialogOverTheBook) {
  ASSERT_NE(Library().address, nullptr);
  ASSERT_NE(Library().set_dialog, nullptr);
  ASSERT_EQ(settings().SaveAddress({"Ann", "ann@example.com"}), plat::kSuccess);
  ASSERT_EQ(settings().SaveAddress({"Bob", "bob@example.com"}), plat::kSuccess);
  auto address = [](MAPI_LHANDLE session, MAPI_ULONG fields, MAPI_ULONG* n, MapiRecipDesc** r) {
    return Library().address(session, 0, const_cast<char*>("ALERT PostOffice"), fields,
                             const_cast<char*>("Recipients:"), 0, nullptr, MAPI_LOGON_UI, 0, n, r);
  };
  // Starts at 9 so that the zero expected below proves the library wrote the count even though the
  // call failed.
  MAPI_ULONG n = 9;
  MapiRecipDesc* r = nullptr;
  EXPECT_EQ(address(0, 2, &n, &r), static_cast<MAPI_ULONG>(MAPI_E_NOT_SUPPORTED)) << "no dialog";
  EXPECT_EQ(n, 0u);

  ScriptedDialog dialog;
  // Registers the address of `dialog` once. The loop later assigns a new value to the same object,
  // so the pointer stays good for each case.
  Library().set_dialog(&ScriptedDialog::Run, &dialog);
  struct Case {
    // A pick is a field index and then a book entry index. In the first case {0, 1} is field 0 and
    // entry 1, giving class 1 and Bob, and {1, 0} gives class 2 and Ann.
    std::vector<VxMapiPick> picks;
    MAPI_ULONG dialog_result, fields, rc;
    std::vector<std::string> got;  // class:name:address
  } cases[] = {
      {{{0, 1}, {1, 0}}, SUCCESS_SUCCESS, 2, SUCCESS_SUCCESS,
       {"1:Bob:SMTP:bob@example.com", "2:Ann:SMTP:ann@example.com"}},
      {{}, SUCCESS_SUCCESS, 2, SUCCESS_SUCCESS, {}},
      {{{0, 0}}, MAPI_USER_ABORT, 2, MAPI_USER_ABORT, {}},
      {{{0, 2}}, SUCCESS_SUCCESS, 2, MAPI_E_FAILURE, {}},  // no such entry
      {{{1, 0}}, SUCCESS_SUCCESS, 1, MAPI_E_FAILURE, {}},  // no such field
      {{}, SUCCESS_SUCCESS, 4, MAPI_E_INVALID_EDITFIELDS, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields * 100 + c.picks.size());
    dialog = ScriptedDialog{};
    dialog.picks = c.picks;
    dialog.result = c.dialog_result;
    EXPECT_EQ(address(0, c.fields, &n, &r), c.rc);
    std::vector<std::string> got;
    // The null test comes first because the failing cases hand back no list to read.
    for (MAPI_ULONG i = 0; r != nullptr && i < n; ++i) {
      got.push_back(std::to_string(r[i].ulRecipClass) + ":" + r[i].lpszName + ":" + r[i].lpszAddress);
    }
    EXPECT_EQ(got, c.got);
    // Also reached with a null pointer, in the cases that return no recipients.
    Library().free_buffer(r);
    // Cleared so that the next case can't read or free the released list again if its call leaves
    // `r` alone.
    r = nullptr;
    // The refusal of 4 fields concerns the request itself, so nothing is expected of the dialog in
    // that case.
    if (c.rc != MAPI_E_INVALID_EDITFIELDS) {
      EXPECT_EQ(dialog.shown, (std::vector<std::string>{"Ann=ann@example.com", "Bob=bob@example.com"}));
      EXPECT_EQ(dialog.caption, "ALERT PostOffice");
      EXPECT_EQ(dialog.labels, "Recipients:");
    }
  }
  // Session 0 was accepted in the calls above; a nonzero handle has to be one that a logon gave
  // out.
  EXPECT_EQ(address(12345, 2, &n, &r), static_cast<MAPI_ULONG>(MAPI_E_INVALID_SESSION));
  // The library stays loaded after this test and would otherwise keep a pointer to the local
  // `dialog`. The next call shows that unregistering brings back the first answer.
  Library().set_dialog(nullptr, nullptr);
  EXPECT_EQ(address(0, 2, &n, &r), static_cast<MAPI_ULONG>(MAPI_E_NOT_SUPPORTED));
}

TEST_F(VxMapiTest, ResolveName) {
  ASSERT_EQ(settings().SaveAddress({"Night Operator", "night@example.com"}), plat::kSuccess);
  // A book name matches without regard to case and yields the stored spelling. Text that is
  // already an address stands for itself, and an SMTP: prefix is taken off the display name but
  // kept in the address.
  struct Case {
    const char* name;
    MAPI_ULONG rc;
    const char* display;
    const char* address;
  } cases[] = {
      {"NIGHT OPERATOR", SUCCESS_SUCCESS, "Night Operator", "SMTP:night@example.com"},
      {"ops@example.com", SUCCESS_SUCCESS, "ops@example.com", "SMTP:ops@example.com"},
      {"SMTP:ops@example.com", SUCCESS_SUCCESS, "ops@example.com", "SMTP:ops@example.com"},
      {"Nobody Known", MAPI_E_UNKNOWN_RECIPIENT, nullptr, nullptr},
      {"", MAPI_E_UNKNOWN_RECIPIENT, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    MapiRecipDesc* r = nullptr;
    EXPECT_EQ(Library().resolve(0, 0, const_cast<char*>(c.name), 0, 0, &r), c.rc) << c.name;
    if (c.rc != SUCCESS_SUCCESS) {
      EXPECT_EQ(r, nullptr);
      // There is no descriptor to look at or free after a failure.
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->lpszName, c.display);
    EXPECT_STREQ(r->lpszAddress, c.address);
    EXPECT_EQ(r->ulRecipClass, static_cast<MAPI_ULONG>(MAPI_TO));
    // The caller owns a resolved descriptor and gives it back through the library's own release
    // function, not with free or delete.
    EXPECT_EQ(Library().free_buffer(r), SUCCESS_SUCCESS);
  }
  MapiRecipDesc* r = nullptr;
  EXPECT_EQ(Library().resolve(12345, 0, const_cast<char*>("ops@example.com"), 0, 0, &r),
            static_cast<MAPI_ULONG>(MAPI_E_INVALID_SESSION));
}

TEST_F(VxMapiTest, SharedSessionNeedsADefaultProfileWithItsCredentials) {
  MAPI_LHANDLE s = 0;
  EXPECT_EQ(Logon(nullptr, nullptr, &s), static_cast<MAPI_ULONG>(MAPI_E_LOGIN_FAILURE));
  // The profile has a login name but no stored password yet, so making it the default isn't enough
  // and the second logon still fails.
  AddProfile("Ops", "smtp://127.0.0.1:1/x", "ops");
  ASSERT_EQ(settings().SetDefaultProfile("Ops"), plat::kSuccess);
  EXPECT_EQ(Logon(nullptr, nullptr, &s), static_cast<MAPI_ULONG>(MAPI_E_LOGIN_FAILURE));
  ASSERT_EQ(settings().StoreCredentials("Ops", "pw"), plat::kSuccess);
  // Succeeds although the profile's URL names no server started by this test: the stored password
  // is taken without connecting.
  ASSERT_EQ(Logon(nullptr, nullptr, &s), SUCCESS_SUCCESS);
  EXPECT_NE(s, 0u);
  EXPECT_EQ(Library().logoff(s, 0, 0, 0), SUCCESS_SUCCESS);
  // Logging off ends the handle, so using it a second time is an error.
  EXPECT_EQ(Library().logoff(s, 0, 0, 0), static_cast<MAPI_ULONG>(MAPI_E_INVALID_SESSION));
  EXPECT_EQ(Logon("Unknown", "pw", &s), static_cast<MAPI_ULONG>(MAPI_E_LOGIN_FAILURE));
  // A profile and no password: the stored one, without asking the server.
  ASSERT_EQ(Logon("ops", nullptr, &s), SUCCESS_SUCCESS);
  Library().logoff(s, 0, 0, 0);
}

TEST_F(VxMapiTest, LogonChecksThePasswordWithTheServer) {
  vxtest::SmtpPeer smtp(root_.dir(), "ops", "right");
  ASSERT_TRUE(smtp.Start());
  AddProfile("Ops", smtp.url(), "ops");
  MAPI_LHANDLE s = 0;
  EXPECT_EQ(Logon("Ops", "wrong", &s), static_cast<MAPI_ULONG>(MAPI_E_LOGIN_FAILURE));
  // A refused logon must not leave a usable handle behind.
  EXPECT_EQ(s, 0u);
  ASSERT_EQ(Logon("Ops", "right", &s), SUCCESS_SUCCESS);
  Library().logoff(s, 0, 0, 0);

  // A server that offers no login cannot vouch for a password.
  vxtest::SmtpPeer open_server(root_.dir() + "/open");
  // The second server works in its own subdirectory, which has to exist before Start.
  std::filesystem::create_directories(root_.dir() + "/open");
  ASSERT_TRUE(open_server.Start());
  AddProfile("Open", open_server.url(), "ops");
  EXPECT_EQ(Logon("Open", "anything", &s), static_cast<MAPI_ULONG>(MAPI_E_LOGIN_FAILURE));
  // Nothing has been started on this port, so the connection itself fails. That must be told apart
  // from a refused password.
  AddProfile("Unreachable", "smtp://127.0.0.1:" + std::to_string(vxtest::FreeLoopbackPort()), "u");
  EXPECT_EQ(Logon("Unreachable", "pw", &s), static_cast<MAPI_ULONG>(MAPI_E_NETWORK_FAILURE));
}

TEST_F(VxMapiTest, SendsAMimeMessage) {
  vxtest::SmtpPeer smtp(root_.dir(), "ops", "right");
  ASSERT_TRUE(smtp.Start());
  AddProfile("Ops", smtp.url(), "ops");
  ASSERT_EQ(settings().SaveAddress({"Night Operator", "night@example.com"}), plat::kSuccess);
  std::string a = root_.Write("files/report.txt", "tape 7 failed\n");
  // The length is given because the first byte is zero and would otherwise end the string at once.
  std::string b = root_.Write("files/blob.bin", std::string("\x00\x01\xff", 3));

  MAPI_LHANDLE s = 0;
  ASSERT_EQ(Logon("Ops", "right", &s), SUCCESS_SUCCESS);
  // Only the name is given: "Ops" becomes the display name in From, while the address comes from
  // the profile's sender.
  MapiRecipDesc orig{0, MAPI_ORIG, const_cast<char*>("Ops"), nullptr, 0, nullptr};
  // Recipients carry names without addresses, so sending has to resolve them: the first through
  // the address book, the last because it is an address already.
  MapiRecipDesc recips[3] = {
      {0, MAPI_TO, const_cast<char*>("Night Operator"), nullptr, 0, nullptr},
      {},  // unresolved: left out
      {0, MAPI_CC, const_cast<char*>("boss@example.com"), nullptr, 0, nullptr},
  };
  // Both files have position 0, the leading space of the note text, and have no display name, so
  // the last part of the path is used.
  MapiFileDesc files[2] = {
      {0, 0, 0, const_cast<char*>(a.c_str()), nullptr, nullptr},
      {0, 0, 0, const_cast<char*>(b.c_str()), nullptr, nullptr},
  };
  MapiMessage m{};
  m.lpszSubject = const_cast<char*>("Alert from BACKUP");
  m.lpszNoteText = const_cast<char*>(" Tape drive offline");
  m.lpszDateReceived = const_cast<char*>("1991/03/23 12:00");
  m.flFlags = MAPI_UNREAD | MAPI_RECEIPT_REQUESTED;
  m.lpOriginator = &orig;
  m.nRecipCount = 3;
  m.lpRecips = recips;
  m.nFileCount = 2;
  m.lpFiles = files;
  ASSERT_EQ(Library().send(s, 0, &m, 0, 0), SUCCESS_SUCCESS);

  m.flFlags = MAPI_UNREAD;
  // `lpFiles` still points at the old array; the zero count alone makes this a mail without
  // attachments, and its text must then keep the leading space.
  m.nFileCount = 0;
  ASSERT_EQ(Library().send(s, 0, &m, 0, 0), SUCCESS_SUCCESS);

  // A missing attachment: nothing is sent.
  MapiFileDesc missing{0, 0, 0, const_cast<char*>("/nonexistent/file"), nullptr, nullptr};
  m.nFileCount = 1;
  m.lpFiles = &missing;
  // The session is valid and the rest of the message was just sent, so the missing file alone
  // causes this result.
  EXPECT_EQ(Library().send(s, 0, &m, 0, 0), static_cast<MAPI_ULONG>(MAPI_E_ATTACHMENT_NOT_FOUND));
  Library().logoff(s, 0, 0, 0);

  auto mails = smtp.WaitForMessages(2);
  ASSERT_EQ(mails.size(), 2u);
  const std::string& first = mails[0];
  EXPECT_NE(first.find("X-MailFrom: alert@example.com"), std::string::npos);
  // The envelope lists To and Cc recipients together, with the book name replaced by its address
  // and the empty entry gone.
  EXPECT_NE(first.find("X-RcptTo: night@example.com, boss@example.com"), std::string::npos);
  EXPECT_NE(first.find("Subject: Alert from BACKUP"), std::string::npos);
  EXPECT_NE(first.find("From: \"Ops\" <alert@example.com>"), std::string::npos);
  EXPECT_NE(first.find("To: \"Night Operator\" <night@example.com>"), std::string::npos);
  EXPECT_NE(first.find("Cc: <boss@example.com>"), std::string::npos);
  EXPECT_NE(first.find("Disposition-Notification-To: <alert@example.com>"), std::string::npos);
  EXPECT_NE(first.find("filename=\"report.txt\""), std::string::npos);
  EXPECT_NE(first.find("dGFwZSA3IGZhaWxlZAo="), std::string::npos);  // report.txt in base64
  EXPECT_NE(first.find("filename=\"blob.bin\""), std::string::npos);
  // The leading space gave way to the files, which come before the text.
  std::size_t text = first.find("Tape drive offline");
  ASSERT_NE(text, std::string::npos);
  // Since blob.bin is the second file, finding it ahead of the text shows the note came after it.
  // A name not found gives npos, the largest value, and fails too.
  EXPECT_LT(first.find("blob.bin"), text);
  EXPECT_EQ(first.find(" Tape drive offline"), std::string::npos);
  // The receipt flag was cleared for the second mail, so nothing may carry over from the first.
  EXPECT_EQ(mails[1].find("Disposition-Notification-To"), std::string::npos);
  EXPECT_NE(mails[1].find(" Tape drive offline"), std::string::npos);  // no files: text as is
  EXPECT_EQ(first.find("right"), std::string::npos);  // the password never travels in the mail
}

}  // namespace
}  // namespace vxmapi
