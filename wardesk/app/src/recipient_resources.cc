/*
 * Builds the recipient pages' dialog templates, strings, small pictures and summary menu, and
 * registers them in the resource collection it is given. The templates come from short control
 * builders, so each dialog reads as a table of kinds, ids and rectangles. Pictures are painted on
 * a transparent image, and their masks are worked out afterwards from what was painted, so a mask
 * needs no drawing of its own. DrawnPicture and MaskOf stand outside the unnamed namespace and are
 * also used by the helpers above them.
 */
#include "recipient_resources.h"

#include <QPainter>

#include <functional>

#include "ids.h"
#include "recipient_ids.h"
#include "tbctrlu.h"

namespace wardesk {

namespace {

using fw::ControlKind;
using fw::ControlTemplate;

// Leaves the disabled flag and the class name, the last two fields, at their defaults.
ControlTemplate Ctl(ControlKind kind, int id, const char* text, QRect rect) { return {kind, id, text, rect}; }
// Labels share the id -1, so no single one can be looked up by it.
ControlTemplate Label(const char* text, QRect rect) { return Ctl(ControlKind::kStatic, -1, text, rect); }
// A custom control is created from the class named in the last field, which Ctl does not fill;
// hence the full initializer here.
ControlTemplate Spin(int id, QRect rect) { return {ControlKind::kCustom, id, "", rect, false, TBNUMSPIN_CLASS}; }

// A list page: the label, the list box whose place the column list takes,
// and the New, Modify and Delete buttons.
fw::DialogTemplate ListPage(int id, int list, int add, int modify, int remove) {
  // The parameters are all plain ints, so two swapped ids would still compile: the order is page,
  // list, New, Modify, Delete. The list ends at 242 and the buttons begin at 252.
  return {id, "", QSize(470, 290), false,
          {Label("Recipients:", QRect(10, 6, 200, 18)), Ctl(ControlKind::kListBox, list, "", QRect(10, 26, 450, 216)),
           Ctl(ControlKind::kButton, add, "&New", QRect(10, 252, 90, 26)),
           Ctl(ControlKind::kButton, modify, "&Modify", QRect(110, 252, 90, 26)),
           Ctl(ControlKind::kButton, remove, "&Delete", QRect(210, 252, 90, 26))}};
}

void AddTemplates(fw::Resources& r) {
  // Three columns with gaps of 6 pixels: the network list from 10 to 182, the buttons from 188 to
  // 284, the recipients from 290 to 460. Both lists end at 276.
  r.AddDialog({IDD_BROADCAST_PAGE, "", QSize(470, 290), false,
               {Label("Group/Machine:", QRect(10, 6, 172, 18)),
                Ctl(ControlKind::kListBox, IDC_BC_NETWORK, "", QRect(10, 26, 172, 250)),
                Ctl(ControlKind::kButton, IDC_BC_ADD, "Add >>", QRect(188, 60, 96, 26)),
                Ctl(ControlKind::kButton, IDC_BC_ADD_ALL, "Add All >>", QRect(188, 94, 96, 26)),
                Ctl(ControlKind::kButton, IDC_BC_REMOVE, "<< Remove", QRect(188, 150, 96, 26)),
                Ctl(ControlKind::kButton, IDC_BC_REMOVE_ALL, "<< Remove All", QRect(188, 184, 96, 26)),
                Label("Recipients:", QRect(290, 6, 170, 18)),
                Ctl(ControlKind::kListBox, IDC_BC_RECIPIENTS, "", QRect(290, 26, 170, 250))}});
  r.AddDialog(ListPage(IDD_PAGER_PAGE, IDC_PAGER_LIST, ID_PAGER_NEW, ID_PAGER_MODIFY, ID_PAGER_DELETE));
  r.AddDialog(ListPage(IDD_SNMP_PAGE, IDC_SNMP_LIST, ID_SNMP_NEW, ID_SNMP_MODIFY, ID_SNMP_DELETE));
  // This page has no buttons, so its list runs down to 276, over the strip where ListPage puts
  // them.
  r.AddDialog({IDD_SUMMARY_PAGE, "", QSize(470, 290), false,
               {Label("Recipients:", QRect(10, 6, 200, 18)),
                Ctl(ControlKind::kListBox, IDC_SUMMARY_LIST, "", QRect(10, 26, 450, 250))}});

  // Labels end 10 pixels before their fields, whatever the font makes of
  // them; each delay has a line of its own.
  const int buttons = 346, port = 208;
  // The controls of the port group are placed relative to `port`, but `buttons` and the dialog's
  // height are separate numbers. The group ends at 208 + 128 = 336, the buttons run from 346 to
  // 372, and the dialog ends at 384. Moving the group down therefore means raising all three by
  // the same amount.
  r.AddDialog({IDD_PAGER_CONFIG, "Pager Configuration", QSize(420, 384), false,
               {Ctl(ControlKind::kGroupBox, -1, "Pager Setup", QRect(8, 6, 404, 196)),
                Label("Owner Name:", QRect(18, 30, 120, 20)), Ctl(ControlKind::kEdit, IDC_PG_OWNER, "", QRect(148, 28, 220, 22)),
                Label("Pager Type:", QRect(18, 58, 120, 20)), Ctl(ControlKind::kComboBox, IDC_PG_TYPE, "", QRect(148, 56, 140, 22)),
                Label("Pager Number:", QRect(18, 86, 120, 20)), Ctl(ControlKind::kEdit, IDC_PG_NUMBER, "", QRect(148, 84, 220, 22)),
                Label("Pager ID:", QRect(18, 114, 120, 20)), Ctl(ControlKind::kEdit, IDC_PG_ID, "", QRect(148, 112, 100, 22)),
                Label("Site ID:", QRect(258, 114, 50, 20)), Ctl(ControlKind::kEdit, IDC_PG_SITE, "", QRect(314, 112, 54, 22)),
                Label("Connection Delay:", QRect(18, 142, 120, 20)), Spin(IDC_PG_CONNECT_DELAY, QRect(148, 140, 56, 22)),
                Label("Sec", QRect(212, 142, 30, 20)),
                Label("Message Delay:", QRect(18, 170, 120, 20)), Spin(IDC_PG_MESSAGE_DELAY, QRect(148, 168, 56, 22)),
                Label("Sec", QRect(212, 170, 30, 20)),
                Ctl(ControlKind::kGroupBox, -1, "Port Setup", QRect(8, port, 404, 128)),
                Label("Port:", QRect(18, port + 24, 70, 20)), Ctl(ControlKind::kComboBox, IDC_PG_PORT, "", QRect(98, port + 22, 90, 22)),
                Label("Baud Rate:", QRect(208, port + 24, 80, 20)), Ctl(ControlKind::kComboBox, IDC_PG_BAUD, "", QRect(298, port + 22, 90, 22)),
                Label("Parity:", QRect(18, port + 58, 70, 20)), Ctl(ControlKind::kComboBox, IDC_PG_PARITY, "", QRect(98, port + 56, 90, 22)),
                Label("Data Bits:", QRect(208, port + 58, 80, 20)), Ctl(ControlKind::kComboBox, IDC_PG_DATA_BITS, "", QRect(298, port + 56, 90, 22)),
                Label("Stop Bits:", QRect(18, port + 92, 70, 20)), Ctl(ControlKind::kComboBox, IDC_PG_STOP_BITS, "", QRect(98, port + 90, 90, 22)),
                Ctl(ControlKind::kDefButton, 1, "&OK", QRect(80, buttons, 80, 26)),
                Ctl(ControlKind::kButton, 2, "&Cancel", QRect(170, buttons, 80, 26)),
                Ctl(ControlKind::kButton, ID_PAGE_HELP, "Help", QRect(260, buttons, 80, 26))}});

  // The name, the node and the last address field all end at 365. The address fields are 54 wide
  // and start 65 apart, at 115, 180 and 245; the fourth starts at 311, one pixel further, to reach
  // that edge.
  r.AddDialog({IDD_SNMP_CONFIG, "SNMP Configuration", QSize(380, 170), false,
               {Label("Manager Name:", QRect(12, 16, 100, 20)), Ctl(ControlKind::kEdit, IDC_SN_NAME, "", QRect(115, 14, 250, 22)),
                Ctl(ControlKind::kRadioButton, IDC_SN_VIA_IPX, "Via IPX", QRect(12, 52, 96, 20)),
                Ctl(ControlKind::kEdit, IDC_SN_NETWORK, "", QRect(115, 50, 90, 22)), Label(":", QRect(208, 52, 8, 20)),
                Ctl(ControlKind::kEdit, IDC_SN_NODE, "", QRect(218, 50, 147, 22)),
                Ctl(ControlKind::kRadioButton, IDC_SN_VIA_IP, "Via IP", QRect(12, 88, 96, 20)),
                Spin(IDC_SN_IP1, QRect(115, 86, 54, 22)), Label(":", QRect(172, 88, 8, 20)),
                Spin(IDC_SN_IP2, QRect(180, 86, 54, 22)), Label(":", QRect(237, 88, 8, 20)),
                Spin(IDC_SN_IP3, QRect(245, 86, 54, 22)), Label(":", QRect(302, 88, 8, 20)),
                Spin(IDC_SN_IP4, QRect(311, 86, 54, 22)),
                Ctl(ControlKind::kDefButton, 1, "&OK", QRect(60, 130, 80, 26)),
                Ctl(ControlKind::kButton, 2, "&Cancel", QRect(150, 130, 80, 26)),
                Ctl(ControlKind::kButton, ID_PAGE_HELP, "Help", QRect(240, 130, 80, 26))}});
}

void AddStrings(fw::Resources& r) {
  const std::pair<int, const char*> strings[] = {
      {IDS_NUMERIC, "Numeric"},          {IDS_ALPHANUMERIC, "Alphanumeric"},
      {IDS_COL_PAGER_TYPE, "Pager Type"}, {IDS_COL_OWNER_NAME, "Owner Name"},
      {IDS_COL_PAGER_NUMBER, "Pager Number"}, {IDS_COL_SNMP_TYPE, "SNMP Type"},
      {IDS_COL_MANAGER_NAME, "Manager Name"}, {IDS_VIA_IPX, "Via IPX"},
      {IDS_VIA_IP, "Via IP"},            {IDS_COL_RECIPIENT_TYPE, "Recipient Type"},
      {IDS_COL_RECIPIENT_NAME, "Recipient Name"}, {IDS_COL_DESCRIPTION, "Description"},
      {IDS_NT_MACHINE, "Windows NT Machine"}, {IDS_NT_DOMAIN, "Windows NT Domain"},
      {IDS_EMPTY_LIST, "<Empty List>"},
  };
  for (const auto& [id, text] : strings) r.AddString(id, text);
}

// Fixes the size at 16 by 16, so the drawing functions below must keep their coordinates within 0
// to 15.
QImage Picture(const std::function<void(QPainter&)>& draw) { return DrawnPicture(QSize(16, 16), draw); }

// Takes up 10 by 10 pixels from (x, y). The outline of drawRect with a one pixel pen covers one
// more pixel each way than its size says, so 9 by 7 becomes 10 by 8; the stand adds two rows. The
// largest x or y that still fits the picture is therefore 6.
void Monitor(QPainter& p, int x, int y, QColor screen) {
  p.setPen(Qt::black);
  p.setBrush(QColor(192, 192, 192));
  p.drawRect(x, y, 9, 7);
  p.fillRect(x + 2, y + 2, 6, 4, screen);
  p.fillRect(x + 3, y + 8, 4, 2, Qt::black);
}

// The order matters: the second monitor covers a corner of the first, and the bar at the foot
// covers the lower row of the second one's stand. An open domain differs only in colour, with a
// yellow front screen and a red bar, so both states have the same mask shape.
void Domain(QPainter& p, bool open) {
  Monitor(p, 0, 0, QColor(0, 128, 128));
  Monitor(p, 6, 5, open ? QColor(255, 255, 0) : QColor(0, 128, 128));
  p.fillRect(1, 14, 14, 2, open ? QColor(192, 0, 0) : QColor(0, 0, 128));
}

void Pager(QPainter& p, QColor body, bool letters) {
  p.setPen(Qt::black);
  p.setBrush(body);
  p.drawRoundedRect(1, 2, 13, 11, 2, 2);
  p.fillRect(3, 4, 9, 4, QColor(160, 224, 160));
  p.setPen(Qt::black);
  // On the display, letters show as two dashes, from 4 to 6 and from 8 to 10; digits show as four
  // dots, at 4, 6, 8 and 10.
  if (letters) {
    p.drawLine(4, 6, 6, 6);
    p.drawLine(8, 6, 10, 6);
  } else {
    for (int x = 4; x <= 10; x += 2) p.drawPoint(x, 6);
  }
  p.fillRect(4, 10, 7, 2, Qt::black);
}

void Snmp(QPainter& p, QColor card) {
  p.setPen(Qt::black);
  p.setBrush(card);
  // The outline fills the whole width, 0 to 15, and rows 3 to 13.
  p.drawRect(0, 3, 15, 10);
  p.fillRect(3, 6, 4, 4, Qt::black);
  p.fillRect(9, 6, 4, 4, Qt::white);
}

void AddPictures(fw::Resources& r) {
  // The mask is made from the very image that is registered, so the two cannot drift apart when a
  // drawing changes.
  auto add = [&r](int id, int mask, const QImage& picture) {
    r.AddBitmap(id, picture);
    r.AddBitmap(mask, MaskOf(picture));
  };
  add(IDB_DOMAIN_CLOSED, IDB_DOMAIN_CLOSED_MASK, Picture([](QPainter& p) { Domain(p, false); }));
  add(IDB_DOMAIN_OPEN, IDB_DOMAIN_OPEN_MASK, Picture([](QPainter& p) { Domain(p, true); }));
  add(IDB_MACHINE, IDB_MACHINE_MASK, Picture([](QPainter& p) { Monitor(p, 3, 3, QColor(0, 0, 128)); }));
  add(IDB_NUMERIC_PAGER, IDB_NUMERIC_PAGER_MASK, Picture([](QPainter& p) { Pager(p, QColor(64, 64, 192), false); }));
  add(IDB_ALPHA_PAGER, IDB_ALPHA_PAGER_MASK, Picture([](QPainter& p) { Pager(p, QColor(192, 96, 0), true); }));
  // The two transports share one mask: the same card in two colours.
  add(IDB_SNMP_IPX, IDB_SNMP_MASK, Picture([](QPainter& p) { Snmp(p, QColor(0, 160, 0)); }));
  // Registers no mask, as the one added with the IPX picture serves here too. That holds while
  // Snmp paints the same pixels for every card colour and the colours are opaque.
  r.AddBitmap(IDB_SNMP_IP, Picture([](QPainter& p) { Snmp(p, QColor(0, 96, 192)); }));
}

}  // namespace

QImage DrawnPicture(QSize size, const std::function<void(QPainter&)>& draw) {
  QImage image(size, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, and MaskOf reads their alpha: whatever `draw` does not
  // touch must be transparent to stay out of the mask.
  image.fill(Qt::transparent);
  QPainter p(&image);
  draw(p);
  return image;
}

// Goes by alpha, not by colour, so the white square on an SNMP card still counts as part of the
// picture. A pixel with alpha 0 turns white, and one with alpha 1 or 255 turns black. A picture in
// a format without alpha reads as opaque throughout and gives an all black mask.
QImage MaskOf(const QImage& picture) {
  QImage mask(picture.size(), QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      mask.setPixel(x, y, qAlpha(picture.pixel(x, y)) > 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
  }
  return mask;
}

void AddRecipientResources(fw::Resources& r) {
  AddTemplates(r);
  AddStrings(r);
  AddPictures(r);
  using fw::MenuItem;
  // The menu's top level holds a single popup, so the commands are found one level down.
  r.AddMenu(IDR_MENU_SUMMARY,
            {MenuItem::Popup("Summary", {MenuItem::Command("Broadcast", ID_SHOW_BROADCAST),
                                         MenuItem::Command("Pager", ID_SHOW_PAGER),
                                         MenuItem::Command("SNMP", ID_SHOW_SNMP),
                                         MenuItem::Command("Trouble Ticket", ID_SHOW_TICKET),
                                         MenuItem::Command("Email", ID_SHOW_EMAIL)})});
}

}  // namespace wardesk
