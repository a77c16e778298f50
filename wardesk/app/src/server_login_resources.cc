#include "server_login_resources.h"

#include "server_login_dialog.h"

namespace wardesk {

void AddServerLoginResources(fw::Resources& r) {
  using fw::ControlKind;
  auto ctl = [](ControlKind kind, int id, const char* text, QRect rect) { return fw::ControlTemplate{kind, id, text, rect}; };
  auto label = [&](const char* text, QRect rect) { return ctl(ControlKind::kStatic, -1, text, rect); };
  r.AddDialog({IDD_SERVER_LOGIN, "Select Printer to Add and Verify", QSize(380, 300), false,
               {ctl(ControlKind::kGroupBox, -1, "Enter Login Information:", QRect(8, 6, 364, 124)),
                label("Server:", QRect(18, 30, 80, 20)), ctl(ControlKind::kEdit, IDC_SL_SERVER, "", QRect(100, 28, 170, 22)),
                label("User:", QRect(18, 62, 80, 20)), ctl(ControlKind::kEdit, IDC_SL_USER, "", QRect(100, 60, 170, 22)),
                label("Password: ", QRect(18, 94, 80, 20)), ctl(ControlKind::kEdit, IDC_SL_PASSWORD, "", QRect(100, 92, 170, 22)),
                ctl(ControlKind::kButton, IDC_SL_CONNECT, "Connect", QRect(282, 60, 80, 26)),
                label("Select Printer:", QRect(18, 146, 90, 20)),
                // A simple combo box: the sorted printers always in view below
                // the printer's name.
                ctl(ControlKind::kSimpleComboBox, IDC_SL_PRINTERS, "", QRect(110, 144, 160, 104)),
                ctl(ControlKind::kEdit, IDC_SL_UNUSED, "", QRect(282, 144, 10, 22)),
                ctl(ControlKind::kDefButton, 1, "OK", QRect(100, 262, 80, 26)),
                ctl(ControlKind::kButton, 2, "Cancel", QRect(190, 262, 80, 26))}});
  r.AddString(IDS_NO_ATTACHED_PRINTERS, "This server has no attached printers .");
  r.AddString(IDS_MISSING_TICKET_INFO, "Missing Trouble Ticket Information.");
}

}  // namespace wardesk
