#include "event_dlg.h"

#include <time.h>

#include <algorithm>

#include "controls/date_time_text.h"
#include "controls/prnt_list.h"
#include "framework/message_box.h"
#include "ids.h"
#include "logs_ids.h"
#include "view_event_file_dialog.h"
#include "wardesk_app.h"

namespace wardesk {

namespace {

constexpr const char* kPrintTitle = "EVENT LOG RECORD";
constexpr int kColumnWidths[] = {140, 200, 80};  // the least widths
// What a cell takes besides its text: the title's insets in its header
// button; the text's insets in a row; a picture (2 before it, 16 wide, 4
// after).
constexpr int kTitleMargins = 4 + 5;
constexpr int kTextMargins = 1 + 3 + 4 + 1;
constexpr int kPictureCellMargins = 2 + 16 + 4;
constexpr int kColumnTitles[] = {IDS_COL_DATE_TIME, IDS_COL_DESCRIPTION, IDS_COL_APPLICATION};

// A field of a row text: a tab inside it would shift the columns after it.
std::string Field(std::string text) {
  std::replace(text.begin(), text.end(), '\t', ' ');
  return text;
}

// Builds the three tab-separated columns in the order of kColumnTitles, with the time in the local
// zone.
std::string RowText(const alertcommon::EventEntry& entry) {
  const time_t when = static_cast<time_t>(entry.time);
  struct tm local = {};
  localtime_r(&when, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become year 2024 and month 1.
  const std::string date_time = FormatDateText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + " " +
                                FormatTimeText(local.tm_hour, local.tm_min, local.tm_sec);
  return date_time + "\t" + Field(entry.message.Get()) + "\t" + Field(entry.application.Get());
}

}  // namespace

CEventDlg::CEventDlg(CWardeskApp& app, QWidget* parent)
    : CAdminFV(app, IDD_EVENT_LOG, parent), wardesk_(app), table_(app.platform()) {
  const fw::Resources& r = app.resources();
  groups_[0] = {QPixmap::fromImage(r.Bitmap(IDB_ROW_CRITICAL)), QPixmap::fromImage(r.Bitmap(IDB_ROW_CRITICAL_MASK))};
  groups_[1] = {QPixmap::fromImage(r.Bitmap(IDB_ROW_WARNING)), QPixmap::fromImage(r.Bitmap(IDB_ROW_WARNING_MASK))};
  groups_[2] = {QPixmap::fromImage(r.Bitmap(IDB_ROW_INFORMATION)),
                QPixmap::fromImage(r.Bitmap(IDB_ROW_INFORMATION_MASK))};
  table_.EnsureEventTable();
  OnCommand(ID_CLEAR_SELECTED, [this] { ClearSelected(); });
  OnCommand(ID_CLEAR_ALL, [this] { ClearAll(); });
  OnCommand(ID_VIEW_RECORD, [this] { GoTo(); });
  OnCommand(ID_FILE_PRINT, [this] { PrintList(); });
  OnCommand(kHelpCommand, [this] { this->app().WinHelpContext(kHelpTopic); });
}

// The list is a child widget that Qt deletes after this body, so its rows can still be read here
// to free their data.
CEventDlg::~CEventDlg() { ReleaseRows(); }

// Priorities 0 and 1 share the critical group, so 0, 1, 2, 3 map to groups 0, 0, 1, 2.
const CEventDlg::Group* CEventDlg::GroupFor(unsigned priority) const {
  // A priority outside 0 to 3 belongs to no group and shows no picture.
  switch (priority) {
    case 0:
    case 1: return &groups_[0];
    case 2: return &groups_[1];
    case 3: return &groups_[2];
    default: return nullptr;
  }
}

const QPixmap* CEventDlg::PictureFor(unsigned priority) const {
  const Group* group = GroupFor(priority);
  return group ? &group->picture : nullptr;
}

// Slots start at 1, which leaves 0 free to mean no list or no row data.
int CEventDlg::RowSlot(int row) const {
  if (list_ == nullptr) return 0;
  const auto* ref = reinterpret_cast<const EventRowRef*>(list_->GetRowData(row));
  return ref ? ref->slot : 0;
}

std::int64_t CEventDlg::CountersSum() const {
  const alertcommon::EventTableHeader header = table_.ReadEventHeader();
  // The first cast widens the whole sum to 64 bits, so large 32-bit counters cannot overflow it.
  return static_cast<std::int64_t>(header.critical) + header.warning + header.information;
}

void CEventDlg::RefreshFromConfig(bool first) {
  if (first && list_ == nullptr) {
    auto* list = new ColList(this);
    // On failure `list_` stays null and no timer starts; a later first refresh may try again.
    if (!list->CreateInPlaceOf(DlgItem(IDC_EVENT_PLACEHOLDER), 3, kListFlags)) {
      delete list;
      return;
    }
    list_ = list;
    connect(list_, &ColList::rowListCommand, this, [this](int, int code) {
      if (code == LBN_DBLCLK) GoTo();
    });
  }
  if (list_ == nullptr) return;
  SetColumns();
  table_.EnsureEventTable();
  // The sum is taken before the rows are read. An alert counted in between then differs from
  // `known_total_` at the next tick and causes a rebuild; taken afterwards, it could be missed.
  known_total_ = CountersSum();
  BuildList();
  SetTimer(kWatchTimer, kWatchMs);
}

void CEventDlg::SetColumns() {
  for (int c = 0; c < 3; ++c) {
    list_->SetColumnTitle(c, app().resources().String(kColumnTitles[c]).toStdString());
    list_->SetColumnWidth(c, kColumnWidths[c]);
  }
  FitColumns();
  list_->SetEmptyText(app().resources().String(IDS_NO_EVENT_LOG).toStdString(), 1, nullptr);
}

void CEventDlg::FitColumns() {
  // The widths were made for another font: each is at least that, and as
  // wide as the font needs for the column's title and its widest text (the
  // date and time in any digits, with AM or PM; every application name).
  const QFontMetrics rows(list_->row_list()->font());
  const QFontMetrics header(list_->font());
  int needed[3] = {};
  for (int c = 0; c < 3; ++c) {
    needed[c] = header.horizontalAdvance(app().resources().String(kColumnTitles[c])) + kTitleMargins;
  }
  for (QChar digit = '0'; digit <= '9'; digit = QChar(digit.unicode() + 1)) {
    for (const char* half : {"AM", "PM"}) {
      const QString text = QString(" %1%1/%1%1/%1%1 %1%1:%1%1:%1%1 %2").arg(digit).arg(half);
      needed[0] = std::max(needed[0], rows.horizontalAdvance(text) + kPictureCellMargins + kTextMargins);
    }
  }
  for (int row = 0; row < list_->GetCount(); ++row) {
    std::string text;
    list_->GetRowText(row, &text);
    const std::size_t tab = text.rfind('\t');
    const std::string application = tab == std::string::npos ? std::string() : text.substr(tab + 1);
    needed[2] = std::max(needed[2], rows.horizontalAdvance(QString::fromLatin1(application.c_str())) + kTextMargins);
  }
  // Only ever wider: a width the user dragged stays unless a text needs more.
  for (int c = 0; c < 3; ++c) {
    if (list_->column(c).width < needed[c]) list_->SetColumnWidth(c, needed[c]);
  }
}

void CEventDlg::ReleaseRows() {
  if (list_ == nullptr) return;
  for (int row = 0; row < list_->GetCount(); ++row) {
    delete reinterpret_cast<EventRowRef*>(list_->GetRowData(row));
    // Zeroing the row data keeps a second call, such as the destructor's after an earlier release,
    // from deleting the same object twice.
    list_->SetRowData(row, 0);
  }
}

void CEventDlg::BuildList() {
  ReleaseRows();
  list_->ResetContent();
  alertcommon::EventEntry entry;
  for (int slot = 1; table_.ReadEventEntry(slot, &entry); ++slot) {
    if (!entry.in_use()) continue;
    const int row = list_->AddRow(RowText(entry));
    list_->update();
    list_->SetRowData(row, reinterpret_cast<std::intptr_t>(new EventRowRef{slot}));
    if (const Group* group = GroupFor(entry.priority)) list_->SetCellImage(row, 0, &group->picture, &group->mask);
  }
  FitColumns();
}

void CEventDlg::OnTimer(int id) {
  if (id != kWatchTimer || list_ == nullptr) return;
  table_.EnsureEventTable();
  const std::int64_t sum = CountersSum();
  if (sum == known_total_) return;
  known_total_ = sum;
  // The rebuild discards the rows, so the selection is saved first and put back by row index, not
  // by entry.
  const std::vector<int> selected = SelectedRows();
  BuildList();
  for (int row : selected) list_->SetSel(row, true);
}

std::vector<int> CEventDlg::SelectedRows() const {
  std::vector<int> rows;
  const int count = list_ ? list_->GetSelCount() : 0;
  if (count <= 0) return rows;
  rows.resize(static_cast<std::size_t>(count));
  // The vector is sized for the reported count, then cut to the number really filled in; a
  // negative result becomes 0.
  rows.resize(static_cast<std::size_t>(std::max(0, list_->GetSelItems(count, rows.data()))));
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CEventDlg::ClearRow(int row) {
  // The pointer is fetched before DeleteRow, as afterwards `row` no longer names this row. The row
  // goes even when it has no data, but then no entry is cleared.
  auto* ref = reinterpret_cast<EventRowRef*>(list_->GetRowData(row));
  list_->DeleteRow(row);
  if (ref == nullptr) return;
  table_.ClearEventEntry(ref->slot);
  delete ref;
}

void CEventDlg::ClearSelected() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  if (fw::MessageBox(this, app().resources().String(IDS_ASK_CLEAR_ONE), fw::kMbYesNo) != fw::kIdYes) return;
  // Going from the highest row down keeps the remaining indices valid: of rows 1, 3 and 4,
  // removing 1 first would shift the others to 2 and 3. `known_total_` is not adjusted, so the
  // next tick rebuilds the list if the counters fell.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) ClearRow(*it);
}

void CEventDlg::ClearAll() {
  if (list_ == nullptr || list_->GetCount() == 0) return;
  if (fw::MessageBox(this, app().resources().String(IDS_ASK_CLEAR_ALL), fw::kMbYesNo) != fw::kIdYes) return;
  for (int row = list_->GetCount() - 1; row >= 0; --row) ClearRow(row);
}

void CEventDlg::GoTo() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  alertcommon::EventEntry entry;
  // With several rows selected, the topmost is viewed. A row without data gives slot 0, which
  // ReadEventEntry refuses, so it ends in the same message as an unreadable entry.
  if (!table_.ReadEventEntry(RowSlot(rows.front()), &entry)) {
    fw::MessageBox(this, app().resources().String(IDS_NO_EVENT_FILE));
    return;
  }
  ViewEventFileDialog dialog(wardesk_, table_.TextFilePath(entry.file_name.Get()), this);
  dialog.DoModal();
}

void CEventDlg::PrintList() {
  {
    // The buffer lives in its own block so that it is destroyed before the focus returns to the
    // page.
    WPrntList buffer(app().platform(), this);
    buffer.set_default_printer(wardesk_.printer());
    buffer.BeginJob(kPrintTitle);
    const fw::Resources& r = app().resources();
    const std::string heading = (r.String(IDS_COL_DATE_TIME) + " \t" + r.String(IDS_COL_DESCRIPTION) + " \t" +
                                 r.String(IDS_COL_APPLICATION))
                                    .toStdString();
    if (list_ != nullptr && !list_->isHidden()) buffer.PrintColList(list_, heading, kPrintTitle, 2, 3);
  }
  setFocus();
}

}  // namespace wardesk
