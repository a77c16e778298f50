/*
 * Builds the templates of the mail page, its sign-in dialog and the address book in code and adds
 * them to the resource table. Each control is given by kind, id, text and rectangle. The ids tie
 * the templates to the classes that use them: CEmail finds the page's controls by these numbers
 * through DlgItem.
 */
#include "email_resources.h"

#include "email_ids.h"
#include "ids.h"

namespace wardesk {

void AddEmailResources(fw::Resources& r) {
  using fw::ControlKind;
  // QRect takes left, top, width and height, so a control's right edge is its first and third
  // number added.
  auto ctl = [](ControlKind kind, int id, const char* text, QRect rect) { return fw::ControlTemplate{kind, id, text, rect}; };
  // Plain labels share the id -1 and so cannot be looked up one by one; IDC_AB_LABEL is built with
  // ctl because its text is filled in later.
  auto label = [&](const char* text, QRect rect) { return ctl(ControlKind::kStatic, -1, text, rect); };
  // The right column ends at 240 + 220 = 460, which leaves 10 of the page's width of 470 free. The
  // Address, Attach and Detach buttons carry command ids, which CEmail handles with OnCommand.
  r.AddDialog({IDD_EMAIL_PAGE, "", QSize(470, 290), false,
               {label("To:", QRect(10, 6, 200, 18)), ctl(ControlKind::kListBox, IDC_EM_TO, "", QRect(10, 26, 210, 100)),
                label("CC:", QRect(10, 132, 200, 18)), ctl(ControlKind::kListBox, IDC_EM_CC, "", QRect(10, 152, 210, 90)),
                ctl(ControlKind::kButton, ID_MAIL_ADDRESS, "A&ddress", QRect(10, 252, 90, 26)),
                ctl(ControlKind::kCheckBox, IDC_EM_RECEIPT, "Return receipt", QRect(110, 254, 120, 22)),
                label("Subject:", QRect(240, 6, 200, 18)), ctl(ControlKind::kEdit, IDC_EM_SUBJECT, "", QRect(240, 26, 220, 22)),
                label("File Name:", QRect(240, 58, 200, 18)),
                ctl(ControlKind::kListBox, IDC_EM_FILES, "", QRect(240, 78, 220, 164)),
                ctl(ControlKind::kButton, ID_MAIL_ATTACH, "&Attach", QRect(240, 252, 90, 26)),
                ctl(ControlKind::kButton, ID_MAIL_DETACH, "De&tach", QRect(340, 252, 90, 26))}});
  // Ids 1 and 2 are the usual Windows numbers for OK and Cancel. The lowest button ends at 80 + 26
  // = 106, within the height of 120.
  r.AddDialog({IDD_MAIL_SIGN_IN, "Mail Sign In", QSize(330, 120), false,
               {label("&Name:", QRect(12, 16, 80, 20)), ctl(ControlKind::kEdit, IDC_SI_NAME, "", QRect(96, 14, 130, 22)),
                label("&Password:", QRect(12, 50, 80, 20)),
                ctl(ControlKind::kEdit, IDC_SI_PASSWORD, "", QRect(96, 48, 130, 22)),
                ctl(ControlKind::kDefButton, 1, "OK", QRect(240, 12, 80, 26)),
                ctl(ControlKind::kButton, 2, "Cancel", QRect(240, 46, 80, 26)),
                ctl(ControlKind::kButton, ID_PAGE_HELP, "Help", QRect(240, 80, 80, 26))}});
  // The caption and the recipients' label are the ones the address call gives.
  r.AddDialog({IDD_ADDRESS_BOOK, "", QSize(520, 330), false,
               {label("Address Book:", QRect(10, 6, 220, 18)),
                ctl(ControlKind::kListBox, IDC_AB_BOOK, "", QRect(10, 26, 220, 250)),
                ctl(ControlKind::kStatic, IDC_AB_LABEL, "", QRect(250, 6, 260, 18)),
                ctl(ControlKind::kButton, IDC_AB_ADD_TO, "&To ->", QRect(250, 60, 70, 26)),
                ctl(ControlKind::kButton, IDC_AB_ADD_CC, "&Cc ->", QRect(250, 170, 70, 26)),
                ctl(ControlKind::kListBox, IDC_AB_TO, "", QRect(330, 26, 180, 110)),
                ctl(ControlKind::kListBox, IDC_AB_CC, "", QRect(330, 146, 180, 110)),
                ctl(ControlKind::kButton, IDC_AB_REMOVE, "&Remove", QRect(330, 264, 90, 26)),
                ctl(ControlKind::kDefButton, 1, "OK", QRect(150, 296, 80, 26)),
                ctl(ControlKind::kButton, 2, "Cancel", QRect(250, 296, 80, 26))}});
}

}  // namespace wardesk
