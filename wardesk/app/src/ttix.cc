#include "ttix.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/settings.h"
#include "framework/message_box.h"
#include "plat/text.h"
#include "recipient_ids.h"
#include "recipient_page.h"
#include "server_login_dialog.h"
#include "ttix_ids.h"
#include "wardesk_app.h"

namespace wardesk {

namespace {

constexpr int kIndentPerLevel = 10;
constexpr int kNetworkRole = 1;
constexpr int kRecipientRole = 2;
constexpr int kQueueLevel = 3;
constexpr const char* kWindowsNetworkMark = "Microsoft";
constexpr const char* kUnknownServer = "Unknown";

constexpr int kEditIds[] = {IDC_TT_COMPANY, IDC_TT_LOCATION, IDC_TT_HEADER};

// Every print resource below `parent` (null: the top level), in as many
// listings as it takes; an error ends the listing with what came so far.
std::vector<plat::NetResource> ListPrintResources(const plat::Platform& platform, const plat::NetResource* parent) {
  std::vector<plat::NetResource> out;
  std::unique_ptr<plat::NetEnum> list;
  if (plat::WNetOpenEnumA(platform, plat::RESOURCE_GLOBALNET, plat::RESOURCETYPE_PRINT, 0, parent, &list) !=
      plat::kSuccess) {
    return out;
  }
  for (;;) {
    // Count is set again for each call because Next takes it by pointer; -1 asks for as many
    // entries as the buffer holds. Any result but success ends the loop, the normal end of the
    // list included.
    std::int32_t count = -1;
    if (list->Next(&count, CTTix::kListBufferSize, &out) != plat::kSuccess) break;
  }
  return out;
}

// The picture level of a row: levels 0 and 1 share a set; a network of
// another kind has one level less above its servers.
int LevelOf(int depth, int network_kind) { return std::min(depth == 0 ? 0 : depth + (network_kind == 1 ? 0 : 1), 3); }

// Only servers are added, and they are not opened: in a Windows network
// they lie below the domains, in another kind right below the top.
bool IsServerRow(int depth, int network_kind) { return depth == (network_kind == 1 ? 2 : 1); }

}  // namespace

CTTix::CTTix(CWardeskApp& app, QWidget* parent) : CAdminFV(app, IDD_TICKET_PAGE, parent), app_(app) {
  const fw::Resources& r = app.resources();
  // The argument order follows the members of PictureSet: open, open mask, closed, closed mask.
  // Swapping two ids would show the wrong state without any error.
  auto set = [&r](int open, int open_mask, int closed, int closed_mask) {
    return PictureSet{QPixmap::fromImage(r.Bitmap(open)), QPixmap::fromImage(r.Bitmap(open_mask)),
                      QPixmap::fromImage(r.Bitmap(closed)), QPixmap::fromImage(r.Bitmap(closed_mask))};
  };
  levels_[0] = set(IDB_DOMAIN_OPEN, IDB_DOMAIN_OPEN_MASK, IDB_DOMAIN_CLOSED, IDB_DOMAIN_CLOSED_MASK);
  levels_[1] = levels_[0];
  levels_[2] = set(IDB_TT_SERVER_OPEN, IDB_TT_SERVER_OPEN_MASK, IDB_TT_SERVER_CLOSED, IDB_TT_SERVER_CLOSED_MASK);
  levels_[3] = set(IDB_TT_QUEUE_OPEN, IDB_TT_QUEUE_OPEN_MASK, IDB_TT_QUEUE_CLOSED, IDB_TT_QUEUE_CLOSED_MASK);
  // Losing the focus is what saves a text field: the event reaches eventFilter, which calls
  // Commit.
  for (int id : kEditIds) {
    if (QWidget* edit = DlgItem(id)) edit->installEventFilter(this);
  }
  OnCommand(IDC_TT_ADD, [this] { OneAtATime([this] { OnAdd(); }); });
  OnCommand(IDC_TT_REMOVE, [this] { OneAtATime([this] { OnRemove(); }); });
  OnCommand(kHelpCommand, [this] { app_.WinHelpContext(kHelpTicket); });
}

// Closing each top row frees the rows below it, which leaves only top rows for FreeRows. The walk
// runs from the last row to the first, since CloseRow deletes only rows after the one it closes,
// so the smaller indexes still to come stay valid.
CTTix::~CTTix() {
  // The edits lose the focus while they are destroyed: nothing is written then.
  closing_ = true;
  for (int id : kEditIds) {
    if (QWidget* edit = DlgItem(id)) edit->removeEventFilter(this);
  }
  if (network_ != nullptr) {
    for (int i = network_->GetCount() - 1; i >= 0; --i) {
      auto* row = static_cast<NetRow*>(network_->GetRowData(i));
      if (row->depth == 0) CloseRow(i, row);
    }
  }
  FreeRows(network_);
  ReleaseRows();
}

bool CTTix::eventFilter(QObject* watched, QEvent* event) {
  // While a save runs, a message box can take the focus from an edit; without the saving_ test
  // that would start a second save inside the first. The event is still passed on, so the edit
  // handles its focus change as usual.
  if (event->type() == QEvent::FocusOut && !closing_ && !saving_) Commit();
  return CAdminFV::eventFilter(watched, event);
}

void CTTix::RefreshFromConfig(bool first) {
  if (first) {
    network_ = PlaceIconList(this, IDC_TT_NETWORK, kNetworkRole);
    recipients_ = PlaceIconList(this, IDC_TT_RECIPIENTS, kRecipientRole);
    // Every two recipients compare equal: a new one goes after the others.
    recipients_->SetCompare([](int, const IconListRow&, const IconListRow&) { return 0; });
    connect(network_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
      OneAtATime([this, index = network_->row(item)] { OnNetworkDoubleClick(index); });
    });
    connect(recipients_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem*) { OneAtATime([this] { OnRemove(); }); });
    // Each edit takes what its field holds (the registry keeps 127
    // characters of company and location, the ticket 69 of its header).
    for (int id : {IDC_TT_COMPANY, IDC_TT_LOCATION}) {
      if (auto* edit = Item<QLineEdit>(id)) edit->setMaxLength(static_cast<int>(kUserTextLimit));
    }
    if (auto* edit = Item<QLineEdit>(IDC_TT_HEADER)) edit->setMaxLength(static_cast<int>(kHeaderLimit));
  }
  int enable = 0;
  const std::vector<PrintQueueRecipient>* queues = nullptr;
  TicketSettings settings;
  CAppConfig* config = PageConfig(this);
  const int count = config ? config->GetTicketList(&enable, &queues, &settings) : 0;
  if (auto* edit = Item<QLineEdit>(IDC_TT_HEADER)) edit->setText(StoredText(settings.header[0].Get()));
  const alertcommon::Settings registry(app_.platform().registry());
  const std::pair<int, const char*> user_values[] = {{IDC_TT_COMPANY, alertcommon::kCompanyValue},
                                                     {IDC_TT_LOCATION, alertcommon::kLocationValue}};
  for (const auto& [id, value] : user_values) {
    if (auto* edit = Item<QLineEdit>(id)) {
      edit->setText(StoredText(registry.ReadString(alertcommon::kUserSubkey, value, "", alertcommon::kUserBufferSize)));
    }
  }
  EnableButtons(true, false);
  // Emptied whatever the section holds: an application without queues
  // shows none of the previous one's.
  ReleaseRows();
  for (int i = 0; queues != nullptr && i < count && i < static_cast<int>(queues->size()); ++i) {
    const PrintQueueRecipient& q = (*queues)[static_cast<std::size_t>(i)];
    AddRecipient(q.queue.Get(), q.user.Get(), q.password.Get());
  }
  if (recipients_->GetCount() > 0) EnableButtons(true, true);
  if (first) ListNetwork();
}

void CTTix::ReleaseRows() { FreeRows(recipients_); }

// An action that arrives while another runs is dropped, not queued. The flag is held until the
// first action returns, including the time its dialog is open.
void CTTix::OneAtATime(const std::function<void()>& action) {
  if (acting_) return;
  acting_ = true;
  action();
  acting_ = false;
}

// For tree rows the first pair is the closed picture and the second the open one, so OpenRow and
// CloseRow only need to flip use_first_pair.
void CTTix::SetPictures(NetRow* row, int level) {
  const PictureSet& set = levels_[level];
  row->first_picture = &set.closed;
  row->first_mask = &set.closed_mask;
  row->second_picture = &set.open;
  row->second_mask = &set.open_mask;
  row->use_first_pair = !row->opened;
}

void CTTix::ListNetwork() {
  const std::vector<plat::NetResource> top = ListPrintResources(app_.platform(), nullptr);
  for (const plat::NetResource& r : top) {
    auto* row = new NetRow;
    row->text = r.remote_name;
    row->resource = r;
    // The kind decides where servers are expected: at depth 2 for kind 1, at depth 1 for kind 2.
    // It is worked out only here, from the top row's name; OpenRow copies it to the rows below.
    row->network_kind = r.remote_name.find(kWindowsNetworkMark) != std::string::npos ? 1 : 2;
    SetPictures(row, 0);
    network_->AddRow(row);
  }
  if (!top.empty()) EnableButtons(true, recipients_->GetCount() > 0);
}

// OnAdd comes first and returns at once unless the selected row is a server, so a double click on
// a server opens the login dialog and one on another row opens or closes it. The index and row
// stay valid across OnAdd, because that changes only the recipient list.
void CTTix::OnNetworkDoubleClick(int index) {
  auto* row = static_cast<NetRow*>(network_->GetRowData(index));
  if (row == nullptr) return;
  network_->SetCurSel(index);
  OnAdd();
  if (IsServerRow(row->depth, row->network_kind)) return;
  if (row->opened) {
    CloseRow(index, row);
  } else {
    OpenRow(index, row);
  }
  network_->RedrawRow(index);
}

// Expects a closed row with no child rows in the list. The row counts as opened even when the
// listing comes back empty; the next double click then closes it again.
void CTTix::OpenRow(int index, NetRow* row) {
  row->opened = true;
  row->use_first_pair = false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::vector<plat::NetResource> children = ListPrintResources(app_.platform(), &row->resource);
  QApplication::restoreOverrideCursor();
  int inserted = 0;
  for (const plat::NetResource& r : children) {
    auto* child = new NetRow;
    child->text = r.remote_name;
    child->resource = r;
    child->network_kind = row->network_kind;
    child->depth = row->depth + 1;
    child->indent = child->depth * kIndentPerLevel;
    // The depth is turned into a picture level: depth 1 gives level 1, a domain, for kind 1 but
    // level 2, a server, for kind 2. Depth 2 for kind 1 also gives level 2.
    SetPictures(child, LevelOf(child->depth, child->network_kind));
    // Insertion sort among the siblings added so far, by plain string comparison. With the parent
    // at index 4, "B" goes in at 5; "A" then stops at 5 and pushes "B" to 6, while "C" passes both
    // and lands at 7.
    int at = index + 1;
    while (at < index + 1 + inserted && network_->GetRowData(at)->text.compare(child->text) < 0) ++at;
    network_->InsertRow(at, child);
    ++inserted;
  }
  row->child_count += inserted;
}

// The child to delete is at index + 1 each time, because a deletion moves the next one up. An
// opened child is closed first, since child_count covers direct children only. With the parent at
// 3, children at 4 and 9 and four grandchildren at 5 to 8, the recursion empties 5 to 8, row 4
// goes, and the second child has moved to 4.
void CTTix::CloseRow(int index, NetRow* row) {
  for (int i = 0; i < row->child_count; ++i) {
    auto* child = static_cast<NetRow*>(network_->GetRowData(index + 1));
    if (child == nullptr) break;
    if (child->opened) CloseRow(index + 1, child);
    // Taken out of the list before it is freed, so the list does not hold a pointer to a deleted
    // row.
    network_->DeleteRow(index + 1);
    delete child;
  }
  row->opened = false;
  row->child_count = 0;
  row->use_first_pair = true;
}

// The result points into the recipient list, or is null when no queue matches. It is good only
// until that list changes, so OnAdd copies the user and password before it opens the dialog.
const CTTix::QueueRow* CTTix::FirstQueueOn(const std::string& server) const {
  // The queue must be on that very server: "\\SRV" is no queue of "\\SRV2".
  const std::string prefix = server + "\\";
  for (int i = 0; i < recipients_->GetCount(); ++i) {
    const auto* row = static_cast<const QueueRow*>(recipients_->GetRowData(i));
    // Case is ignored, and the text must go on after the prefix, so a bare server name with a
    // trailing backslash is not taken for a queue.
    if (row->text.size() > prefix.size() && plat::EqualsIgnoreCase(row->text.substr(0, prefix.size()), prefix)) {
      return row;
    }
  }
  return nullptr;
}

void CTTix::OnAdd() {
  const auto* server = static_cast<const NetRow*>(network_->GetRowData(network_->GetCurSel()));
  if (server == nullptr || !IsServerRow(server->depth, server->network_kind)) return;
  ServerLoginDialog dialog(app_, this);
  // The dialog gets the bare name: for "\\SRV" the last backslash is at index 1 and "SRV" remains.
  // The full row text is still what the queue name is built from below.
  const std::size_t slash = server->text.rfind('\\');
  dialog.server = slash == std::string::npos ? kUnknownServer : server->text.substr(slash + 1);
  dialog.network_kind = server->network_kind;
  dialog.network_resource = server->resource;
  dialog.printer.clear();
  // A server already in use offers its first recipient's login, so the user need not type it again
  // for another queue.
  if (const QueueRow* known = FirstQueueOn(server->text)) {
    dialog.user = known->user;
    dialog.password = known->password;
  }
  if (dialog.DoModal() != fw::Dialog::kIdOk) return;

  const std::string queue = server->text + "\\" + dialog.printer;
  if (recipients_->FindRowExact(queue) >= 0) {
    fw::MessageBox(this, kMsgQueueExists, fw::kMbOk, kTicketCaption);
    return;
  }
  // A field of the record holds one character less than its size.
  if (queue.size() >= decltype(PrintQueueRecipient::queue)::kSize ||
      dialog.user.size() >= decltype(PrintQueueRecipient::user)::kSize ||
      dialog.password.size() >= decltype(PrintQueueRecipient::password)::kSize) {
    fw::MessageBox(this, kMsgQueueTooLong, fw::kMbOk, kTicketCaption);
    return;
  }
  AddRecipient(queue, dialog.user, dialog.password);
  // Remove can be enabled without a test, as there is now at least one recipient; Add keeps the
  // state it has.
  EnableButtons(DlgItem(IDC_TT_ADD)->isEnabled(), true);
  // If this save fails, the reload replaces the recipients with the stored ones, and the row just
  // added disappears again.
  Commit();
}

void CTTix::OnRemove() {
  if (!DeleteSelectedRow(recipients_)) return;
  EnableButtons(true, recipients_->GetCount() > 0);
  Commit();
}

void CTTix::AddRecipient(const std::string& queue, const std::string& user, const std::string& password) {
  auto* row = new QueueRow;
  row->text = queue;
  row->user = user;
  row->password = password;
  const PictureSet& set = levels_[kQueueLevel];
  row->use_first_pair = true;
  // Here the first pair is the open picture, the reverse of SetPictures, so a recipient shows the
  // open printer while use_first_pair is true.
  row->first_picture = &set.open;
  row->first_mask = &set.open_mask;
  row->second_picture = &set.closed;
  row->second_mask = &set.closed_mask;
  recipients_->AddRow(row);
}

void CTTix::EnableButtons(bool add, bool remove) {
  if (QWidget* w = DlgItem(IDC_TT_ADD)) w->setEnabled(add);
  if (QWidget* w = DlgItem(IDC_TT_REMOVE)) w->setEnabled(remove);
}

// The flag covers the reload as well as the save, so a focus change in either does not lead back
// here.
void CTTix::Commit() {
  saving_ = true;
  const bool saved = SaveToConfig();
  if (!saved) RefreshFromConfig(false);  // the page shows again what the file holds
  saving_ = false;
}

bool CTTix::SaveToConfig() {
  CAppConfig* config = PageConfig(this);
  if (config == nullptr || recipients_ == nullptr) return true;
  std::vector<PrintQueueRecipient> records(static_cast<std::size_t>(recipients_->GetCount()));
  for (int i = 0; i < recipients_->GetCount(); ++i) {
    const auto* row = static_cast<const QueueRow*>(recipients_->GetRowData(i));
    PrintQueueRecipient& r = records[static_cast<std::size_t>(i)];
    r.queue.Set(row->text);
    r.user.Set(row->user);
    r.password.Set(row->password);
  }
  int enable = 0;
  const std::vector<PrintQueueRecipient>* stored = nullptr;
  TicketSettings settings;
  config->GetTicketList(&enable, &stored, &settings);
  // The three texts as the file and the registry hold them; a character
  // they cannot hold refuses the whole change.
  std::string texts[3];
  const std::pair<int, const char*> fields[] = {
      {IDC_TT_HEADER, "Trouble Ticket Header"}, {IDC_TT_COMPANY, "Company"}, {IDC_TT_LOCATION, "Location"}};
  for (int i = 0; i < 3; ++i) {
    auto* edit = Item<QLineEdit>(fields[i].first);
    if (edit != nullptr && !StorableText(this, fields[i].second, edit->text(), &texts[i])) return false;
  }
  auto text = [&texts](int id, std::size_t limit) {
    return texts[id == IDC_TT_HEADER ? 0 : id == IDC_TT_COMPANY ? 1 : 2].substr(0, limit);
  };
  // The whole header field is rewritten, so no tail of a longer old header
  // stays behind the new one.
  settings.header[0].Set(text(IDC_TT_HEADER, kHeaderLimit));

  const int count = static_cast<int>(records.size());
  if (config->SetTicketList(count, 1, std::move(records), settings) != 0) {
    // Nothing of the page is stored then, the registry values neither: the
    // page shows again what is stored, as the message says.
    ReportSaveFailure(this, *config);
    return false;
  }
  const alertcommon::Settings registry(app_.platform().registry());
  std::uint32_t error = registry.WriteSettingString(alertcommon::kUserSubkey, nullptr, alertcommon::kCompanyValue,
                                                    text(IDC_TT_COMPANY, kUserTextLimit).c_str());
  if (error == plat::kSuccess) {
    error = registry.WriteSettingString(alertcommon::kUserSubkey, nullptr, alertcommon::kLocationValue,
                                        text(IDC_TT_LOCATION, kUserTextLimit).c_str());
  }
  if (error != plat::kSuccess) {
    fw::MessageBox(this, QString(kMsgUserTextNotSaved).arg(ErrorDescription(static_cast<plat::Status>(error))),
                   fw::kMbOk | fw::kMbIconExclamation);
    return false;
  }
  return true;
}

}  // namespace wardesk
