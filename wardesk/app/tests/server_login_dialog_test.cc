// The server login dialog worked as a user does: the checks before any
// connection, and a printer that refuses the password.
#include <QComboBox>
#include <QLineEdit>

#include "plat/netconn.h"
#include "print_peer.h"
#include "qt_test_env.h"
#include "recipient_fixture.h"
#include "server_login_dialog.h"

namespace wardesk {
namespace {

class ServerLoginTest : public RecipientPageTest {
 protected:
  // The dialog on screen with these fields, as the ticket page opens it.
  std::unique_ptr<ServerLoginDialog> Open(const char* server, const char* user, const char* password = "") {
    if (!app_) Start();
    auto dialog = std::make_unique<ServerLoginDialog>(*app_, app_->main_frame());
    dialog->server = server;
    dialog->user = user;
    dialog->password = password;
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QApplication::setActiveWindow(dialog.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    Type(dialog->DlgItem(IDC_SL_SERVER), server);
    Type(dialog->DlgItem(IDC_SL_USER), user);
    Type(dialog->DlgItem(IDC_SL_PASSWORD), password);
    return dialog;
  }
  static QComboBox* Printers(ServerLoginDialog& dialog) {
    return qobject_cast<QComboBox*>(dialog.DlgItem(IDC_SL_PRINTERS));
  }
};

TEST_F(ServerLoginTest, MissingFieldsAreRefusedBeforeAnyConnection) {
  AddSpoolQueue();
  struct Case {
    const char* user;
    int button;
    const char* message;
  } cases[] = {
      {"bob", fw::Dialog::kIdOk, kMsgMustSpecifyPrinter},        // OK with an empty printer list
      {"", IDC_SL_CONNECT, kMsgMustSpecifyUser},     // Connect without a user
      {"", fw::Dialog::kIdOk, kMsgMustSpecifyPrinter},           // the printer is asked for first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto dialog = Open("PRINTSRV", c.user, "secret");
    QString seen;
    AnswerMessage(&seen);
    Click(dialog->DlgItem(c.button));
    EXPECT_EQ(seen, c.message);
    EXPECT_TRUE(dialog->isVisible());
    QWidget* focus = dialog->focusWidget();
    EXPECT_TRUE(focus == Printers(*dialog) || focus == Printers(*dialog)->lineEdit());
    plat::NetCredentials credentials;
    EXPECT_FALSE(plat::FindNetConnection("\\\\PRINTSRV\\C$", &credentials));
    EXPECT_FALSE(plat::FindNetConnection("\\\\PRINTSRV\\LASER", &credentials));
  }
}

TEST_F(ServerLoginTest, EmptyServerIsAskedForFirst) {
  auto dialog = Open("", "", "");
  QString seen;
  AnswerMessage(&seen);
  Click(dialog->DlgItem(fw::Dialog::kIdOk));
  EXPECT_EQ(seen, kMsgMustSpecifyServer);
}

// ippeveprinter -A checks the credentials with PAM; a service without a
// configuration of its own knows no user, so the password is refused.
TEST_F(ServerLoginTest, PrinterRefusingThePasswordIsReportedAndNotKept) {
  plat::testing::IppPrinterPeer printer("vaultrix-test-no-such-service");
  if (!printer.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  plat::NetworkMap map(root_.platform().registry());
  ASSERT_EQ(map.SetQueue({std::string(plat::kDefaultProvider), "OFFICE", "PRINTSRV", ""}, "LOCKED", printer.uri()),
            plat::kSuccess);
  auto dialog = Open("PRINTSRV", "vaultrix-nobody", "wrong-pass");
  Printers(*dialog)->setEditText("LOCKED");
  const auto* password = qobject_cast<QLineEdit*>(dialog->DlgItem(IDC_SL_PASSWORD));
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  QTest::qWait(30);
  EXPECT_TRUE(dialog->grab().save(QString::fromStdString(wardesk_test::ScreenshotDir() + "/server-login-dialog.png")));

  QString seen;
  AnswerMessage(&seen);
  Click(dialog->DlgItem(fw::Dialog::kIdOk));
  EXPECT_EQ(seen, "Unknown User Name or Bad Password");
  EXPECT_TRUE(dialog->isVisible());
  plat::NetCredentials credentials;
  EXPECT_FALSE(plat::FindNetConnection("\\\\PRINTSRV\\LOCKED", &credentials));
  EXPECT_EQ(printer.log().find("wrong-pass"), std::string::npos);
}

}  // namespace
}  // namespace wardesk

namespace wardesk {
namespace {

// Opened on a server of the network listing: its printers in byte order,
// the first chosen; a server without printers ends the dialog at once.
TEST_F(ServerLoginTest, OpeningOnAServerListsItsPrinters) {
  AddSpoolQueue();
  plat::NetworkMap map(root_.platform().registry());
  ASSERT_EQ(map.SetQueue({std::string(plat::kDefaultProvider), "OFFICE", "PRINTSRV", ""}, "ALPHA", root_.dir() + "/a"),
            plat::kSuccess);
  AddMachine("OFFICE", "EMPTYSRV");
  Start();
  struct Case {
    const char* server;
    QStringList printers;  // empty: the dialog closes with the message
  } cases[] = {{"PRINTSRV", {"ALPHA", "LASER"}}, {"EMPTYSRV", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    ServerLoginDialog dialog(*app_, app_->main_frame());
    dialog.server = c.server;
    plat::NetResource resource;
    resource.remote_name = std::string("\\\\") + c.server;
    dialog.network_resource = resource;
    QStringList shown;
    QString seen;
    if (c.printers.isEmpty()) {
      AnswerMessage(&seen);
    } else {
      wardesk_test::WhenModal([&](QWidget*) {
        for (int i = 0; i < Printers(dialog)->count(); ++i) shown << Printers(dialog)->itemText(i);
        seen = Printers(dialog)->currentText();
        dialog.reject();
      });
    }
    EXPECT_EQ(dialog.DoModal(), fw::Dialog::kIdCancel);
    EXPECT_EQ(shown, c.printers);
    EXPECT_EQ(seen, c.printers.isEmpty() ? QString("This server has no attached printers .") : c.printers.front());
  }
}

}  // namespace
}  // namespace wardesk
