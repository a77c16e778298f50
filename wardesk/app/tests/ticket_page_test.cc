// The trouble-ticket page worked as a user does: the tree of print
// resources, queues added through the server login dialog, the header and
// the company and location, and application switches.
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QTimer>

#include "plat/netconn.h"
#include "cups_peer.h"
#include "framework/help_viewer.h"
#include "print_peer.h"
#include "recipient_fixture.h"
#include "recipient_ids.h"
#include "server_login_dialog.h"
#include "ttix.h"
#include "ttix_ids.h"

namespace wardesk {
namespace {

constexpr const char* kWindows = "Microsoft Windows Network";

// What the server login dialog showed when it opened, and what the user
// answers in it.
struct Login {
  QString server, user, password;
  QStringList printers;
  bool password_masked = false;
};

class TicketPageTest : public RecipientPageTest {
 protected:
  void AddQueue(const char* domain, const char* machine, const char* queue, std::string target = "") {
    if (target.empty()) target = root_.dir() + "/spool/" + machine + "/" + queue;
    plat::NetworkMap map(root_.platform().registry());
    ASSERT_EQ(map.SetQueue({kWindows, domain, machine, ""}, queue, target), plat::kSuccess);
  }
  static PrintQueueRecipient Queue(const char* path, const char* user, const char* password) {
    PrintQueueRecipient r;
    r.queue.Set(path);
    r.user.Set(user);
    r.password.Set(password);
    return r;
  }
  void StoreQueues(std::vector<PrintQueueRecipient> queues, const char* app = "ALERT") {
    alertcommon::AppConfig config = alertcommon::AppConfig::Empty();
    config.print_queues = std::move(queues);
    config.SyncCounts();
    SaveConfig(config, app);
  }
  // The stored queues as "path user password".
  std::vector<std::string> StoredQueues() {
    alertcommon::AppConfig config = LoadConfig();
    EXPECT_EQ(config.counts.count[alertcommon::kSlotTicket], static_cast<int>(config.print_queues.size()));
    std::vector<std::string> out;
    for (const PrintQueueRecipient& q : config.print_queues) {
      out.push_back(q.queue.Get() + " " + q.user.Get() + " " + q.password.Get());
    }
    return out;
  }
  static std::vector<std::string> Rows(CIconListBox* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->GetCount(); ++i) rows.push_back(list->GetRowData(i)->text);
    return rows;
  }
  static void DoubleClick(CIconListBox* list, int row) {
    ASSERT_LT(row, list->GetCount());
    list->scrollToItem(list->item(row));
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }
  // Double-clicks the rows with these names in turn.
  static void Open(CIconListBox* list, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const int row = list->FindRowExact(name);
      ASSERT_GE(row, 0) << name;
      DoubleClick(list, row);
    }
  }
  // The next server login dialog: what it shows is kept in `*seen`; then
  // `printer`, `user` and `password` (null: as proposed) are entered and OK
  // (or Cancel) is clicked. A message it shows on OK is kept in `*message`
  // and answered, and the dialog is cancelled then.
  static void LoginWhenAsked(Login* seen, const char* printer, const char* user, const char* password,
                             bool ok = true, QString* message = nullptr) {
    wardesk_test::WhenModal([=](QWidget* modal) {
      auto* dialog = qobject_cast<ServerLoginDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      auto* printers = qobject_cast<QComboBox*>(dialog->DlgItem(IDC_SL_PRINTERS));
      auto* password_edit = qobject_cast<QLineEdit*>(dialog->DlgItem(IDC_SL_PASSWORD));
      seen->server = qobject_cast<QLineEdit*>(dialog->DlgItem(IDC_SL_SERVER))->text();
      seen->user = qobject_cast<QLineEdit*>(dialog->DlgItem(IDC_SL_USER))->text();
      seen->password = password_edit->text();
      seen->password_masked = password_edit->echoMode() == QLineEdit::Password;
      for (int i = 0; i < printers->count(); ++i) seen->printers << printers->itemText(i);
      if (!ok) {
        dialog->reject();
        return;
      }
      Choose(printers, printer);
      if (user != nullptr) Type(dialog->DlgItem(IDC_SL_USER), user);
      if (password != nullptr) Type(dialog->DlgItem(IDC_SL_PASSWORD), password);
      if (message != nullptr) {
        AnswerMessageBox(message);
        QTest::mouseClick(dialog->DlgItem(fw::Dialog::kIdOk), Qt::LeftButton);
        if (dialog->isVisible()) dialog->reject();
        return;
      }
      QTest::mouseClick(dialog->DlgItem(fw::Dialog::kIdOk), Qt::LeftButton);
    });
  }
  // The next message box, whether the dialog (while its check runs, it is
  // the modal window) or the page shows it: its text and caption are kept.
  static void AnswerMessageBox(QString* message) {
    wardesk_test::WhenModal([message](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) {
        AnswerMessageBox(message);
        return;
      }
      *message = box->text() + " / " + box->windowTitle();
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
  }
  std::string Registry(const char* value) {
    return Settings().ReadString(alertcommon::kUserSubkey, value, "<missing>", alertcommon::kUserBufferSize);
  }
};

TEST_F(TicketPageTest, DomainAndServerDoubleClicksAddTheChosenQueue) {
  AddQueue("OFFICE", "PRINTSRV", "LASER");
  AddQueue("OFFICE", "PRINTSRV", "COLOR");
  AddQueue("OFFICE", "ALPHA", "Q1");
  AddQueue("BRANCH", "FAR", "Q2");
  CTTix& page = StartOn<CTTix>(4);
  CIconListBox* network = page.network_list();
  EXPECT_EQ(Rows(network), std::vector<std::string>{kWindows});
  EXPECT_TRUE(page.DlgItem(IDC_TT_ADD)->isEnabled());
  EXPECT_FALSE(page.DlgItem(IDC_TT_REMOVE)->isEnabled());

  // Children go in byte order right under their row, 10 pixels further in
  // per level; servers get the level-2 pictures.
  Open(network, {kWindows, "OFFICE"});
  EXPECT_EQ(Rows(network), (std::vector<std::string>{kWindows, "BRANCH", "OFFICE", "\\\\ALPHA", "\\\\PRINTSRV"}));
  struct Shown {
    int row, indent, picture;
    bool opened;
  } shown[] = {{0, 0, IDB_DOMAIN_OPEN, true}, {1, 10, IDB_DOMAIN_CLOSED, false}, {2, 10, IDB_DOMAIN_OPEN, true},
               {4, 20, IDB_TT_SERVER_CLOSED, false}};
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.row);
    const IconListRow* row = network->GetRowData(s.row);
    EXPECT_EQ(row->indent, s.indent);
    EXPECT_EQ(row->use_first_pair, !s.opened);
    const QPixmap* picture = row->use_first_pair ? row->first_picture : row->second_picture;
    EXPECT_EQ(picture->toImage(), QPixmap::fromImage(app_->resources().Bitmap(s.picture)).toImage());
  }

  // The server's double click opens the login dialog on it; OK with COLOR
  // adds "\\PRINTSRV\COLOR" and writes it with the user and password.
  Login login;
  LoginWhenAsked(&login, "COLOR", "bob", "s3cret");
  Open(network, {"\\\\PRINTSRV"});
  EXPECT_EQ(login.server, "PRINTSRV");
  EXPECT_EQ(login.printers, (QStringList{"COLOR", "LASER"}));
  EXPECT_EQ(login.user, "");
  EXPECT_EQ(Rows(page.recipient_list()), std::vector<std::string>{"\\\\PRINTSRV\\COLOR"});
  EXPECT_EQ(StoredQueues(), std::vector<std::string>{"\\\\PRINTSRV\\COLOR bob s3cret"});
  EXPECT_EQ(LoadConfig().flags.bytes[alertcommon::kSlotTicket], 1);
  EXPECT_TRUE(page.DlgItem(IDC_TT_REMOVE)->isEnabled());
  EXPECT_EQ(Rows(network).size(), 5u) << "a server is not opened";
  plat::NetCredentials kept;
  EXPECT_FALSE(plat::FindNetConnection("\\\\PRINTSRV\\COLOR", &kept)) << "the check drops its connection";

  // The same queue again is refused; Cancel adds nothing.
  Login again;
  QString seen;
  LoginWhenAsked(&again, "COLOR", nullptr, nullptr, true, &seen);
  Open(network, {"\\\\PRINTSRV"});
  EXPECT_EQ(seen, QString(kMsgQueueExists) + " / " + kTicketCaption);
  EXPECT_EQ(again.user, "bob") << "the credentials of the server's first queue";
  EXPECT_EQ(Rows(page.recipient_list()).size(), 1u);
  Login cancelled;
  LoginWhenAsked(&cancelled, nullptr, nullptr, nullptr, false);
  Open(network, {"\\\\ALPHA"});
  EXPECT_EQ(cancelled.printers, QStringList{"Q1"});
  EXPECT_EQ(cancelled.user, "") << "no queue of ALPHA yet";
  EXPECT_EQ(StoredQueues(), std::vector<std::string>{"\\\\PRINTSRV\\COLOR bob s3cret"});

  // Closing a domain takes its servers away; closing the network all rows.
  Open(network, {"OFFICE"});
  EXPECT_EQ(Rows(network), (std::vector<std::string>{kWindows, "BRANCH", "OFFICE"}));
  Open(network, {"BRANCH"});
  Open(network, {kWindows});
  EXPECT_EQ(Rows(network), std::vector<std::string>{kWindows});
  EXPECT_TRUE(network->GetRowData(0)->use_first_pair);
}

// A second queue on a server proposes the user and password of the
// server's first queue, and only of that very server.
TEST_F(TicketPageTest, ASecondQueueOnAServerProposesItsCredentials) {
  AddQueue("OFFICE", "PRINTSRV", "LASER");
  AddQueue("OFFICE", "PRINTSRV", "COLOR");
  AddQueue("OFFICE", "PRINTSRV2", "X");
  AddQueue("OFFICE", "NEWSRV", "N");
  StoreQueues({Queue("\\\\PRINTSRV2\\X", "eve", "pw2"), Queue("\\\\printsrv\\LASER", "bob", "pw1")});
  CTTix& page = StartOn<CTTix>(4);
  Open(page.network_list(), {kWindows, "OFFICE"});
  struct Case {
    const char* server;
    const char* printer;
    const char* user;  // proposed
    const char* password;
    bool refused;  // the queue is already a recipient
    const char* typed_user;  // null: the proposed one is kept
  } cases[] = {
      {"\\\\PRINTSRV", "COLOR", "bob", "pw1", false, nullptr},  // names match ignoring case, as Windows names
      {"\\\\PRINTSRV2", "X", "eve", "pw2", true, nullptr},
      {"\\\\NEWSRV", "N", "", "", false, "carl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    Login login;
    QString message;
    LoginWhenAsked(&login, c.printer, c.typed_user, nullptr, true, c.refused ? &message : nullptr);
    Open(page.network_list(), {c.server});
    EXPECT_EQ(message, c.refused ? QString(kMsgQueueExists) + " / " + kTicketCaption : "");
    EXPECT_EQ(login.user, c.user);
    EXPECT_EQ(login.password, c.password);
    EXPECT_TRUE(login.password_masked);
  }
  EXPECT_EQ(StoredQueues(), (std::vector<std::string>{"\\\\PRINTSRV2\\X eve pw2", "\\\\printsrv\\LASER bob pw1",
                                                      "\\\\PRINTSRV\\COLOR bob pw1", "\\\\NEWSRV\\N carl "}));
  // The page shows queue names only.
  for (const std::string& row : Rows(page.recipient_list())) EXPECT_EQ(row.find("pw"), std::string::npos);
}

// Leaving the company, location or header edit writes the registry values
// and the whole section, even when nothing else changed.
TEST_F(TicketPageTest, LeavingAnEditWritesThePage) {
  const std::string long_company(130, 'c');
  const QString header80 = QString(69, 'h') + QString(11, 'X');
  struct Case {
    int edit;
    QString typed;
    std::string company, location, header;
  } cases[] = {
      {IDC_TT_COMPANY, "Acme Corp", "Acme Corp", "Main St", "OLD"},
      {IDC_TT_LOCATION, "Dock 7", "Acme Corp", "Dock 7", "OLD"},
      {IDC_TT_COMPANY, QString::fromStdString(long_company), long_company.substr(0, 127), "Dock 7", "OLD"},
      {IDC_TT_HEADER, header80, long_company.substr(0, 127), "Dock 7", std::string(69, 'h')},
      {IDC_TT_HEADER, "short", long_company.substr(0, 127), "Dock 7", "short"},
  };
  alertcommon::AppConfig config = alertcommon::AppConfig::Empty();
  config.settings.ticket.header[0].Set(std::string(72, 'o'));
  config.settings.ticket.header[1].Set("second line");
  config.settings.ticket.reserved.bytes[5] = 0x5A;
  config.print_queues.push_back(Queue("\\\\PRINTSRV\\LASER", "bob", "pw1"));
  config.SyncCounts();  // the section still off
  SaveConfig(config);
  Settings().WriteSettingString(alertcommon::kUserSubkey, nullptr, alertcommon::kLocationValue, "Main St");
  CTTix& page = StartOn<CTTix>(4);
  EXPECT_EQ(page.Item<QLineEdit>(IDC_TT_LOCATION)->text(), "Main St");
  EXPECT_EQ(page.Item<QLineEdit>(IDC_TT_COMPANY)->text(), "");
  // The edit holds what the page stores of the header: its first 69.
  EXPECT_EQ(page.Item<QLineEdit>(IDC_TT_HEADER)->text(), QString(69, 'o'));
  Type(page.DlgItem(IDC_TT_HEADER), "OLD");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    auto* edit = page.Item<QLineEdit>(c.edit);
    edit->setFocus();
    Type(edit, c.typed);
    // Each edit takes what its field holds: the header 69 characters, the
    // registry values 127.
    EXPECT_EQ(edit->text().size(), std::min<qsizetype>(c.typed.size(), c.edit == IDC_TT_HEADER ? 69 : 127));
    QTest::keyClick(edit, Qt::Key_Tab);  // the focus moves on
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(Registry(alertcommon::kCompanyValue), c.company);
    EXPECT_EQ(Registry(alertcommon::kLocationValue), c.location);
    alertcommon::AppConfig stored = LoadConfig();
    EXPECT_EQ(stored.flags.bytes[alertcommon::kSlotTicket], 1) << "the section is written enabled";
    EXPECT_EQ(stored.settings.ticket.header[0].Get(), c.header);
    EXPECT_EQ(stored.settings.ticket.header[1].Get(), "second line");
    EXPECT_EQ(stored.settings.ticket.reserved.bytes[5], 0x5A);
    EXPECT_EQ(StoredQueues(), std::vector<std::string>{"\\\\PRINTSRV\\LASER bob pw1"});
  }
}

// A page that cannot be saved stores nothing: the company stays as the
// registry had it, as the message says, and the page shows it again.
TEST_F(TicketPageTest, AFailedSaveLeavesTheRegistryAsItWas) {
  Settings().WriteSettingString(alertcommon::kUserSubkey, nullptr, alertcommon::kCompanyValue, "Old Co");
  CTTix& page = StartOn<CTTix>(4);
  const std::string before = FileBytes();
  auto* company = page.Item<QLineEdit>(IDC_TT_COMPANY);
  QString seen;
  {
    FileSizeLimit full(16);
    company->setFocus();
    Type(company, "New Co");
    AnswerMessage(&seen);
    QTest::keyClick(company, Qt::Key_Tab);
  }
  const std::string file = root_.dir() + "/drive_c/ALERT/ALERT.CFG";
  EXPECT_TRUE(seen.startsWith(QString::fromStdString("The configuration could not be saved to " + file + ": ")))
      << seen.toStdString();
  EXPECT_TRUE(seen.endsWith("). The change was not made.")) << seen.toStdString();
  EXPECT_FALSE(seen.contains("(error 0)")) << seen.toStdString();
  EXPECT_EQ(Registry(alertcommon::kCompanyValue), "Old Co");
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(company->text(), "Old Co");
}

// After an application switch the page shows that application's queues:
// none when it has no records.
TEST_F(TicketPageTest, AnApplicationSwitchShowsThatApplicationsQueues) {
  root_.Write("drive_c/ALERT/CONTROL/NET.ALT", "");
  root_.Write("drive_c/ALERT/CONTROL/ZED.ALT", "");
  StoreQueues({Queue("\\\\PRINTSRV\\LASER", "bob", "pw1")});
  StoreQueues({}, "NET");  // a file without ticket records; ZED has no file
  CTTix& page = StartOn<CTTix>(4);
  CMainFrame& frame = *app_->main_frame();
  ASSERT_EQ(Rows(page.recipient_list()).size(), 1u);
  struct Case {
    Qt::Key key;
    const char* application;
    std::size_t rows;
  } cases[] = {{Qt::Key_Down, "NET", 0}, {Qt::Key_Up, "ALERT", 1}, {Qt::Key_End, "ZED", 0}, {Qt::Key_Home, "ALERT", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.application);
    frame.selector()->setFocus();
    QTest::keyClick(frame.selector(), c.key);
    ASSERT_EQ(frame.config_window()->config().name(), c.application);
    EXPECT_EQ(Rows(page.recipient_list()).size(), c.rows);
    EXPECT_EQ(page.DlgItem(IDC_TT_REMOVE)->isEnabled(), c.rows > 0);
  }
  EXPECT_EQ(LoadConfig("NET").counts.count[alertcommon::kSlotTicket], 0) << "nothing carried over";
}

// A print server that refuses the password: the dialog says so and nothing
// is added; a server that takes it gets the queue. Against ippeveprinter.
TEST_F(TicketPageTest, OnlyAQueueThatTakesTheCredentialsIsAdded) {
  plat::testing::IppPrinterPeer locked("vaultrix-test-no-such-service");
  plat::testing::IppPrinterPeer open;
  if (!locked.ready() || !open.ready()) GTEST_SKIP() << "ippeveprinter is not available";
  AddQueue("OFFICE", "PRINTSRV", "LOCKED", locked.uri());
  AddQueue("OFFICE", "PRINTSRV", "OPEN", open.uri());
  CTTix& page = StartOn<CTTix>(4);
  Open(page.network_list(), {kWindows, "OFFICE"});
  struct Case {
    const char* printer;
    const char* message;  // shown on OK; then the dialog is cancelled
    std::vector<std::string> stored;
  } cases[] = {
      {"LOCKED", "Unknown User Name or Bad Password", {}},
      {"OPEN", "", {"\\\\PRINTSRV\\OPEN vaultrix-nobody wrong-pass"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    Login login;
    QString message;
    LoginWhenAsked(&login, c.printer, "vaultrix-nobody", "wrong-pass", true, *c.message ? &message : nullptr);
    Open(page.network_list(), {"\\\\PRINTSRV"});
    EXPECT_EQ(message.section(" / ", 0, 0), c.message);
    EXPECT_EQ(StoredQueues(), c.stored);
  }
  EXPECT_EQ(locked.log().find("wrong-pass"), std::string::npos);
  EXPECT_EQ(open.log().find("wrong-pass"), std::string::npos);
}

// Names and credentials that do not fit their record fields are refused
// with a message, not cut: a cut password or queue would fail only later,
// when the service prints.
TEST_F(TicketPageTest, WhatDoesNotFitTheRecordIsRefused) {
  const std::string long_queue(107 - std::string("\\\\SRV\\").size() + 1, 'Q');  // path of 108
  const std::string fitting_queue(long_queue.size() - 1, 'Q');                      // path of 107
  AddQueue("OFFICE", "SRV", long_queue.c_str());
  AddQueue("OFFICE", "SRV", fitting_queue.c_str());
  CTTix& page = StartOn<CTTix>(4);
  Open(page.network_list(), {kWindows, "OFFICE"});
  const std::string user48(48, 'u'), password50(50, 'p');
  struct Case {
    std::string printer, user, password;
    bool added;
  } cases[] = {
      {fitting_queue, user48 + "u", "pw", false},
      {fitting_queue, "bob", password50 + "p", false},
      {long_queue, "bob", "pw", false},
      {fitting_queue, user48, password50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user.size() + c.password.size() + c.printer.size());
    Login login;
    QString message;
    LoginWhenAsked(&login, c.printer.c_str(), c.user.c_str(), c.password.c_str(), true, c.added ? nullptr : &message);
    Open(page.network_list(), {"\\\\SRV"});
    EXPECT_EQ(message, c.added ? QString() : QString(kMsgQueueTooLong) + " / " + kTicketCaption);
    EXPECT_EQ(StoredQueues().size(), c.added ? 1u : 0u);
  }
  EXPECT_EQ(StoredQueues(), std::vector<std::string>{"\\\\SRV\\" + fitting_queue + " " + user48 + " " + password50});
}

TEST_F(TicketPageTest, RemovingTheLastQueueWritesAnEmptySection) {
  StoreQueues({Queue("\\\\PRINTSRV\\LASER", "bob", "pw1")});
  CTTix& page = StartOn<CTTix>(4);
  EXPECT_TRUE(page.DlgItem(IDC_TT_REMOVE)->isEnabled());
  DoubleClick(page.recipient_list(), 0);
  EXPECT_EQ(page.recipient_list()->GetCount(), 0);
  EXPECT_FALSE(page.DlgItem(IDC_TT_REMOVE)->isEnabled());
  EXPECT_TRUE(page.DlgItem(IDC_TT_ADD)->isEnabled());
  EXPECT_EQ(StoredQueues(), std::vector<std::string>{});
  EXPECT_EQ(LoadConfig().flags.bytes[alertcommon::kSlotTicket], 1);
  QTest::keyClick(app_->main_frame(), Qt::Key_F1);
  EXPECT_EQ(app_->Help().current_topic(), kHelpTicket);
}

// A machine whose queues are on a CUPS server offers every printer the
// server reports, and a queue added so is one the check reaches.
TEST_F(TicketPageTest, AServerOnCupsOffersThePrintersItReports) {
  plat::testing::CupsServerPeer cups({"ALPHA", "Beta_2"});
  if (!cups.ready()) GTEST_SKIP() << "cupsd is not available";
  AddQueue("OFFICE", "CUPSSRV", "LASER", cups.printer_uri("ALPHA"));
  CTTix& page = StartOn<CTTix>(4);
  Open(page.network_list(), {kWindows, "OFFICE"});
  Login login;
  LoginWhenAsked(&login, "Beta_2", "bob", "pw");
  Open(page.network_list(), {"\\\\CUPSSRV"});
  EXPECT_EQ(login.printers, (QStringList{"ALPHA", "Beta_2", "LASER"}));
  EXPECT_EQ(StoredQueues(), std::vector<std::string>{"\\\\CUPSSRV\\Beta_2 bob pw"});
}

TEST_F(TicketPageTest, Screenshot) {
  AddQueue("OFFICE", "PRINTSRV", "LASER");
  AddQueue("OFFICE", "ALPHA", "Q1");
  AddQueue("BRANCH", "FAR", "Q2");
  alertcommon::AppConfig config = alertcommon::AppConfig::Empty();
  config.print_queues = {Queue("\\\\PRINTSRV\\LASER", "bob", "pw1"), Queue("\\\\ALPHA\\Q1", "ann", "pw2")};
  config.settings.ticket.header[0].Set("ACME HELP DESK - CALL 555-0100");
  config.SyncCounts();
  SaveConfig(config);
  Settings().WriteSettingString(alertcommon::kUserSubkey, nullptr, alertcommon::kCompanyValue, "Acme Corp");
  Settings().WriteSettingString(alertcommon::kUserSubkey, nullptr, alertcommon::kLocationValue, "Dock 7");
  CTTix& page = StartOn<CTTix>(4);
  Open(page.network_list(), {kWindows, "OFFICE"});
  page.network_list()->SetCurSel(page.network_list()->FindRowExact("\\\\PRINTSRV"));
  QTest::qWait(30);
  EXPECT_TRUE(app_->main_frame()->grab().save(QString::fromStdString(wardesk_test::ScreenshotDir() + "/ticket-page.png")));
}

}  // namespace
}  // namespace wardesk

namespace wardesk {
namespace {

// A server whose print server does not answer its printer list: while the
// list is waited for, the window runs its events and the page takes no
// second double click (closing the domain would take the server's row from
// under the dialog); then the user is told, and the dialog offers what came.
TEST_F(TicketPageTest, APrintServerThatDoesNotAnswerIsToldAndTheWindowGoesOn) {
  plat::testing::SilentPeer silent;  // takes the connection and never answers
  AddQueue("OFFICE", "PRINTSRV", "LASER", silent.uri());
  plat::testing::ClosedPort closed;  // nobody listens there
  AddQueue("OFFICE", "FARSRV", "COLOR", closed.uri());
  struct Case {
    const char* server;
    QString message;
    QStringList printers;
  } cases[] = {
      // Our time-out, on the page's clock: the call is given up, nothing came.
      {"\\\\PRINTSRV", "Server is busy. Please try again at a later time.", {}},
      // Not reached: the map's queue, and the missing printers told.
      {"\\\\FARSRV", "Could not find resource on selected Server for connection.", {"COLOR"}},
  };
  CTTix& page = StartOn<CTTix>(4);
  CIconListBox* tree = page.network_list();
  Open(tree, {kWindows, "OFFICE"});
  const std::vector<std::string> rows = Rows(tree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    const bool silent_case = &c == &cases[0];
    bool timer_ran = false, wait_cursor = false;
    std::vector<std::string> rows_after_second_clicks;
    if (silent_case) {
      QTimer::singleShot(100, [&] {
        timer_ran = true;
        wait_cursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        DoubleClick(tree, tree->FindRowExact(c.server));
        DoubleClick(tree, tree->FindRowExact("OFFICE"));
        rows_after_second_clicks = Rows(tree);
        root_.clock().Advance(kConnectionCheckTimeoutMs);
      });
    }
    QString seen;
    QStringList offered{"<no dialog>"};
    wardesk_test::WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      seen = box->text();
      wardesk_test::WhenModal([&](QWidget* up) {
        auto* dialog = qobject_cast<ServerLoginDialog*>(up);
        ASSERT_NE(dialog, nullptr);
        auto* printers = qobject_cast<QComboBox*>(dialog->DlgItem(IDC_SL_PRINTERS));
        offered.clear();
        for (int i = 0; i < printers->count(); ++i) offered << printers->itemText(i);
        silent.Close();  // the given-up call ends, and the dialog can go
        dialog->reject();
      });
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    Open(tree, {c.server});
    if (silent_case) {
      EXPECT_TRUE(timer_ran);
      EXPECT_TRUE(wait_cursor) << "while the list is waited for";
      EXPECT_EQ(rows_after_second_clicks, rows) << "a double click was taken while the list was waited for";
    }
    EXPECT_EQ(seen, c.message);
    EXPECT_EQ(offered, c.printers);
    EXPECT_EQ(Rows(tree), rows);
    EXPECT_EQ(page.recipient_list()->GetCount(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // The page takes double clicks again.
  Open(tree, {"OFFICE"});
  EXPECT_EQ(tree->FindRowExact("\\\\PRINTSRV"), -1);
}

}  // namespace
}  // namespace wardesk
