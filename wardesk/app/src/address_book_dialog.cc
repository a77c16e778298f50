/*
 * Shows a modal dialog in which the user copies entries from a book list into one or two recipient
 * lists, and hands the choice back as pairs of list and entry index. Every row carries its entry's
 * position in the vector under kEntryRole, and the duplicate check and the returned picks go by
 * that number, not by the displayed name. Run is the way in for the mail library: it builds the
 * dialog, waits for it to close and copies the picks into the caller's array.
 */
#include "address_book_dialog.h"

#include "framework/win_app.h"

namespace wardesk {

namespace {

constexpr int kEntryRole = Qt::UserRole;

}  // namespace

AddressBookDialog::AddressBookDialog(fw::WinApp& app, const QString& caption, const QString& label,
                                     std::vector<VxMapiBookEntry> entries, int edit_fields, QWidget* parent)
    : fw::Dialog(app, IDD_ADDRESS_BOOK, parent), entries_(std::move(entries)), fields_(edit_fields <= 1 ? 1 : 2) {
  setObjectName("AddressBook");
  setWindowTitle(caption);
  if (auto* text = DlgItem(IDC_AB_LABEL)) text->setProperty("text", label);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto* item = new QListWidgetItem(QString::fromLatin1(entries_[i].lpszName), book());
    item->setToolTip(QString::fromLatin1(entries_[i].lpszAddress));
    item->setData(kEntryRole, static_cast<int>(i));
  }
  for (QListWidget* list : {book(), field(0), field(1)}) {
    if (list) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  // fields_ is 1 or 2 whatever the caller passed: 0 becomes 1 and 5 becomes 2. With one list the
  // CC controls are hidden, and RemoveSelected and Picks skip that list too.
  if (fields_ < 2) {
    for (int id : {IDC_AB_ADD_CC, IDC_AB_CC}) {
      if (auto* w = DlgItem(id)) w->hide();
    }
  }
  OnCommand(IDC_AB_ADD_TO, [this] { AddSelected(0); });
  OnCommand(IDC_AB_ADD_CC, [this] { AddSelected(1); });
  OnCommand(IDC_AB_REMOVE, [this] { RemoveSelected(); });
  connect(book(), &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { AddSelected(0); });
}

void AddressBookDialog::AddSelected(int index) {
  QListWidget* target = field(index);
  for (QListWidgetItem* item : book()->selectedItems()) {
    const int entry = item->data(kEntryRole).toInt();
    bool there = false;
    // Only the target list is searched, so an entry can stand once in To and once in CC.
    for (int row = 0; row < target->count(); ++row) there |= target->item(row)->data(kEntryRole).toInt() == entry;
    if (there) continue;
    auto* copy = new QListWidgetItem(item->text(), target);
    copy->setToolTip(item->toolTip());
    copy->setData(kEntryRole, entry);
  }
}

void AddressBookDialog::RemoveSelected() {
  for (int index = 0; index < fields_; ++index) {
    // Deleting an item also takes it out of its list. selectedItems returns a separate list of
    // pointers, so the loop stays valid meanwhile.
    for (QListWidgetItem* item : field(index)->selectedItems()) delete item;
  }
}

std::vector<VxMapiPick> AddressBookDialog::Picks() const {
  std::vector<VxMapiPick> picks;
  for (int index = 0; index < fields_; ++index) {
    QListWidget* list = field(index);
    for (int row = 0; row < list->count(); ++row) {
      picks.push_back({static_cast<MAPI_ULONG>(index), static_cast<MAPI_ULONG>(list->item(row)->data(kEntryRole).toInt())});
    }
  }
  return picks;
}

MAPI_ULONG AddressBookDialog::Run(void* context, MAPI_UIPARAM ui, const char* caption, MAPI_ULONG edit_fields,
                                  const char* labels, const VxMapiBookEntry* entries, MAPI_ULONG count,
                                  VxMapiPick* picks, MAPI_ULONG max_picks, MAPI_ULONG* picked) {
  *picked = 0;
  if (context == nullptr) return MAPI_E_FAILURE;
  std::vector<VxMapiBookEntry> book(entries, entries + count);
  AddressBookDialog dialog(*static_cast<fw::WinApp*>(context), QString::fromLatin1(caption),
                           QString::fromLatin1(labels), std::move(book), static_cast<int>(edit_fields),
                           reinterpret_cast<QWidget*>(ui));
  if (dialog.DoModal() != kIdOk) return MAPI_USER_ABORT;
  for (const VxMapiPick& pick : dialog.Picks()) {
    // The array holds max_picks elements. Picks lists To before CC, so CC entries are the first to
    // be left out.
    if (*picked == max_picks) break;
    picks[(*picked)++] = pick;
  }
  return SUCCESS_SUCCESS;
}

}  // namespace wardesk
