// The server login dialog worked as a user does: the checks before any
// connection, and a printer that refuses the password.
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <vector>

#include "plat/netconn.h"
#include "print_peer.h"
#include "qt_test_env.h"
#include "recipient_fixture.h"
#include "framework/simple_combo_box.h"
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
  // The next message boxes in turn, each ended with its button; their texts
  // are appended to `*seen`.
  static void AnswerMessages(std::vector<QMessageBox::StandardButton> buttons, QStringList* seen) {
    if (buttons.empty()) return;
    wardesk_test::WhenModal([buttons, seen](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      *seen << box->text();
      AnswerMessages({buttons.begin() + 1, buttons.end()}, seen);
      QTest::mouseClick(box->button(buttons.front()), Qt::LeftButton);
    });
  }
  // \\PRINTSRV\SILENT on a print server that never answers.
  void AddSilentQueue(const plat::testing::SilentPeer& silent) {
    plat::NetworkMap map(root_.platform().registry());
    ASSERT_EQ(map.SetQueue({std::string(plat::kDefaultProvider), "OFFICE", "PRINTSRV", ""}, "SILENT", silent.uri()),
              plat::kSuccess);
  }
  static bool Held(const char* remote, std::string* user = nullptr) {
    plat::NetCredentials credentials;
    const bool held = plat::FindNetConnection(remote, &credentials);
    if (user) *user = credentials.user;
    return held;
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
    std::string resource;  // the listing's remote name of the server
    QStringList printers;  // empty: the dialog closes with the message
  } cases[] = {
      {"PRINTSRV", "\\\\PRINTSRV", {"ALPHA", "LASER"}},
      {"EMPTYSRV", "\\\\EMPTYSRV", {}},
      // Below a network the entries are its domains, names without a
      // backslash: none is a printer.
      {"PRINTSRV", std::string(plat::kDefaultProvider), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    ServerLoginDialog dialog(*app_, app_->main_frame());
    dialog.server = c.server;
    plat::NetResource resource;
    resource.remote_name = c.resource;
    dialog.network_resource = resource;
    QStringList shown;
    QString seen;
    if (c.printers.isEmpty()) {
      AnswerMessage(&seen);
    } else {
      wardesk_test::WhenModal([&](QWidget*) {
        for (int i = 0; i < Printers(dialog)->count(); ++i) shown << Printers(dialog)->itemText(i);
        seen = Printers(dialog)->currentText();
        EXPECT_EQ(dialog.focusWidget(), dialog.DlgItem(IDC_SL_USER));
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

namespace wardesk {
namespace {

constexpr const char* kMsgMissingTicketInfo = "Missing Trouble Ticket Information.";

// The workstation holds a log-on to the server under "alice": checking "bob"
// asks first. Yes takes bob unchecked; No leaves everything as it was.
TEST_F(ServerLoginTest, ConnectionUnderAnotherUserAsksFirst) {
  AddSpoolQueue();
  Start();
  const plat::NetResource held{plat::RESOURCETYPE_DISK, "", "\\\\PRINTSRV\\C$", ""};
  struct Case {
    int button;
    QMessageBox::StandardButton answer;
    QStringList messages;
    bool closed;       // the dialog ended with OK
    bool alice_kept;   // alice's log-on is still there afterwards
  } cases[] = {
      {fw::Dialog::kIdOk, QMessageBox::Yes, {kMsgAlreadyConnected}, true, true},
      {fw::Dialog::kIdOk, QMessageBox::No, {kMsgAlreadyConnected}, false, true},
      // Connect goes on and drops the share at its end, as it always does.
      {IDC_SL_CONNECT, QMessageBox::Yes, {kMsgAlreadyConnected, kMsgMissingTicketInfo}, false, false},
      {IDC_SL_CONNECT, QMessageBox::No, {kMsgAlreadyConnected}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages.join(" / ").toStdString() + (c.answer == QMessageBox::Yes ? " Yes" : " No"));
    ASSERT_EQ(plat::WNetAddConnection2A(root_.platform(), held, "pw", "alice", 0), plat::kSuccess);
    auto dialog = Open("PRINTSRV", "bob", "secret");
    Printers(*dialog)->setEditText("LASER");
    QStringList seen;
    std::vector<QMessageBox::StandardButton> answers{c.answer};
    if (c.messages.size() > 1) answers.push_back(QMessageBox::Ok);
    AnswerMessages(answers, &seen);
    Click(dialog->DlgItem(c.button));
    EXPECT_EQ(seen, c.messages);
    EXPECT_EQ(dialog->isVisible(), !c.closed);
    if (c.closed) {
      EXPECT_EQ(dialog->result(), fw::Dialog::kIdOk);
      EXPECT_EQ(dialog->printer, "LASER");
      EXPECT_EQ(dialog->user, "bob");
    }
    std::string user;
    EXPECT_EQ(Held("\\\\PRINTSRV\\C$", &user), c.alice_kept);
    if (c.alice_kept) EXPECT_EQ(user, "alice");
    EXPECT_FALSE(Held("\\\\PRINTSRV\\LASER"));
    plat::WNetCancelConnectionA(held.remote_name, true);
  }
}

// Connect logs on to "C$", or to "SYS" for another network kind, holds it
// while the printers are listed and drops it at the end.
TEST_F(ServerLoginTest, ConnectLogsOnToTheShareOfTheNetworkKind) {
  AddSpoolQueue();
  struct Case {
    int network_kind;
    const char* share;
    const char* other;
  } cases[] = {{1, "\\\\PRINTSRV\\C$", "\\\\PRINTSRV\\SYS"}, {2, "\\\\PRINTSRV\\SYS", "\\\\PRINTSRV\\C$"},
               {0, "\\\\PRINTSRV\\SYS", "\\\\PRINTSRV\\C$"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    auto dialog = Open("PRINTSRV", "bob", "secret");
    dialog->network_kind = c.network_kind;
    QString seen;
    std::string user;
    bool held = false, other = true;
    wardesk_test::WhenModal([&](QWidget* modal) {
      held = Held(c.share, &user);
      other = Held(c.other);
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      seen = box->text();
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    Click(dialog->DlgItem(IDC_SL_CONNECT));
    EXPECT_EQ(seen, kMsgMissingTicketInfo);  // no network resource was given
    EXPECT_TRUE(held);
    EXPECT_EQ(user, "bob");
    EXPECT_FALSE(other);
    EXPECT_FALSE(Held(c.share));
  }
}

// Connect and OK against an IPP printer: the log-on is checked against the
// server's queue, the printers listed, the chosen one verified, and nothing
// is held afterwards. A password the printer wants and was not given is an
// invalid password.
TEST_F(ServerLoginTest, ConnectAndOkAgainstIppPrinters) {
  plat::testing::IppPrinterPeer open_printer;
  plat::testing::IppPrinterPeer locked("vaultrix-test-no-such-service");
  if (!open_printer.ready() || !locked.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  plat::NetworkMap map(root_.platform().registry());
  const plat::NetMachine office{std::string(plat::kDefaultProvider), "OFFICE", "PRINTSRV", ""};
  const plat::NetMachine vault{std::string(plat::kDefaultProvider), "OFFICE", "VAULTSRV", ""};
  ASSERT_EQ(map.SetQueue(office, "COLOR", open_printer.uri()), plat::kSuccess);
  ASSERT_EQ(map.SetQueue(office, "BW", open_printer.uri()), plat::kSuccess);
  ASSERT_EQ(map.SetQueue(vault, "LOCKED", locked.uri()), plat::kSuccess);

  auto dialog = Open("PRINTSRV", "bob", "secret");
  plat::NetResource resource;
  resource.remote_name = "\\\\PRINTSRV";
  dialog->network_resource = resource;
  Click(dialog->DlgItem(IDC_SL_CONNECT));
  ASSERT_EQ(Printers(*dialog)->count(), 2);
  EXPECT_EQ(Printers(*dialog)->itemText(0), "BW");
  EXPECT_EQ(Printers(*dialog)->currentText(), "BW");
  EXPECT_FALSE(Held("\\\\PRINTSRV\\C$"));
  // A simple combo box: the printers stay in view below the name; a click
  // on one chooses it.
  auto* simple = qobject_cast<fw::SimpleComboBox*>(Printers(*dialog));
  ASSERT_NE(simple, nullptr);
  QListView* view = simple->list_view();
  EXPECT_TRUE(view->isVisible());
  EXPECT_GE(view->height(), 2 * view->visualRect(view->model()->index(0, 0)).height());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
  EXPECT_EQ(Printers(*dialog)->currentText(), "COLOR");
  EXPECT_TRUE(dialog->grab().save(QString::fromStdString(wardesk_test::ScreenshotDir() + "/server-login-printers.png")));
  Choose(Printers(*dialog), "COLOR");
  Click(dialog->DlgItem(fw::Dialog::kIdOk));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), fw::Dialog::kIdOk);
  EXPECT_EQ(dialog->printer, "COLOR");
  EXPECT_EQ(dialog->password, "secret");
  EXPECT_FALSE(Held("\\\\PRINTSRV\\COLOR"));

  struct Case {
    int button;
    const char* message;
  } cases[] = {{fw::Dialog::kIdOk, "Invalid Password."}, {IDC_SL_CONNECT, "Invalid Password."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    auto refused = Open("VAULTSRV", "vaultrix-nobody", "");
    Printers(*refused)->setEditText("LOCKED");
    QString seen;
    AnswerMessage(&seen);
    Click(refused->DlgItem(c.button));
    EXPECT_EQ(seen, c.message);
    EXPECT_TRUE(refused->isVisible());
    EXPECT_FALSE(Held("\\\\VAULTSRV\\C$"));
    EXPECT_FALSE(Held("\\\\VAULTSRV\\LOCKED"));
  }
}

// A print server that takes the connection and never answers: the window
// goes on with its events, its buttons are off and Escape does not end it,
// and after the time-out of the dialog's clock the user is told.
TEST_F(ServerLoginTest, PrintServerThatDoesNotAnswerTimesOut) {
  plat::testing::SilentPeer silent;
  AddSilentQueue(silent);
  auto dialog = Open("PRINTSRV", "bob", "secret");
  Printers(*dialog)->setEditText("SILENT");

  bool during = false, checking = false, buttons_off = false, wait_cursor = false, open_after_escape = false;
  QTimer::singleShot(200, [&] {
    during = true;
    checking = dialog->checking();
    buttons_off = !dialog->DlgItem(fw::Dialog::kIdOk)->isEnabled() &&
                  !dialog->DlgItem(fw::Dialog::kIdCancel)->isEnabled() &&
                  !dialog->DlgItem(IDC_SL_CONNECT)->isEnabled();
    wait_cursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    open_after_escape = dialog->isVisible();
    root_.clock().Advance(kConnectionCheckTimeoutMs);
  });
  QString seen;
  bool wait_cursor_on_message = true;
  wardesk_test::WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    seen = box->text();
    wait_cursor_on_message = QApplication::overrideCursor() != nullptr;
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  Click(dialog->DlgItem(fw::Dialog::kIdOk));
  EXPECT_FALSE(wait_cursor_on_message) << "while the time-out is told";
  EXPECT_TRUE(during);
  EXPECT_TRUE(checking);
  EXPECT_TRUE(buttons_off);
  EXPECT_TRUE(wait_cursor);
  EXPECT_TRUE(open_after_escape);
  EXPECT_EQ(seen, "Server is busy. Please try again at a later time.");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->checking());
  EXPECT_TRUE(dialog->DlgItem(fw::Dialog::kIdOk)->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  silent.Close();  // the abandoned call ends, and the dialog can go
  dialog.reset();
  EXPECT_FALSE(Held("\\\\PRINTSRV\\SILENT"));
}

}  // namespace
}  // namespace wardesk

namespace wardesk {
namespace {

// Opened with a user on a server that does not answer, the dialog connects
// at once and times out; closed then, it waits for the abandoned call to
// end with the windows painted, and holds nothing afterwards.
TEST_F(ServerLoginTest, ClosedAfterATimeOutItWaitsForTheCallToEnd) {
  plat::testing::SilentPeer silent;
  AddSilentQueue(silent);
  Start();
  ServerLoginDialog dialog(*app_, app_->main_frame());
  dialog.server = "PRINTSRV";
  dialog.user = "bob";
  dialog.password = "secret";
  QString seen;
  bool closed_peer = false, held_while_closing = true;
  wardesk_test::WhenModal([&](QWidget* modal) {
    ASSERT_EQ(modal, &dialog);
    wardesk_test::WhenModal([&](QWidget* box) {
      seen = qobject_cast<QMessageBox*>(box)->text();
      QTest::mouseClick(qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok), Qt::LeftButton);
      // Once the dialog is gone, the server goes away too.
      QTimer::singleShot(0, [&] { dialog.reject(); });
      QTimer::singleShot(300, [&] {
        held_while_closing = Held("\\\\PRINTSRV\\C$");
        silent.Close();
        closed_peer = true;
      });
    });
    QTimer::singleShot(100, [&] { root_.clock().Advance(kConnectionCheckTimeoutMs); });
  });
  EXPECT_EQ(dialog.DoModal(), fw::Dialog::kIdCancel);
  EXPECT_EQ(seen, "Server is busy. Please try again at a later time.");
  EXPECT_TRUE(closed_peer) << "DoModal returned before the call ended";
  EXPECT_FALSE(held_while_closing);
  EXPECT_FALSE(Held("\\\\PRINTSRV\\C$"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace wardesk

namespace wardesk {
namespace {

// Opened on a server whose print server does not answer its printer list:
// the time-out is told, and the dialog opens with an empty list.
TEST_F(ServerLoginTest, PrinterListThatDoesNotComeTimesOut) {
  plat::testing::SilentPeer silent;
  AddSilentQueue(silent);
  Start();
  ServerLoginDialog dialog(*app_, app_->main_frame());
  dialog.server = "PRINTSRV";
  plat::NetResource resource;
  resource.remote_name = "\\\\PRINTSRV";
  dialog.network_resource = resource;
  QString seen;
  int listed = -1;
  bool wait_cursor = false, wait_cursor_after = true;
  wardesk_test::WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    seen = box->text();
    wait_cursor_after = QApplication::overrideCursor() != nullptr;
    wardesk_test::WhenModal([&](QWidget* up) {
      EXPECT_EQ(up, &dialog);
      listed = Printers(dialog)->count();
      silent.Close();
      dialog.reject();
    });
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  QTimer::singleShot(100, [&] {
    wait_cursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    root_.clock().Advance(kConnectionCheckTimeoutMs);
  });
  EXPECT_EQ(dialog.DoModal(), fw::Dialog::kIdCancel);
  EXPECT_EQ(seen, "Server is busy. Please try again at a later time.");
  EXPECT_EQ(listed, 0);
  EXPECT_TRUE(wait_cursor) << "while the list is waited for";
  EXPECT_FALSE(wait_cursor_after) << "while its time-out is told";
}

}  // namespace
}  // namespace wardesk

namespace wardesk {
namespace {

// Connect holds the server's share while the printer list is waited for;
// what the user types meanwhile does not change the fields, so the share
// dropped at the end is the one that was made.
TEST_F(ServerLoginTest, FieldsStayWhileACheckRunsAndConnectDropsItsShare) {
  AddSpoolQueue();
  struct Case {
    int edit;
    const char* typed;
  } cases[] = {{IDC_SL_SERVER, "PRINTSRV2"}, {IDC_SL_USER, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    plat::testing::SilentPeer silent;  // the printer list comes from a print server that does not answer
    plat::NetworkMap map(root_.platform().registry());
    ASSERT_EQ(map.SetQueue({std::string(plat::kDefaultProvider), "OFFICE", "LISTSRV", ""}, "SILENT", silent.uri()),
              plat::kSuccess);
    auto dialog = Open("PRINTSRV", "bob", "secret");
    plat::NetResource resource;
    resource.remote_name = "\\\\LISTSRV";
    dialog->network_resource = resource;

    bool held_while_listing = false;
    int ticks_held = 0;
    QTimer typing;
    typing.setInterval(20);
    QObject::connect(&typing, &QTimer::timeout, [&] {
      // The log-on's own wait sees its end within 50 ms; still checking
      // well after that, the dialog waits for the printer list.
      ticks_held = dialog->checking() && Held("\\\\PRINTSRV\\C$") ? ticks_held + 1 : 0;
      if (ticks_held < 10) return;
      typing.stop();
      held_while_listing = true;
      Type(dialog->DlgItem(c.edit), c.typed);
      root_.clock().Advance(kConnectionCheckTimeoutMs);
    });
    typing.start();
    // Every message box is answered, so a message too many shows as one.
    QStringList seen;
    QPointer<QMessageBox> answered;
    QTimer answering;
    answering.setInterval(10);
    QObject::connect(&answering, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box == answered.data()) return;
      answered = box;
      seen << box->text();
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    answering.start();

    Click(dialog->DlgItem(IDC_SL_CONNECT));
    EXPECT_TRUE(held_while_listing);
    EXPECT_EQ(seen, QStringList{"Server is busy. Please try again at a later time."});
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->DlgItem(IDC_SL_SERVER))->text(), "PRINTSRV");
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->DlgItem(IDC_SL_USER))->text(), "bob");
    EXPECT_FALSE(Held("\\\\PRINTSRV\\C$"));
    silent.Close();  // the abandoned listing ends, and the dialog can go
    dialog.reset();
  }
}

}  // namespace
}  // namespace wardesk
