// The e-mail page worked as a user does, with the real mail library: the
// sign-in checked by an SMTP server on loopback, recipients picked in the
// library's address book, attachments, the subject and the return receipt.
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>

#include "address_book_dialog.h"
#include "email.h"
#include "email_ids.h"
#include "fixtures/mail/smtp_peer.h"
#include "mail_settings.h"
#include <QHeaderView>
#include <QTreeView>

#include "mail_sign_in_dialog.h"
#include "recipient_fixture.h"

namespace wardesk {
namespace {

// Used for both the server's login and the profiles' user name, so the two cannot drift apart.
constexpr const char* kUser = "ops";
constexpr const char* kPassword = "Secret-77";

// Tests of the page with the mail library mapped in the test's own registry. A window's answer is
// set up with When before the command that opens it, because OnCmdMsg returns after the dialogs
// have closed. Where several windows follow one another, each answer sets up the next.
class EmailPageTest : public RecipientPageTest {
 protected:
  // The variable gives the test's root to code that is not handed root_; TearDown removes it, so
  // that no later test inherits this directory.
  void SetUp() override {
    setenv("VAULTRIX_ROOT", root_.dir().c_str(), 1);
    MapLibrary(std::string(VAULTRIX_BINARY_DIR) + "/lib/libvxmapi.so");
    // These are the names that Pick looks up in the address book.
    for (auto [name, address] : {std::pair{"Ann Archer", "ann@example.com"}, std::pair{"bob Baker", "bob@example.com"},
                                 std::pair{"Carol Cole", "carol@example.com"}}) {
      ASSERT_EQ(mail().SaveAddress({name, address}), plat::kSuccess);
    }
  }
  void TearDown() override { unsetenv("VAULTRIX_ROOT"); }

  // Built anew for each call over the test's root, so the fixture holds no settings of its own
  // that could go stale.
  vxmapi::MailSettings mail() { return vxmapi::MailSettings(plat::Root::At(root_.dir())); }
  // A later call overwrites the entry written by SetUp, which is how a test puts another library
  // file in its place.
  void MapLibrary(const std::string& file) {
    plat::RegKey key;
    ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, VXMAPI_LIBRARY_MAP_KEY, "", 0,
                                                    plat::KEY_ALL_ACCESS, &key),
              plat::kSuccess);
    ASSERT_EQ(key.SetString(VXMAPI_WINDOWS_NAME, file), plat::kSuccess);
  }
  // The profile `name` through `url`, logging in as "ops".
  void AddProfile(const char* name, const std::string& url, std::uint32_t timeout_seconds = 10) {
    vxmapi::MailProfile p;
    p.name = name;
    p.smtp_url = url;
    p.sender = "alert@example.com";
    p.user_name = kUser;
    p.timeout_seconds = timeout_seconds;
    ASSERT_EQ(mail().SaveProfile(p), plat::kSuccess);
  }
  // An SMTP server that checks the login "ops" / kPassword, and profile OPS on it.
  bool StartServer() {
    smtp_ = std::make_unique<vxtest::SmtpPeer>(root_.dir(), kUser, kPassword);
    // A server that does not start gives false, and the tests that need it are skipped instead of
    // failing.
    if (!smtp_->Start()) return false;
    // Saved after Start, because the profile takes the URL of the running server.
    AddProfile("OPS", smtp_->url());
    return true;
  }

  static QLineEdit* Edit(fw::Dialog* d, int id) { return qobject_cast<QLineEdit*>(d->DlgItem(id)); }
  // The sign-in answered with `name` and `password`; what it proposed is
  // kept in `*proposed`. `then` is set up for the window after it.
  static void SignIn(const QString& name, const QString& password, std::function<void()> then = nullptr,
                     QString* proposed = nullptr) {
    // The captures are copies, since the answer runs long after SignIn has returned. The string
    // behind `proposed` belongs to the caller and must live until then.
    When<MailSignInDialog>([=](MailSignInDialog* d) {
      if (proposed) *proposed = Edit(d, IDC_SI_NAME)->text();
      Type(Edit(d, IDC_SI_NAME), name);
      Type(Edit(d, IDC_SI_PASSWORD), password);
      // Must come before the click: OK leads straight to the next window, whose answer has to be
      // waiting by then.
      if (then) then();
      Click(d->DlgItem(fw::Dialog::kIdOk));
    });
  }
  static void CancelSignIn() {
    When<MailSignInDialog>([](MailSignInDialog* d) { Click(d->DlgItem(fw::Dialog::kIdCancel)); });
  }
  // The address book answered with these names for To and CC.
  static void Pick(QStringList to, QStringList cc, bool ok = true) {
    When<AddressBookDialog>([=](AddressBookDialog* d) {
      for (auto [names, button] : {std::pair{to, IDC_AB_ADD_TO}, std::pair{cc, IDC_AB_ADD_CC}}) {
        // Without this the names chosen for To would still be selected and would go to CC as well.
        d->book()->clearSelection();
        for (const QString& n : names) {
          auto found = d->book()->findItems(n, Qt::MatchExactly);
          // Guards the access below: a missing name ends this answer here instead of reading past
          // an empty list.
          ASSERT_EQ(found.size(), 1) << n.toStdString();
          found[0]->setSelected(true);
        }
        // Clicked for an empty list too, so adding with nothing selected must change nothing.
        Click(d->DlgItem(button));
      }
      // With `ok` false the choices are made all the same and then cancelled, which shows that
      // they are dropped.
      Click(d->DlgItem(ok ? fw::Dialog::kIdOk : fw::Dialog::kIdCancel));
    });
  }
  static QStringList Rows(QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
  }
  // The stored recipients as "To:name" / "CC:name".
  QStringList Stored() {
    QStringList out;
    for (const EmailRecipient& r : LoadConfig().email) {
      // Class 1 is To; any other value is shown as CC.
      out << QString(r.recipient_class == 1 ? "To:" : "CC:") + QString::fromStdString(r.name.Get());
    }
    return out;
  }
  // Tells whether the configuration was saved: a save puts a new file in place of the old one, so
  // the inode changes even when the bytes are the same. Gives 0 while there is no file.
  ino_t FileInode() {
    struct stat st {};
    return ::stat((root_.dir() + "/drive_c/ALERT/ALERT.CFG").c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // The file dialog answered with `path`.
  static void AttachWhenAsked(const std::string& path) {
    When<QFileDialog>([path](QFileDialog* d) {
      // Typed into the name field as a user does (selectFile is lazy while
      // the directory is still being read).
      auto* name = d->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->text(), "*.*") << "the initial file name";
      // Inside the main window, with the size column in view.
      EXPECT_LE(d->width(), CMainFrame::kWidth);
      EXPECT_LE(d->height(), CMainFrame::kHeight);
      if (auto* files = d->findChild<QTreeView*>("treeView")) {
        // The right edge of column 1 is its left edge plus its width: a column starting at 200 and
        // 80 wide ends at 280, which must fit in the viewport.
        const int size_column_end = files->header()->sectionViewportPosition(1) + files->header()->sectionSize(1);
        EXPECT_LE(size_column_end, files->viewport()->width());
      }
      name->setText(QString::fromStdString(path));
      // The cast is needed because accept is protected in QFileDialog and public in QDialog; being
      // virtual, it still runs the file dialog's own version.
      static_cast<QDialog*>(d)->accept();  // QFileDialog::accept checks the name
      EXPECT_FALSE(d->isVisible()) << path;
      // A refused name leaves the dialog open; closing it here lets the test go on to report the
      // failure instead of hanging.
      if (d->isVisible()) d->reject();
    });
  }

  // Held by the fixture, so the server outlives the helper that started it.
  std::unique_ptr<vxtest::SmtpPeer> smtp_;
};

TEST_F(EmailPageTest, SignInProposesTheLoggedOnUserOrTheStoredProfile) {
  struct Case {
    const char* stored;
    // With no stored profile the logged-on name is proposed, cut to 19 characters: of a name with
    // 25, the last 6 are dropped.
    std::string proposed;
  } cases[] = {{"", LoggedOnUserName().substr(0, 19)}, {"OPS", "OPS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    alertcommon::AppConfig config = alertcommon::AppConfig::Empty();
    config.settings.email.profile.Set(c.stored);
    // Stored in both cases, so the password is expected back even where the profile name is empty.
    config.settings.email.SetPassword("pw");
    SaveConfig(config);
    CEmail& page = StartOn<CEmail>(5);
    QString proposed, password;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    // The starting values are the opposite of what is expected below, so the checks fail if the
    // answer never ran.
    bool ok_enabled = true, ok_after_typing = false, still_open = false;
    QString empty_name_message;
    // Capturing by reference works here because OnCmdMsg below returns after the dialog has
    // closed, while these locals still exist.
    When<MailSignInDialog>([&](MailSignInDialog* d) {
      proposed = Edit(d, IDC_SI_NAME)->text();
      password = Edit(d, IDC_SI_PASSWORD)->text();
      echo = Edit(d, IDC_SI_PASSWORD)->echoMode();
      EXPECT_EQ(d->focusWidget(), Edit(d, IDC_SI_PASSWORD));
      Type(Edit(d, IDC_SI_NAME), "");
      ok_enabled = d->DlgItem(fw::Dialog::kIdOk)->isEnabled();
      // OK reached with an empty name anyway (the default button's key).
      AnswerMessage(&empty_name_message);
      d->OnCmdMsg(fw::Dialog::kIdOk);
      still_open = d->isVisible();
      Type(Edit(d, IDC_SI_NAME), "x");
      ok_after_typing = d->DlgItem(fw::Dialog::kIdOk)->isEnabled();
      Click(d->DlgItem(fw::Dialog::kIdCancel));
    });
    page.OnCmdMsg(ID_MAIL_ADDRESS);
    EXPECT_EQ(proposed.toStdString(), c.proposed);
    EXPECT_EQ(password, "pw");
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_FALSE(ok_enabled) << "no name, no OK";
    EXPECT_TRUE(ok_after_typing);
    EXPECT_EQ(empty_name_message, kMsgInputUserName);
    EXPECT_TRUE(still_open);
    EXPECT_EQ(LoadConfig().settings.email.profile.Get(), c.stored) << "a cancelled sign-in keeps what was stored";
    // The next pass starts the program again, so this one first gives up its frame and its
    // instance mutex.
    app_->ExitInstance();
    app_.reset();
  }
}

// The shared session is tried first whatever was typed: with a default
// profile that needs no login, a name the mail library does not know still
// opens the address book (and is kept, as typed).
TEST_F(EmailPageTest, TheSharedSessionIsTriedFirstEveryTime) {
  vxmapi::MailProfile open;
  open.name = "OPEN";
  // The profile has no user name, unlike those of AddProfile, and the test starts no server for
  // this address.
  open.smtp_url = "smtp://127.0.0.1:1";
  open.sender = "alert@example.com";
  ASSERT_EQ(mail().SaveProfile(open), plat::kSuccess);
  ASSERT_EQ(mail().SetDefaultProfile("OPEN"), plat::kSuccess);
  CEmail& page = StartOn<CEmail>(5);
  // The book is answered right after the sign-in, with no message box in between: the unknown name
  // is not refused.
  SignIn("NOBODYKNOWN", "any", [] { Pick({"Ann Archer"}, {}); });
  page.OnCmdMsg(ID_MAIL_ADDRESS);
  EXPECT_EQ(Rows(page.to_list()), QStringList{"Ann Archer"});
  EXPECT_EQ(LoadConfig().settings.email.profile.Get(), "NOBODYKNOWN");
}

// A second pick replaces both lists; the checked name and password are kept
// for the service in the owner-only file.
TEST_F(EmailPageTest, SecondPickReplacesToAndCc) {
  if (!StartServer()) GTEST_SKIP() << "aiosmtpd is not available";
  CEmail& page = StartOn<CEmail>(5);
  // Carol is picked before Ann, yet the lists below show Ann first: the order of picking does not
  // count.
  SignIn("OPS", kPassword, [] { Pick({"Carol Cole", "Ann Archer"}, {"bob Baker"}); });
  page.OnCmdMsg(ID_MAIL_ADDRESS);
  EXPECT_EQ(Rows(page.to_list()), (QStringList{"Ann Archer", "Carol Cole"}));
  EXPECT_EQ(Rows(page.cc_list()), (QStringList{"bob Baker"}));
  EXPECT_EQ(Stored(), (QStringList{"To:Ann Archer", "To:Carol Cole", "CC:bob Baker"}));
  alertcommon::AppConfig stored = LoadConfig();
  EXPECT_EQ(stored.settings.email.profile.Get(), "OPS");
  // The password has to come back whole from the store although its clear bytes are not in the
  // file.
  EXPECT_EQ(stored.settings.email.Password(), kPassword);
  EXPECT_EQ(stored.flags.bytes[alertcommon::kSlotEmail], 1);
  EXPECT_EQ(FileBytes().find(kPassword), std::string::npos) << "never in clear on disk";
  struct stat st {};
  ASSERT_EQ(::stat((root_.dir() + "/drive_c/ALERT/ALERT.CFG").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type; 0600 is read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Signed in again with what is stored: only the new choice is left.
  QString proposed;
  // Carol and Ann are not picked this time, so a page that added to its lists instead of replacing
  // them would still show them.
  SignIn("OPS", kPassword, [] { Pick({"bob Baker"}, {}); }, &proposed);
  page.OnCmdMsg(ID_MAIL_ADDRESS);
  EXPECT_EQ(proposed, "OPS");
  EXPECT_EQ(Rows(page.to_list()), (QStringList{"bob Baker"}));
  EXPECT_TRUE(Rows(page.cc_list()).isEmpty());
  EXPECT_EQ(Stored(), (QStringList{"To:bob Baker"}));

  // A cancelled address book leaves the lists as they were.
  SignIn("OPS", kPassword, [] { Pick({"Ann Archer"}, {"Carol Cole"}, false); });
  page.OnCmdMsg(ID_MAIL_ADDRESS);
  EXPECT_EQ(Stored(), (QStringList{"To:bob Baker"}));
}

// Refused, the sign-in comes again with what is stored, not with what was
// typed.
TEST_F(EmailPageTest, WrongPasswordIsRefusedAndAskedAgain) {
  if (!StartServer()) GTEST_SKIP() << "aiosmtpd is not available";
  alertcommon::AppConfig config = alertcommon::AppConfig::Empty();
  config.settings.email.profile.Set("OPS");
  config.settings.email.SetPassword("pw-old");
  SaveConfig(config);
  // Taken after the configuration is saved, so any later write that changes the bytes shows up in
  // the comparison at the end.
  const std::string file = FileBytes();
  CEmail& page = StartOn<CEmail>(5);
  QString seen, name_again, password_again;
  // Three windows follow one another: sign-in, message, sign-in again. Each answer is set up
  // inside the one before, so the second sign-in's answer cannot be used up by the first window.
  SignIn("OPS", "wrong", [&] {
    When<QMessageBox>([&](QMessageBox* box) {
      seen = box->text();
      When<MailSignInDialog>([&](MailSignInDialog* d) {
        name_again = Edit(d, IDC_SI_NAME)->text();
        password_again = Edit(d, IDC_SI_PASSWORD)->text();
        Click(d->DlgItem(fw::Dialog::kIdCancel));
      });
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
  });
  page.OnCmdMsg(ID_MAIL_ADDRESS);
  EXPECT_EQ(seen, kMsgBadMailbox);
  EXPECT_EQ(name_again, "OPS");
  // "wrong" was typed, so "pw-old" can only have come from the stored configuration.
  EXPECT_EQ(password_again, "pw-old");
  EXPECT_EQ(FileBytes(), file) << "nothing written after a cancelled sign-in";
  // The page is usable again once the failed sign-in is over.
  EXPECT_TRUE(page.isEnabled());
}

// A mail server that accepts the connection and never greets: the page's
// wait ends on the platform's clock, the library's on the profile's
// time-out; the window handles its events meanwhile.
TEST_F(EmailPageTest, SilentMailServerFailsWithinTheTimeOut) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one at bind; getsockname reads it back for the
  // URL.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Nothing accepts the connections. The system completes them from the backlog by itself, so a
  // client gets connected and then waits for a greeting that does not come.
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string url = "smtp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/alerthost";
  // The same address with two time-outs decides who gives up first. With 60 seconds the page's own
  // limit, 30 in its message, ends the wait; with 1 second the library fails before that and its
  // error code is shown.
  AddProfile("SLOW", url, 60);
  AddProfile("QUICK", url, 1);

  struct Case {
    const char* profile;
    QString message;
    bool advance_clock;
  } cases[] = {{"SLOW", QString(kMsgMailServerTimeout).arg(30), true},
               {"QUICK", QString(kMsgMailServerFailed).arg(MAPI_E_NETWORK_FAILURE), false}};
  CEmail& page = StartOn<CEmail>(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    int ticks = 0;
    bool disabled_while_waiting = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      ++ticks;
      // Once seen disabled, the flag stays set, although the page is enabled again by the end.
      disabled_while_waiting |= !page.isEnabled();
      // At 20 ms a tick this comes after about 200 ms of real time. The test clock then jumps over
      // the whole limit, so the test need not wait it out; the equality makes it jump once.
      if (c.advance_clock && ticks == 10) root_.clock().Advance(CEmail::kSignInTimeoutMs);
    });
    QString seen;
    SignIn(c.profile, "pw", [&] {
      // Started as the sign-in is answered, so the ticks do not include the time before it.
      ticker.start(20);
      AnswerMessage(&seen);
      // After the message the sign-in comes again and would keep OnCmdMsg from returning if it
      // were not cancelled.
      CancelSignIn();
    });
    QElapsedTimer real;
    real.start();
    page.OnCmdMsg(ID_MAIL_ADDRESS);
    ticker.stop();
    EXPECT_EQ(seen, c.message);
    EXPECT_GE(ticks, 5) << "the window handled its events while waiting";
    EXPECT_TRUE(disabled_while_waiting);
    // Real time, well under the 30 and 60 second limits, so neither was waited out.
    EXPECT_LT(real.elapsed(), 10000);
    EXPECT_TRUE(page.isEnabled());
    EXPECT_EQ(FileBytes(), "") << "an unchecked password is not kept";
  }
  ::close(listener);
}

TEST_F(EmailPageTest, WithoutTheMailLibraryAddressTellsSo) {
  // Replaces the mapping made by SetUp with a file that is not there.
  MapLibrary(root_.dir() + "/no-such-library.so");
  CEmail& page = StartOn<CEmail>(5);
  QString seen;
  // No sign-in answer is set up: the message has to come before any name is asked for.
  AnswerMessage(&seen);
  page.OnCmdMsg(ID_MAIL_ADDRESS);
  EXPECT_EQ(seen, kMsgNoMailLibrary);
}

TEST_F(EmailPageTest, AttachWorksAgainAfterADetachFromTen) {
  CEmail& page = StartOn<CEmail>(5);
  std::vector<std::string> files;
  // Eleven files: ten fill the list and the last is kept for the attach after the detach.
  for (int i = 0; i < 11; ++i) {
    files.push_back(root_.dir() + "/file" + std::to_string(i) + ".txt");
    root_.Write("file" + std::to_string(i) + ".txt", "x");
  }
  for (int i = 0; i < 10; ++i) {
    AttachWhenAsked(files[i]);
    page.OnCmdMsg(ID_MAIL_ATTACH);
  }
  ASSERT_EQ(LoadConfig().settings.attachments.used(), 10);
  QString seen;
  // A message is answered here and no file dialog, so the page must refuse before it asks for a
  // file.
  AnswerMessage(&seen);
  page.OnCmdMsg(ID_MAIL_ATTACH);
  EXPECT_EQ(seen, kMsgTooManyAttachments);

  // Detach without a selection does nothing; with one it removes that file.
  page.file_list()->setCurrentRow(-1);
  page.file_list()->clearSelection();
  page.OnCmdMsg(ID_MAIL_DETACH);
  EXPECT_EQ(page.file_list()->count(), 10);
  page.file_list()->setCurrentRow(3);
  Click(page.DlgItem(ID_MAIL_DETACH));
  EXPECT_EQ(LoadConfig().settings.attachments.used(), 9);
  AttachWhenAsked(files[10]);
  Click(page.DlgItem(ID_MAIL_ATTACH));
  const alertcommon::EmailAttachments stored = LoadConfig().settings.attachments;
  ASSERT_EQ(stored.used(), 10);
  // With files[3] gone the later ones move up one place: files[4] is now at 3, files[9] at 8, and
  // the new file takes the free last place, 9.
  EXPECT_EQ(stored.path[3].Get(), files[4]) << "list order";
  EXPECT_EQ(stored.path[9].Get(), files[10]);
}

TEST_F(EmailPageTest, UnchangedSubjectWritesNothing) {
  CEmail& page = StartOn<CEmail>(5);
  QLineEdit* subject = page.subject_edit();
  // Any other control will do: the subject is saved when its field loses the focus.
  QWidget* other = page.file_list();
  struct Step {
    const char* typed;  // null: left untouched
    // The second "Tape failed" is typed anew but equals what is stored, so it must not cause a
    // write; "Disk full" differs and must.
    bool written;
  } steps[] = {{nullptr, false}, {"Tape failed", true}, {nullptr, false}, {"Tape failed", false}, {"Disk full", true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.typed ? s.typed : "(untouched)");
    // Taken anew for every step, so each step is judged by its own write alone.
    const ino_t before = FileInode();
    subject->setFocus();
    if (s.typed) Type(subject, s.typed);
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(FileInode() != before, s.written);
    if (s.typed) EXPECT_EQ(LoadConfig().settings.email.subject.Get(), s.typed);
  }
}

TEST_F(EmailPageTest, ReturnReceiptCheckMarkFollowsTheBox) {
  // Started with the whole frame and reached by clicks, because the test needs the menu as well as
  // the page.
  CMainFrame& frame = Start();
  ClickTool(frame, ID_WINDOW_CONFIG);
  ClickTab(frame, 5);
  auto& page = *dynamic_cast<CEmail*>(frame.config_page(5));
  QAction* item = frame.MenuAction(ID_RETURN_RECEIPT);
  ASSERT_NE(item, nullptr);
  // Every step turns the mark over, from the box or the menu, so both must work on one shared
  // state; two menu steps in a row check that the menu item can also set it again.
  struct Step {
    bool menu;  // the menu item, else a click on the box
    bool checked;
  } steps[] = {{false, true}, {true, false}, {true, true}, {false, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.menu ? "menu" : "box");
    if (s.menu) {
      item->trigger();
    } else {
      // Clicks near the left edge, where the box is drawn; the centre of a wide control may lie
      // beyond its text, where a click does not count.
      QTest::mouseClick(page.receipt_box(), Qt::LeftButton, {}, QPoint(5, page.receipt_box()->height() / 2));
    }
    // Called directly, so the menu's mark is brought up to date before it is compared.
    frame.UpdateCmdUI();
    EXPECT_EQ(page.receipt_box()->isChecked(), s.checked);
    EXPECT_EQ(item->isChecked(), s.checked);
    EXPECT_EQ(LoadConfig().settings.email.return_receipt, s.checked ? 1 : 0);
  }
}

TEST_F(EmailPageTest, ScreenshotsOfThePageAndItsDialogs) {
  alertcommon::AppConfig config = alertcommon::AppConfig::Empty();
  // Class 1 goes to To and class 2 to CC, so both lists have something to show.
  for (auto [name, klass] : {std::pair{"Ann Archer", 1}, std::pair{"Carol Cole", 1}, std::pair{"bob Baker", 2}}) {
    EmailRecipient r;
    r.name.Set(name);
    r.recipient_class = klass;
    config.email.push_back(r);
  }
  config.settings.email.subject.Set("Backup job failed");
  config.settings.email.return_receipt = 1;
  config.settings.email.profile.Set("OPS");
  config.settings.email.SetPassword("pw");
  // The paths sit in fixed places, so the number in use has to be set along with them.
  config.settings.attachments.count = 1;
  config.settings.attachments.path[0].Set("/var/log/vaultrix/job.log");
  // The recipients were pushed straight into the vector, so the stored counts must be brought into
  // line before saving.
  config.SyncCounts();
  SaveConfig(config);
  CEmail& page = StartOn<CEmail>(5);
  const std::string dir = wardesk_test::ScreenshotDir();
  // Lets pending events run, so the picture shows the page fully laid out.
  QTest::qWait(30);
  EXPECT_TRUE(page.grab().save(QString::fromStdString(dir + "/email-page.png")));
  When<MailSignInDialog>([dir](MailSignInDialog* d) {
    EXPECT_TRUE(d->grab().save(QString::fromStdString(dir + "/mail-sign-in-dialog.png")));
    Click(d->DlgItem(fw::Dialog::kIdCancel));
  });
  page.OnCmdMsg(ID_MAIL_ADDRESS);

  When<QFileDialog>([dir](QFileDialog* d) {
    QTest::qWait(100);
    EXPECT_TRUE(d->grab().save(QString::fromStdString(dir + "/attach-dialog.png")));
    // Cancelled, so the command returns without attaching a file.
    d->reject();
  });
  page.OnCmdMsg(ID_MAIL_ATTACH);

  std::vector<VxMapiBookEntry> book = {{"Ann Archer", "ann@example.com"}, {"bob Baker", "bob@example.com"},
                                       {"Carol Cole", "carol@example.com"}};
  // Built directly from a fixed list, so this picture needs neither a sign-in nor a mail server.
  AddressBookDialog d(*app_, kMailboxCaption, kRecipientsLabel, book, 2, &page);
  d.show();
  d.book()->item(0)->setSelected(true);
  Click(d.DlgItem(IDC_AB_ADD_TO));
  // Ann would otherwise still be selected and be added to CC along with bob.
  d.book()->clearSelection();
  d.book()->item(1)->setSelected(true);
  Click(d.DlgItem(IDC_AB_ADD_CC));
  QTest::qWait(30);
  EXPECT_TRUE(d.grab().save(QString::fromStdString(dir + "/address-book-dialog.png")));
}

}  // namespace
}  // namespace wardesk
