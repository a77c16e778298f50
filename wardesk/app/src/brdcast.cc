/*
 * Shows the network as a two-level list kept flat: an opened domain's machines are the rows
 * directly after it, as many as its child_count says. Recipients are copied from there by name
 * into the second list. Each change of that list goes through Commit, which writes all of its rows
 * and, when that fails, fills the list again from the configuration. RefreshFromConfig(true) has
 * to come first, since it creates both lists. In the file a domain carries a trailing star that
 * the rows do not show: it is cut off on reading and added on saving.
 */
#include "brdcast.h"

#include <QApplication>

#include "framework/message_box.h"
#include "recipient_ids.h"
#include "recipient_page.h"
#include "wardesk_app.h"

namespace wardesk {

namespace {

constexpr int kMachineIndent = 20;
constexpr int kNetworkRole = 1;
constexpr int kRecipientRole = 2;
constexpr const char* kNetworkProviderMark = "Microsoft";

// A leading backslash tells a machine from a domain: \\PC1 is a machine, SALES a domain. An empty
// name counts as a domain.
bool IsMachineName(const std::string& name) { return !name.empty() && name[0] == '\\'; }

// Byte order, case-sensitive: upper case before the backslash before lower
// case.
int CompareNames(int, const IconListRow& a, const IconListRow& b) { return a.text.compare(b.text); }

// One listing of `parent`'s children (null: the top level) into one buffer.
bool ListChildren(const plat::Platform& platform, const plat::NetResource* parent,
                  std::vector<plat::NetResource>* out) {
  std::unique_ptr<plat::NetEnum> list;
  if (plat::WNetOpenEnumA(platform, plat::RESOURCE_GLOBALNET, plat::RESOURCETYPE_ANY, 0, parent, &list) !=
      plat::kSuccess) {
    return false;
  }
  std::int32_t count = -1;
  return list->Next(&count, CBrdCast::kListBufferSize, out) == plat::kSuccess;
}

}  // namespace

CBrdCast::CBrdCast(CWardeskApp& app, QWidget* parent) : CAdminFV(app, IDD_BROADCAST_PAGE, parent), app_(app) {
  const fw::Resources& r = app.resources();
  // Rows hold pointers to these pictures, not copies, so they are members and are loaded before a
  // row is made.
  domain_closed_ = QPixmap::fromImage(r.Bitmap(IDB_DOMAIN_CLOSED));
  domain_closed_mask_ = QPixmap::fromImage(r.Bitmap(IDB_DOMAIN_CLOSED_MASK));
  domain_open_ = QPixmap::fromImage(r.Bitmap(IDB_DOMAIN_OPEN));
  domain_open_mask_ = QPixmap::fromImage(r.Bitmap(IDB_DOMAIN_OPEN_MASK));
  machine_ = QPixmap::fromImage(r.Bitmap(IDB_MACHINE));
  machine_mask_ = QPixmap::fromImage(r.Bitmap(IDB_MACHINE_MASK));
  OnCommand(IDC_BC_ADD, [this] { OnAdd(); });
  OnCommand(IDC_BC_ADD_ALL, [this] { OnAddAll(); });
  OnCommand(IDC_BC_REMOVE, [this] { OnRemove(); });
  OnCommand(IDC_BC_REMOVE_ALL, [this] { OnRemoveAll(); });
  OnCommand(kHelpCommand, [this] { app_.WinHelpContext(kHelpBroadcast); });
}

CBrdCast::~CBrdCast() {
  // The rows go here, while the pictures they point to still exist; the members are destroyed
  // after this body.
  ReleaseRows();
  FreeRows(network_);
}

void CBrdCast::RefreshFromConfig(bool first) {
  if (first) {
    network_ = PlaceIconList(this, IDC_BC_NETWORK, kNetworkRole);
    recipients_ = PlaceIconList(this, IDC_BC_RECIPIENTS, kRecipientRole);
    network_->SetCompare(CompareNames);
    recipients_->SetCompare(CompareNames);
    connect(network_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OnNetworkDoubleClick(network_->row(item)); });
    connect(recipients_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { OnRemove(); });
  }
  int enable = 0;
  const std::vector<BroadcastRecipient>* entries = nullptr;
  CAppConfig* config = PageConfig(this);
  const int count = config ? config->GetBroadcastList(&enable, &entries) : 0;
  EnableButtons(true, false);
  ReleaseRows();
  if (count > 0) EnableButtons(true, true);
  // Bounded by the list as well as by the count, which can be larger once the configuration's
  // lists were freed.
  for (int i = 0; i < count && entries && i < static_cast<int>(entries->size()); ++i) {
    std::string name = (*entries)[static_cast<std::size_t>(i)].name.Get();
    if (!IsMachineName(name) && !name.empty()) name.pop_back();  // the domain's "*"
    AddRecipient(name);
  }
  // Listed once only, so a later refresh leaves opened domains as they are.
  if (first) ListNetwork();
}

void CBrdCast::ReleaseRows() { FreeRows(recipients_); }

void CBrdCast::ListNetwork() {
  std::vector<plat::NetResource> top;
  if (!ListChildren(app_.platform(), nullptr, &top)) return;
  const plat::NetResource* windows = nullptr;
  for (const plat::NetResource& r : top) {
    if (r.remote_name.find(kNetworkProviderMark) != std::string::npos) {
      windows = &r;
      break;
    }
  }
  if (windows == nullptr) return;
  std::vector<plat::NetResource> domains;
  if (!ListChildren(app_.platform(), windows, &domains)) return;
  for (const plat::NetResource& d : domains) {
    auto* row = new NetRow;
    row->text = d.remote_name;
    // A copy, because domains is gone after this call and OpenDomain needs the resource to list
    // the machines.
    row->resource = d;
    row->use_first_pair = true;
    row->first_picture = &domain_closed_;
    row->first_mask = &domain_closed_mask_;
    row->second_picture = &domain_open_;
    row->second_mask = &domain_open_mask_;
    network_->AddRow(row);
  }
  if (!domains.empty()) EnableButtons(true, recipients_->GetCount() > 0);
}

void CBrdCast::OnNetworkDoubleClick(int index) {
  auto* row = static_cast<NetRow*>(network_->GetRowData(index));
  if (row == nullptr) return;
  if (row->is_machine) {
    // OnAdd takes its name from the selection, so the row is selected first.
    network_->SetCurSel(index);
    OnAdd();
    return;
  }
  if (row->opened) {
    CloseDomain(index, row);
  } else {
    OpenDomain(index, row);
  }
  network_->RedrawRow(index);
}

void CBrdCast::CloseDomain(int index, NetRow* domain) {
  for (int i = 0; i < domain->child_count; ++i) {
    // Each delete moves the rest up, so the next machine is again at index + 1: for a domain in
    // row 2 with three machines, row 3 is deleted three times. The pointer is fetched first, as
    // the row is freed here after it left the list.
    IconListRow* child = network_->GetRowData(index + 1);
    network_->DeleteRow(index + 1);
    delete child;
  }
  domain->opened = false;
  domain->child_count = 0;
  domain->use_first_pair = true;
}

void CBrdCast::OpenDomain(int index, NetRow* domain) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<plat::NetResource> machines;
  // A failed listing leaves the domain closed, so the next double click tries again.
  const bool listed = ListChildren(app_.platform(), &domain->resource, &machines);
  QApplication::restoreOverrideCursor();
  if (!listed) return;
  domain->opened = true;
  domain->use_first_pair = false;
  int inserted = 0;
  for (const plat::NetResource& m : machines) {
    auto* row = new NetRow;
    row->text = m.remote_name;
    row->resource = m;
    row->is_machine = true;
    row->indent = kMachineIndent;
    row->use_first_pair = true;
    row->first_picture = &machine_;
    row->first_mask = &machine_mask_;
    // The search stays within the rows inserted so far and never reaches the next domain. With the
    // domain in row 4 and \\B in row 5, \\A stops at 5 and pushes \\B down to 6, while \\C would
    // go in after \\B.
    int at = index + 1;
    while (at < index + 1 + inserted && network_->GetRowData(at)->text.compare(row->text) < 0) ++at;
    network_->InsertRow(at, row);
    ++inserted;
  }
  domain->child_count = inserted;
}

void CBrdCast::AddRecipient(const std::string& name) {
  auto* row = new IconListRow;
  row->text = name;
  row->use_first_pair = true;
  row->first_picture = IsMachineName(name) ? &machine_ : &domain_closed_;
  row->first_mask = IsMachineName(name) ? &machine_mask_ : &domain_closed_mask_;
  recipients_->AddRow(row);
}

void CBrdCast::OnAdd() {
  const IconListRow* selected = network_->GetRowData(network_->GetCurSel());
  if (selected == nullptr) return;
  const std::string name = selected->text.substr(0, CIconListBox::kTextLimit);
  if (recipients_->FindRowExact(name) >= 0) {
    fw::MessageBox(this, kMsgNameExists);
    return;
  }
  // The entry holds 51 characters, a domain's with its "*".
  if (name.size() + (IsMachineName(name) ? 0 : 1) > BroadcastRecipient::kSize - 1) {
    fw::MessageBox(this, kMsgNameTooLong);
    return;
  }
  AddRecipient(name);
  // A double click can get here while Add is off after Add All, so its state is kept.
  EnableButtons(DlgItem(IDC_BC_ADD)->isEnabled(), true);
  Commit();
}

void CBrdCast::OnAddAll() {
  for (int i = 0; i < network_->GetCount(); ++i) {
    const auto* row = static_cast<const NetRow*>(network_->GetRowData(i));
    if (row->is_machine || recipients_->FindRowExact(row->text) >= 0) continue;
    if (row->text.size() + 1 > BroadcastRecipient::kSize - 1) continue;
    AddRecipient(row->text);
  }
  // Add stays off until a removal or a refresh turns it on again.
  EnableButtons(false, true);
  Commit();
}

void CBrdCast::OnRemove() {
  if (!DeleteSelectedRow(recipients_)) return;
  EnableButtons(true, recipients_->GetCount() > 0);
  Commit();
}

void CBrdCast::OnRemoveAll() {
  ReleaseRows();
  EnableButtons(true, false);
  Commit();
}

void CBrdCast::EnableButtons(bool add, bool remove) {
  for (int id : {IDC_BC_ADD, IDC_BC_ADD_ALL}) {
    if (QWidget* w = DlgItem(id)) w->setEnabled(add);
  }
  for (int id : {IDC_BC_REMOVE, IDC_BC_REMOVE_ALL}) {
    if (QWidget* w = DlgItem(id)) w->setEnabled(remove);
  }
}

void CBrdCast::Commit() {
  if (SaveToConfig()) return;
  // The page shows again what the file holds.
  ReleaseRows();
  // Passing false keeps the two lists and their connections; true would create them a second time.
  RefreshFromConfig(false);
}

bool CBrdCast::SaveToConfig() {
  CAppConfig* config = PageConfig(this);
  if (config == nullptr) return true;
  std::vector<BroadcastRecipient> entries(static_cast<std::size_t>(recipients_->GetCount()));
  for (int i = 0; i < recipients_->GetCount(); ++i) {
    std::string name = recipients_->GetRowData(i)->text;
    if (!IsMachineName(name)) name += '*';
    entries[static_cast<std::size_t>(i)].name.Set(name);
  }
  // Taken before the call, since entries is moved from in its argument list.
  const int count = static_cast<int>(entries.size());
  if (config->SetBroadcastList(count, 1, std::move(entries)) == 0) return true;
  ReportSaveFailure(this, *config);
  return false;
}

}  // namespace wardesk
