/*
 * Gathers the recipients of all five kinds into one read-only list and leads from a row to the
 * page that edits it. Each refresh clears the list and refills it from the configuration, kind by
 * kind. A row carries its section number as plain data, and the same number is the tab index given
 * to ShowTab(), so a double-click and the ID_SHOW commands end in the same place. The section
 * values must therefore keep matching the order of the tabs.
 */
#include "config_summary.h"

#include <QMenu>

#include "al_tab_wnd.h"
#include "ids.h"
#include "main_frame.h"
#include "recipient_ids.h"
#include "recipient_page.h"
#include "wardesk_app.h"

namespace wardesk {

namespace {

constexpr int kSummaryPictures[] = {IDB_DOMAIN_CLOSED, IDB_DOMAIN_CLOSED_MASK, IDB_MACHINE, IDB_MACHINE_MASK,
                                    IDB_SNMP_IP, IDB_SNMP_MASK, IDB_SNMP_IPX, IDB_ALPHA_PAGER,
                                    IDB_ALPHA_PAGER_MASK, IDB_NUMERIC_PAGER, IDB_NUMERIC_PAGER_MASK};

}  // namespace

CConfigSummary::CConfigSummary(CWardeskApp& app, QWidget* parent)
    : CAdminFV(app, IDD_SUMMARY_PAGE, parent), app_(app) {
  // Loaded once, ahead of any row. Picture() only looks ids up, so an id missing from the table
  // above yields null instead of being loaded.
  for (int id : kSummaryPictures) pictures_[id] = QPixmap::fromImage(app.resources().Bitmap(id));
  const std::pair<int, int> shows[] = {{ID_SHOW_BROADCAST, kBroadcast}, {ID_SHOW_PAGER, kPager},
                                       {ID_SHOW_SNMP, kSnmp},           {ID_SHOW_TICKET, kTicket},
                                       {ID_SHOW_EMAIL, kEmail}};
  // The init-capture copies the tab number into the handler; a structured binding cannot be
  // captured by plain name before C++20, and a reference would dangle after the loop.
  for (const auto& [command, tab] : shows) OnCommand(command, [this, tab = tab] { ShowTab(tab); });
  OnCommand(kHelpCommand, [this] { app_.WinHelpContext(kHelpSummary); });
}

CConfigSummary::~CConfigSummary() { ReleaseRows(); }

const QPixmap* CConfigSummary::Picture(int id) {
  auto it = pictures_.find(id);
  return it == pictures_.end() ? nullptr : &it->second;
}

// The first call builds the list control and its handlers, and the rest runs every time. The
// enable values are fetched because the getters demand them, but they are not consulted:
// recipients of a disabled kind are listed too.
void CConfigSummary::RefreshFromConfig(bool first) {
  if (first) {
    list_ = new ColList(this);
    if (!list_->CreateInPlaceOf(DlgItem(IDC_SUMMARY_LIST), 3, kListFlags)) {
      // With list_ back at null, this and every later refresh returns early, and the page simply
      // stays without a list.
      delete list_;
      list_ = nullptr;
      return;
    }
    const std::pair<int, int> columns[] = {
        {IDS_COL_RECIPIENT_TYPE, 100}, {IDS_COL_RECIPIENT_NAME, 160}, {IDS_COL_DESCRIPTION, 180}};
    for (int c = 0; c < 3; ++c) {
      list_->SetColumnTitle(c, app_.resources().String(columns[c].first).toStdString());
      list_->SetColumnWidth(c, columns[c].second);
    }
    list_->SetEmptyText(app_.resources().String(IDS_EMPTY_LIST).toStdString(), 1, nullptr);
    connect(list_, &ColList::rowListCommand, this, [this](int, int code) {
      if (code != LBN_DBLCLK) return;
      // Reads the current selection rather than the row in the signal; a negative value means that
      // no row is selected.
      const int row = list_->GetCurSel();
      if (row >= 0) ShowTab(static_cast<int>(list_->GetRowData(row)));
    });
    connect(list_, &ColList::contextMenu, this, [this](int, QPoint at) { ShowContextMenu(at); });
  }
  if (list_ == nullptr) return;
  CAppConfig* config = PageConfig(this);
  // Cleared before the configuration is checked, so a page without one shows an empty list rather
  // than old rows.
  list_->ResetContent();
  if (config == nullptr) return;
  // Each row is one string whose tabs separate the columns: type, name, description.
  auto text = [this](int id) { return app_.resources().String(id).toStdString(); };
  int enable = 0;

  const std::vector<BroadcastRecipient>* broadcast = nullptr;
  int count = config->GetBroadcastList(&enable, &broadcast);
  for (int i = 0; i < count && i < static_cast<int>(broadcast->size()); ++i) {
    std::string name = (*broadcast)[static_cast<std::size_t>(i)].name.Get();
    const bool machine = !name.empty() && name[0] == '\\';
    // Drops the mark that ends a stored domain name, as the broadcast page does: "SALES*" is
    // listed as "SALES".
    if (!machine && !name.empty()) name.pop_back();
    AddSummaryRow(text(IDS_BROADCAST) + "\t" + name + "\t" + text(machine ? IDS_NT_MACHINE : IDS_NT_DOMAIN),
                  kBroadcast, machine ? IDB_MACHINE : IDB_DOMAIN_CLOSED,
                  machine ? IDB_MACHINE_MASK : IDB_DOMAIN_CLOSED_MASK);
  }

  const std::vector<PagerRecipient>* pagers = nullptr;
  std::string pager_text;
  count = config->GetPagerList(&enable, &pagers, &pager_text);
  for (int i = 0; i < count && i < static_cast<int>(pagers->size()); ++i) {
    const PagerRecipient& p = (*pagers)[static_cast<std::size_t>(i)];
    // A type the editing page never stores shows as the service sends it:
    // anything but numeric goes to the alphanumeric method.
    const bool numeric = p.type == alertcommon::kPagerNumeric;
    AddSummaryRow(text(IDS_PAGER) + "\t" + p.owner.Get() + "\t" + text(numeric ? IDS_NUMERIC : IDS_ALPHANUMERIC),
                  kPager, numeric ? IDB_NUMERIC_PAGER : IDB_ALPHA_PAGER,
                  numeric ? IDB_NUMERIC_PAGER_MASK : IDB_ALPHA_PAGER_MASK);
  }

  const std::vector<SnmpManager>* managers = nullptr;
  count = config->GetSnmpList(&enable, &managers);
  for (int i = 0; i < count && i < static_cast<int>(managers->size()); ++i) {
    const SnmpManager& m = (*managers)[static_cast<std::size_t>(i)];
    // Transports are bit flags, but the row has room for one: a manager with the IP bit shows as
    // IP even if other bits are set, and one without it shows as IPX.
    const bool ip = (m.transports & alertcommon::kSnmpOverIp) != 0;
    AddSummaryRow(text(IDS_SNMP) + "\t" + m.name.Get() + "\t" + text(ip ? IDS_VIA_IP : IDS_VIA_IPX), kSnmp,
                  ip ? IDB_SNMP_IP : IDB_SNMP_IPX, IDB_SNMP_MASK);
  }

  const std::vector<PrintQueueRecipient>* queues = nullptr;
  // Filled only because the getter requires it; the row shows just the queue name and has no
  // description or picture.
  TicketSettings ticket;
  count = config->GetTicketList(&enable, &queues, &ticket);
  for (int i = 0; i < count && i < static_cast<int>(queues->size()); ++i) {
    AddSummaryRow(text(IDS_TROUBLE_TICKET) + "\t" + (*queues)[static_cast<std::size_t>(i)].queue.Get(), kTicket);
  }

  const std::vector<EmailRecipient>* mail = nullptr;
  EmailSettings settings;
  EmailAttachments attachments;
  count = config->GetEmailList(&enable, &mail, &settings, &attachments);
  // As for the other kinds, the loop stops at the shorter of count and list, so a count left over
  // from freed lists reads nothing.
  for (int i = 0; i < count && i < static_cast<int>(mail->size()); ++i) {
    AddSummaryRow(text(IDS_EMAIL) + "\t" + (*mail)[static_cast<std::size_t>(i)].name.Get(), kEmail);
  }
}

// The index returned by AddRow() ties the section number and the picture to the new row. A picture
// of 0 means none; otherwise it goes into column 2, the description.
void CConfigSummary::AddSummaryRow(const std::string& text, Section section, int picture, int mask) {
  const int row = list_->AddRow(text);
  list_->update();
  list_->SetRowData(row, section);
  if (picture != 0) list_->SetCellImage(row, 2, Picture(picture), Picture(mask));
}

// The row data is a plain number here, so nothing is held beyond the rows.
void CConfigSummary::ReleaseRows() {}

// Climbs the parent chain to the nearest configuration tab window, and does nothing if the page is
// not inside one.
void CConfigSummary::ShowTab(int index) {
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    auto* tabs = qobject_cast<CALTabWnd*>(w);
    if (tabs == nullptr) continue;
    tabs->Select(index);
    // Select() may leave another tab current, so the change is announced only once current()
    // confirms it.
    if (tabs->current() == index) emit tabs->SelChanged(tabs->control_id(), index);
    return;
  }
}

// Uses the first popup of the menu resource. Each action carries its command id as data, and the
// chosen id goes out through OnCmdMsg() as a command.
void CConfigSummary::ShowContextMenu(QPoint screen) {
  const fw::Menu* menu = app_.resources().FindMenu(IDR_MENU_SUMMARY);
  if (menu == nullptr || menu->empty()) return;
  QMenu popup(app_.main_frame());
  popup.setObjectName("SummaryMenu");
  for (const fw::MenuItem& item : menu->front().items) {
    QAction* action = popup.addAction(item.text);
    action->setData(item.id);
  }
  // exec() blocks until the menu closes and returns null when it is dismissed without a choice.
  if (QAction* chosen = popup.exec(screen)) OnCmdMsg(chosen->data().toInt());
}

}  // namespace wardesk
