// The address book of the mail library, shown when a program asks it for
// recipients (MAPIAddress): the book's names on the left, one list per
// edit field (To, CC) on the right. The library hands the entries in and
// takes the picks back; the dialog knows nothing of where the book lives.
#pragma once

#include <QListWidget>

#include <string>
#include <vector>

#include "email_ids.h"
#include "framework/dialog.h"
#include "vxmapi/mapi.h"

namespace wardesk {

class AddressBookDialog : public fw::Dialog {
  Q_OBJECT

 public:
  // `entries` in the book's order; `edit_fields` 1 or 2 lists (0 browses
  // into one list).
  AddressBookDialog(fw::WinApp& app, const QString& caption, const QString& label,
                    std::vector<VxMapiBookEntry> entries, int edit_fields, QWidget* parent);

  // Each pick as (edit field, entry), in the order of the lists.
  std::vector<VxMapiPick> Picks() const;

  QListWidget* book() const { return List(IDC_AB_BOOK); }
  QListWidget* field(int index) const { return List(index == 0 ? IDC_AB_TO : IDC_AB_CC); }

  // The library's entry for the program's dialog (VXMAPI_ADDRESS_DIALOG):
  // `context` is the fw::WinApp, `ui` the parent window.
  static MAPI_ULONG Run(void* context, MAPI_UIPARAM ui, const char* caption, MAPI_ULONG edit_fields,
                        const char* labels, const VxMapiBookEntry* entries, MAPI_ULONG count, VxMapiPick* picks,
                        MAPI_ULONG max_picks, MAPI_ULONG* picked);

 private:
  QListWidget* List(int id) const { return qobject_cast<QListWidget*>(DlgItem(id)); }
  void AddSelected(int field_index);
  void RemoveSelected();

  std::vector<VxMapiBookEntry> entries_;
  int fields_;
};

}  // namespace wardesk
