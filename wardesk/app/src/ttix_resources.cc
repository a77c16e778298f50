/*
 * Registers the page's dialog template and draws its server and printer pictures in code, each in
 * an open and a closed form. The shapes are painted by two helpers, and a mask made from the
 * finished picture is stored beside it under its own id.
 */
#include "ttix_resources.h"

#include <QPainter>

#include "recipient_resources.h"
#include "ttix_ids.h"

namespace wardesk {

namespace {

// A server: a tower with its drive lights, 21 by 15.
void Server(QPainter& p, bool open) {
  p.setPen(Qt::black);
  p.setBrush(QColor(192, 192, 192));
  // The one-pixel outline adds a pixel to each dimension, so the tower covers rows 0 to 14, the
  // full height of 15. The bars below fill columns 0 to 5 and 15 to 20 on either side of it.
  p.drawRect(6, 0, 8, 14);
  p.fillRect(8, 2, 5, 2, open ? QColor(0, 192, 0) : QColor(0, 0, 128));
  p.fillRect(8, 5, 5, 2, open ? QColor(0, 192, 0) : QColor(0, 0, 128));
  p.fillRect(0, 12, 6, 2, Qt::black);
  p.fillRect(15, 12, 6, 2, Qt::black);
}

// A print queue: a printer with a sheet, out when open.
void Printer(QPainter& p, bool open) {
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  // The sheet is drawn before the body, which starts at row 7 and paints over it. Open, the sheet
  // covers rows 0 to 6 and shows whole; closed, it starts at row 3 and its lower part is hidden.
  p.drawRect(4, open ? 0 : 3, 7, 6);
  p.setBrush(QColor(128, 128, 128));
  p.drawRect(1, 7, 13, 6);
  p.fillRect(11, 9, 2, 2, open ? QColor(0, 192, 0) : QColor(192, 0, 0));
}

}  // namespace

void AddTicketResources(fw::Resources& r) {
  using fw::ControlKind;
  auto ctl = [](ControlKind kind, int id, const char* text, QRect rect) { return fw::ControlTemplate{kind, id, text, rect}; };
  // Labels share the id -1, as no code has to find them.
  auto label = [&](const char* text, QRect rect) { return ctl(ControlKind::kStatic, -1, text, rect); };
  r.AddDialog({IDD_TICKET_PAGE, "", QSize(470, 290), false,
               {label("Company:", QRect(10, 8, 66, 18)), ctl(ControlKind::kEdit, IDC_TT_COMPANY, "", QRect(78, 6, 158, 22)),
                label("Location:", QRect(244, 8, 60, 18)), ctl(ControlKind::kEdit, IDC_TT_LOCATION, "", QRect(306, 6, 154, 22)),
                label("Trouble Ticket Header:", QRect(10, 38, 140, 18)),
                ctl(ControlKind::kEdit, IDC_TT_HEADER, "", QRect(152, 36, 308, 22)),
                label("Print Queue Server List:", QRect(10, 66, 172, 18)),
                ctl(ControlKind::kListBox, IDC_TT_NETWORK, "", QRect(10, 86, 172, 194)),
                ctl(ControlKind::kButton, IDC_TT_ADD, "Add >>", QRect(188, 130, 96, 26)),
                ctl(ControlKind::kButton, IDC_TT_REMOVE, "<<Remove", QRect(188, 170, 96, 26)),
                label("Recipients Print Queues:", QRect(290, 66, 170, 18)),
                ctl(ControlKind::kListBox, IDC_TT_RECIPIENTS, "", QRect(290, 86, 170, 194))}});

  // The mask is derived from the picture itself, so a change to the drawing carries over to both.
  auto add = [&r](int id, int mask, const QImage& picture) {
    r.AddBitmap(id, picture);
    r.AddBitmap(mask, MaskOf(picture));
  };
  add(IDB_TT_SERVER_OPEN, IDB_TT_SERVER_OPEN_MASK, DrawnPicture(QSize(21, 15), [](QPainter& p) { Server(p, true); }));
  add(IDB_TT_SERVER_CLOSED, IDB_TT_SERVER_CLOSED_MASK, DrawnPicture(QSize(21, 15), [](QPainter& p) { Server(p, false); }));
  add(IDB_TT_QUEUE_OPEN, IDB_TT_QUEUE_OPEN_MASK, DrawnPicture(QSize(16, 16), [](QPainter& p) { Printer(p, true); }));
  add(IDB_TT_QUEUE_CLOSED, IDB_TT_QUEUE_CLOSED_MASK, DrawnPicture(QSize(16, 16), [](QPainter& p) { Printer(p, false); }));
}

}  // namespace wardesk
