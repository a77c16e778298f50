// A ticket queue and an e-mail setup made in the manager's pages, delivered
// by the real alert service: the ticket printed on an IPP printer, the mail
// sent through an SMTP server that checks the stored password.
#include <stdlib.h>

#include <QLineEdit>
#include <QMessageBox>

#include "address_book_dialog.h"
#include "email.h"
#include "email_ids.h"
#include "fixtures/mail/smtp_peer.h"
#include "fixtures/ticket/peers.h"
#include "mail_settings.h"
#include "mail_sign_in_dialog.h"
#include "print_peer.h"
#include "recipient_fixture.h"
#include "server_login_dialog.h"
#include "ttix.h"
#include "ttix_ids.h"

namespace wardesk {
namespace {

constexpr const char* kWindows = "Microsoft Windows Network";
constexpr const char* kMailPassword = "Secret-77";
constexpr const char* kQueuePassword = "queue-pw-5";

class TicketMailRoundTripTest : public RecipientPageTest {
 protected:
  void SetUp() override {
    setenv("VAULTRIX_ROOT", root_.dir().c_str(), 1);
    Settings().WriteSettingString(alertcommon::kPathSubkey, nullptr, alertcommon::kLogValue, "C:\\ALERT\\LOG");
    root_.Write("drive_c/ALERT/LOG/.keep", "");
  }
  void TearDown() override { unsetenv("VAULTRIX_ROOT"); }

  static void DoubleClickRow(CIconListBox* list, const char* name) {
    const int row = list->FindRowExact(name);
    ASSERT_GE(row, 0) << name;
    list->scrollToItem(list->item(row));
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }
  // Typed, then the focus moves on (the pages write these on focus loss).
  static void TypeAndLeave(QWidget* edit, const QString& text) {
    // After a dialog the frame must be the active window again for focus
    // changes to count.
    QApplication::setActiveWindow(edit->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(edit->window()));
    edit->setFocus();
    Type(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
    QApplication::processEvents();
  }
  std::string Text(const std::string& relative) { return plat::TestRoot::Read(root_.dir() + relative); }
};

TEST_F(TicketMailRoundTripTest, QueueAndMailMadeInThePagesAreDeliveredByTheService) {
  if (!alert::testing::AlertProcess::Built()) GTEST_SKIP() << "alert and vxalert are not built";
  plat::testing::IppPrinterPeer printer;
  if (!printer.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  vxtest::SmtpPeer smtp(root_.dir(), "ops", kMailPassword);
  if (!smtp.Start()) GTEST_SKIP() << "aiosmtpd is not available";

  // The network, the mail library and its profile and address book, as the
  // administrator set them up.
  plat::NetworkMap map(root_.platform().registry());
  ASSERT_EQ(map.SetQueue({kWindows, "OFFICE", "PRINTSRV", ""}, "LASER", printer.uri()), plat::kSuccess);
  {
    plat::RegKey key;
    ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, VXMAPI_LIBRARY_MAP_KEY, "", 0,
                                                    plat::KEY_ALL_ACCESS, &key),
              plat::kSuccess);
    ASSERT_EQ(key.SetString(VXMAPI_WINDOWS_NAME, std::string(VAULTRIX_BINARY_DIR) + "/lib/libvxmapi.so"),
              plat::kSuccess);
  }
  vxmapi::MailSettings mail(plat::Root::At(root_.dir()));
  vxmapi::MailProfile profile;
  profile.name = "OPS";
  profile.smtp_url = smtp.url();
  profile.sender = "alert@example.com";
  profile.user_name = "ops";
  profile.timeout_seconds = 10;
  ASSERT_EQ(mail.SaveProfile(profile), plat::kSuccess);
  ASSERT_EQ(mail.SaveAddress({"Ann Archer", "ann@example.com"}), plat::kSuccess);

  // The ticket page: the server's queue with its user and password, the
  // header, the company.
  CTTix& ticket = StartOn<CTTix>(4);
  DoubleClickRow(ticket.network_list(), kWindows);
  DoubleClickRow(ticket.network_list(), "OFFICE");
  When<ServerLoginDialog>([](ServerLoginDialog* d) {
    Choose(d->DlgItem(IDC_SL_PRINTERS), "LASER");
    Type(d->DlgItem(IDC_SL_USER), "bob");
    Type(d->DlgItem(IDC_SL_PASSWORD), kQueuePassword);
    Click(d->DlgItem(fw::Dialog::kIdOk));
  });
  DoubleClickRow(ticket.network_list(), "\\\\PRINTSRV");
  ASSERT_EQ(ticket.recipient_list()->GetCount(), 1);
  TypeAndLeave(ticket.DlgItem(IDC_TT_HEADER), "Round trip header");
  TypeAndLeave(ticket.DlgItem(IDC_TT_COMPANY), "Tamberly Test");

  // The e-mail page: signed in on OPS, Ann picked for To, a subject.
  CMainFrame& frame = *app_->main_frame();
  ClickTab(frame, 5);
  auto* email = dynamic_cast<CEmail*>(frame.config_page(5));
  ASSERT_NE(email, nullptr);
  When<MailSignInDialog>([](MailSignInDialog* d) {
    Type(d->DlgItem(IDC_SI_NAME), "OPS");
    Type(d->DlgItem(IDC_SI_PASSWORD), kMailPassword);
    When<AddressBookDialog>([](AddressBookDialog* book) {
      auto found = book->book()->findItems("Ann Archer", Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1);
      found[0]->setSelected(true);
      Click(book->DlgItem(IDC_AB_ADD_TO));
      Click(book->DlgItem(fw::Dialog::kIdOk));
    });
    Click(d->DlgItem(fw::Dialog::kIdOk));
  });
  email->OnCmdMsg(ID_MAIL_ADDRESS);
  TypeAndLeave(email->subject_edit(), "Made in the pages");
  ClickTab(frame, 4);  // leaving the page, as the user moves on

  // The configuration holds both, the passwords not in clear.
  const alertcommon::AppConfig config = LoadConfig();
  ASSERT_EQ(config.print_queues.size(), 1u);
  EXPECT_EQ(config.print_queues[0].queue.Get(), "\\\\PRINTSRV\\LASER");
  ASSERT_EQ(config.email.size(), 1u);
  EXPECT_EQ(config.email[0].name.Get(), "Ann Archer");
  EXPECT_EQ(FileBytes().find(kMailPassword), std::string::npos);

  // The service delivers an alert that asks for both.
  alert::testing::AlertProcess service(root_.dir(), 100);
  std::string out;
  ASSERT_EQ(service.Vxalert({"send", "--app", "ALERT", "--methods", "ticket,email", "--message", "Tape drive offline"},
                            &out),
            0)
      << out;
  const auto jobs = printer.WaitForJobs(1, 20000);
  const auto mails = smtp.WaitForMessages(1, 20000);
  const std::string log = Text("/drive_c/ALERT/LOG/ALERT.LOG");
  ASSERT_EQ(jobs.size(), 1u) << log << service.Output() << printer.log();
  const auto pages = plat::testing::PdfLayoutPages(jobs[0]);
  ASSERT_FALSE(pages.empty());
  for (const char* text : {"Round trip header", "Tamberly Test", "Tape drive offline"}) {
    EXPECT_NE(pages[0].find(text), std::string::npos) << text << "\n" << pages[0];
  }
  ASSERT_EQ(mails.size(), 1u) << log << service.Output();
  EXPECT_NE(mails[0].find("ann@example.com"), std::string::npos) << mails[0];
  EXPECT_NE(mails[0].find("Subject: Made in the pages"), std::string::npos) << mails[0];
  EXPECT_NE(mails[0].find("Tape drive offline"), std::string::npos) << mails[0];
  for (const char* secret : {kMailPassword, kQueuePassword}) {
    EXPECT_EQ(log.find(secret), std::string::npos);
    EXPECT_EQ(service.Output().find(secret), std::string::npos);
    EXPECT_EQ(printer.log().find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace wardesk
