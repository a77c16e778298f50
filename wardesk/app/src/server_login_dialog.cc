#include "server_login_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "framework/message_box.h"
#include "framework/win_app.h"
#include "plat/platform.h"
#include "plat/netenum.h"
#include "recipient_page.h"

namespace wardesk {

namespace {

constexpr std::size_t kEnumBufferBytes = 16384;

// Several statuses may share one message. Status 170 is also kCheckTimedOut, so a check that ran
// out of time reads as "Server is busy".
struct Refusal {
  plat::Status status;
  const char* message;
};

constexpr const char* kMsgPrivileges = "User does not have sufficient priveleges.";
constexpr const char* kMsgNoResource = "Could not find resource on selected Server for connection.";
constexpr const char* kMsgServerBusy = "Server is busy. Please try again at a later time.";

constexpr Refusal kRefusals[] = {
    {5, kMsgPrivileges},
    {65, kMsgPrivileges},
    {53, kMsgNoResource},
    {64, kMsgNoResource},
    {1203, kMsgNoResource},
    {54, "Network is busy. Please try again at a later time."},
    {55, "Error connecting to Server. Server resource is unavailable\nat this time. Please check the C$ drive on "
         "Server in\nquestion and try again."},
    {86, "Invalid Password."},
    {148, kMsgServerBusy},
    {170, kMsgServerBusy},
    {1341, kMsgServerBusy},
    {1210, "Invalid Server Name."},
    {1222, "Network is down. Please fix and try again."},
    {1225, "Server refused connection."},
    {1240, "The account is not authorized to login from this station."},
    {1326, "Unknown User Name or Bad Password"},
    {1327, "Logon failed due to User account restriction."},
    {1328, "Logon failed due to User time restriction."},
    {1329, "Logon failed. User not allowed to log on to this computer."},
    {1330, "Logon failed. The specified account password has expired."},
    {1331, "Logon failed. The specified account is currently disabled."},
    {2202, "Invalid User Name."},
};

// These two are kept out of kRefusals because VerifyConnection answers them with a question the
// user can accept, not with a refusal.
bool AlreadyConnected(plat::Status status) { return status == 85 || status == 1219; }

// The wait cursor for the length of one network operation.
class WaitCursor {
 public:
  // Override cursors stack in Qt, so the nested use in VerifyConnection and RunNetworkCall works
  // as long as each one set is also restored.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QString Latin1(const std::string& text) { return StoredText(text); }

}  // namespace

// Falls back to a general text for a status not in the table, success included, so callers test
// for success first. For example, 53 gives the "Could not find resource" text, while 67 gives
// "Error. Access denied".
const char* ConnectionRefusalMessage(plat::Status status) {
  for (const Refusal& r : kRefusals) {
    if (r.status == status) return r.message;
  }
  return "Error. Access denied";
}

ServerLoginDialog::ServerLoginDialog(fw::WinApp& app, QWidget* parent)
    : fw::Dialog(app, IDD_SERVER_LOGIN, parent) {
  setObjectName("ServerLogin");
  if (auto* password = Item<QLineEdit>(IDC_SL_PASSWORD)) password->setEchoMode(QLineEdit::Password);
  if (auto* printers = Item<QComboBox>(IDC_SL_PRINTERS)) {
    // Editable so that a printer missing from the list can be typed in. RunNetworkCall also relies
    // on this: only an editable box has a line edit to make read-only.
    printers->setEditable(true);
    printers->setInsertPolicy(QComboBox::InsertAlphabetically);
  }
  if (auto* unused = DlgItem(IDC_SL_UNUSED)) unused->hide();
  OnCommand(IDC_SL_CONNECT, [this] { OnConnect(); });
  // OK gets its own handler so that the dialog closes only after the printer has been verified.
  OnCommand(kIdOk, [this] { OnOk(); });
}

ServerLoginDialog::~ServerLoginDialog() = default;

void ServerLoginDialog::reject() {
  if (!checking_) fw::Dialog::reject();
}

// The result is the call's own status, or kCheckTimedOut. Both may be 170, so a caller can't tell
// a time-out from a server that reported itself busy.
plat::Status ServerLoginDialog::RunNetworkCall(std::function<plat::Status()> call, std::function<void()> undo) {
  QWidget* buttons[] = {DlgItem(IDC_SL_CONNECT), DlgItem(kIdOk), DlgItem(kIdCancel)};
  for (QWidget* b : buttons) {
    if (b) b->setEnabled(false);
  }
  // What the check was started with stays on screen: Connect drops the
  // share named by these fields at its end.
  auto* printers = Item<QComboBox>(IDC_SL_PRINTERS);
  QLineEdit* fields[] = {Item<QLineEdit>(IDC_SL_SERVER), Item<QLineEdit>(IDC_SL_USER), Item<QLineEdit>(IDC_SL_PASSWORD),
                         printers ? printers->lineEdit() : nullptr};
  for (QLineEdit* f : fields) {
    if (f) f->setReadOnly(true);
  }
  // Set before the wait, because events handled during it can reach reject(), which ignores them
  // while this is true.
  checking_ = true;
  WaitCursor wait;
  auto check = std::make_unique<NetworkCall>(std::move(call), std::move(undo));
  // Before the dialog is up (opening it) the caller's window is not
  // blocked yet: it takes no input meanwhile.
  const bool ended = check->Wait(app().platform().clock(), kConnectionCheckTimeoutMs, isVisible());
  checking_ = false;
  for (QWidget* b : buttons) {
    if (b) b->setEnabled(true);
  }
  for (QLineEdit* f : fields) {
    if (f) f->setReadOnly(false);
  }
  if (!ended) {
    // The call may still be running, so its object is kept alive here until FinishAbandonedChecks
    // has seen it end.
    abandoned_.push_back(std::move(check));
    return kCheckTimedOut;
  }
  return check->status();
}

plat::Status ServerLoginDialog::AddConnection(const plat::NetResource& target) {
  const std::string remote = target.remote_name;
  // Target, user and password are captured by value because the call can outlive this function
  // after a time-out. The lambda is mutable so that it can overwrite its password copy after use;
  // the member password stays for the caller.
  return RunNetworkCall(
      [&platform = app().platform(), target, user = user, password = password]() mutable {
        const plat::Status status = plat::WNetAddConnection2A(platform, target, password.c_str(), user.c_str(), 0);
        std::fill(password.begin(), password.end(), '\0');
        return status;
      },
      // A connection made after the time-out: nobody takes it.
      [remote] { plat::WNetCancelConnectionA(remote, true); });
}

bool ServerLoginDialog::StartPrinterListing(std::unique_ptr<plat::NetEnum>* list) {
  if (!network_resource) return false;
  // Shared with the lambda: a call that ends after the time-out still has a valid place to put its
  // enumeration, though this function has returned. *list is touched only on success.
  auto opened = std::make_shared<std::unique_ptr<plat::NetEnum>>();
  const plat::Status status =
      RunNetworkCall([&platform = app().platform(), resource = *network_resource, opened] {
        return plat::WNetOpenEnumA(platform, plat::RESOURCE_GLOBALNET, plat::RESOURCETYPE_PRINT, 0, &resource,
                                   opened.get());
      });
  // Only this status is told to the user. Other failures return false quietly, and DoModal can
  // then try a logon instead.
  if (status == kCheckTimedOut) fw::MessageBox(this, ConnectionRefusalMessage(status));
  if (status != plat::kSuccess) return false;
  *list = std::move(*opened);
  return true;
}

void ServerLoginDialog::ShowFields() {
  if (auto* edit = Item<QLineEdit>(IDC_SL_SERVER)) edit->setText(Latin1(server));
  if (auto* edit = Item<QLineEdit>(IDC_SL_USER)) edit->setText(Latin1(user));
  if (auto* edit = Item<QLineEdit>(IDC_SL_PASSWORD)) edit->setText(Latin1(password));
  if (auto* printers = Item<QComboBox>(IDC_SL_PRINTERS)) printers->clear();
}

bool ServerLoginDialog::ReadFields() {
  // The record keeps single-byte text: a character it cannot hold is
  // refused here, before anything is tried with a changed name.
  const std::tuple<int, const char*, std::string*> fields[] = {
      {IDC_SL_SERVER, "Server", &server}, {IDC_SL_USER, "User", &user}, {IDC_SL_PASSWORD, "Password", &password}};
  for (const auto& [id, label, out] : fields) {
    auto* edit = Item<QLineEdit>(id);
    std::string bytes;
    if (edit != nullptr && !StorableText(this, label, edit->text(), &bytes)) {
      edit->setFocus();
      return false;
    }
    *out = edit ? bytes : std::string();
  }
  auto* printers = Item<QComboBox>(IDC_SL_PRINTERS);
  std::string bytes;
  if (printers != nullptr && !StorableText(this, "Select Printer", printers->currentText(), &bytes)) return false;
  printer = printers ? bytes : std::string();
  return true;
}

// Lists the printers before the dialog is shown. If the listing opens but yields no printer, the
// result is Cancel and the dialog never appears. If it can't be opened, the dialog comes up anyway
// and tries Connect by itself when a user name was supplied.
int ServerLoginDialog::DoModal() {
  ShowFields();
  bool listed = false;
  std::unique_ptr<plat::NetEnum> list;
  if (StartPrinterListing(&list)) {
    listed = true;
    FillPrinters(*list);
    auto* printers = Item<QComboBox>(IDC_SL_PRINTERS);
    if (printers == nullptr || printers->count() == 0) {
      fw::MessageBox(this, app().resources().String(IDS_NO_ATTACHED_PRINTERS));
      FinishAbandonedChecks();
      return kIdCancel;
    }
    printers->setCurrentIndex(0);
    if (auto* edit = DlgItem(IDC_SL_USER)) edit->setFocus();
  }
  // Queued rather than called directly, so that it runs from the event loop once the modal run has
  // begun.
  if (!listed && !user.empty()) QTimer::singleShot(0, this, [this] { OnConnect(); });
  const int result = fw::Dialog::DoModal();
  FinishAbandonedChecks();
  return result;
}

void ServerLoginDialog::FinishAbandonedChecks() {
  if (abandoned_.empty()) return;
  WaitCursor wait;
  for (const auto& check : abandoned_) {
    // Each round waits up to kConnectionCheckTimeoutMs and there is no limit on rounds: a call
    // that needs 40 s more takes two full rounds of 15 s and ends in the third.
    while (!check->Wait(app().platform().clock(), kConnectionCheckTimeoutMs, false)) {
    }
  }
  abandoned_.clear();
}

// Adds to whatever the box already holds, since neither this nor FillPrinters clears it.
void ServerLoginDialog::ListServerPrinters() {
  std::unique_ptr<plat::NetEnum> list;
  if (StartPrinterListing(&list)) FillPrinters(*list);
}

void ServerLoginDialog::FillPrinters(plat::NetEnum& list) {
  auto* printers = Item<QComboBox>(IDC_SL_PRINTERS);
  for (;;) {
    // On input, -1 asks for as many entries as fit the buffer. It is set again for each batch
    // because Next receives it by pointer.
    std::int32_t count = -1;
    std::vector<plat::NetResource> entries;
    // Any error, "no more items" included, ends the listing quietly, but a
    // print server that did not answer: its printers are missing.
    const plat::Status status = list.Next(&count, kEnumBufferBytes, &entries);
    if (status == plat::kErrBusy || status == plat::kErrBadNetPath) {
      fw::MessageBox(this, ConnectionRefusalMessage(status));
    }
    if (status != plat::kSuccess) break;
    for (const plat::NetResource& entry : entries) {
      const std::size_t slash = entry.remote_name.rfind('\\');
      if (slash == std::string::npos || printers == nullptr) continue;
      // Only the share name is shown: "\\SRV\LASER" becomes "LASER". Entries without a backslash
      // are skipped.
      const QString name = Latin1(entry.remote_name.substr(slash + 1));
      // The box's insert policy covers only text entered by the user, so the sorted place is
      // searched here. With "A" and "C" present, "B" goes in at 1. An equal name is inserted
      // before its twin, not dropped, and capitals sort before small letters.
      int at = 0;
      while (at < printers->count() && printers->itemText(at) < name) ++at;
      printers->insertItem(at, name);
    }
  }
}

bool ServerLoginDialog::VerifyConnection(Purpose purpose) {
  if (!ReadFields()) return false;
  const char* missing = nullptr;
  if (server.empty()) {
    fw::MessageBox(this, kMsgMustSpecifyServer);
    return false;
  }
  if (purpose == Purpose::kPrinter && printer.empty()) missing = kMsgMustSpecifyPrinter;
  else if (user.empty()) missing = kMsgMustSpecifyUser;
  if (missing != nullptr) {
    fw::MessageBox(this, missing);
    if (auto* printers = DlgItem(IDC_SL_PRINTERS)) printers->setFocus();
    return false;
  }
  plat::NetResource target;
  target.scope = plat::RESOURCE_GLOBALNET;
  target.usage = plat::RESOURCEUSAGE_CONNECTABLE;
  target.display_type = plat::RESOURCEDISPLAYTYPE_GENERIC;
  target.comment = "Alert Login";
  if (purpose == Purpose::kPrinter) {
    target.type = plat::RESOURCETYPE_PRINT;
    target.remote_name = "\\\\" + server + "\\" + printer;
  } else {
    target.type = plat::RESOURCETYPE_DISK;
    target.remote_name = "\\\\" + server + (network_kind == 1 ? "\\C$" : "\\SYS");
  }

  plat::Status status;
  {
    // Over the network work only: a message afterwards shows the usual cursor.
    WaitCursor wait;
    if (purpose == Purpose::kDisconnect) {
      return plat::WNetCancelConnectionA(target.remote_name, true) == plat::kSuccess;
    }
    status = AddConnection(target);
    // The check only proves the credentials; the service connects itself.
    if (status == plat::kSuccess && purpose == Purpose::kPrinter) {
      plat::WNetCancelConnectionA(target.remote_name, true);
    }
  }
  if (status == plat::kSuccess) return true;
  if (AlreadyConnected(status)) {
    return fw::MessageBox(this, kMsgAlreadyConnected, fw::kMbYesNo) == fw::kIdYes;
  }
  fw::MessageBox(this, ConnectionRefusalMessage(status));
  return false;
}

void ServerLoginDialog::OnConnect() {
  auto* printers = Item<QComboBox>(IDC_SL_PRINTERS);
  // Emptied before the logon, so a refused one leaves no printers of an earlier server to choose
  // from.
  if (printers) printers->clear();
  if (!VerifyConnection(Purpose::kServer)) return;
  if (!network_resource) {
    fw::MessageBox(this, app().resources().String(IDS_MISSING_TICKET_INFO));
  } else if (std::unique_ptr<plat::NetEnum> list; StartPrinterListing(&list)) {
    FillPrinters(*list);
    if (printers && printers->count() > 0) {
      printers->setCurrentIndex(0);
    } else {
      fw::MessageBox(this, app().resources().String(IDS_NO_ATTACHED_PRINTERS));
    }
    if (printers) printers->setFocus();
  }
  // Comes after the listing because the enumeration is given no user or password of its own and
  // may depend on this connection.
  VerifyConnection(Purpose::kDisconnect);
}

// On success the members already hold what was verified, as VerifyConnection read them from the
// fields.
void ServerLoginDialog::OnOk() {
  if (VerifyConnection(Purpose::kPrinter)) done(kIdOk);
}

}  // namespace wardesk
