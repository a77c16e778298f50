/*
 * Draws the signs of the logs pages in code and registers them, together with the strings and
 * dialog templates, in the resource collection it is given. One function is the entry, and the
 * helpers in the unnamed namespace keep no changing state between calls. One outline per sign
 * feeds both the coloured picture and the mask, so the two agree in shape. The signs contain text,
 * and Qt needs its application object for fonts, so that object must exist before the resources
 * are loaded.
 */
#include "logs_resources.h"

#include <QPainter>
#include <QPainterPath>

#include "logs_ids.h"

namespace wardesk {

namespace {

using fw::ControlKind;

// The sign of a priority group: a round red sign for critical, a yellow
// triangle for warnings, a blue round "i" for information.
enum class Sign { kCritical, kWarning, kInformation };

// DrawSign and RowMask both take the outline from here, so a change of shape reaches picture and
// mask together. The margin of 6 percent leaves room for the pen, half of which falls outside the
// path: at size 80 the circle runs from 4.8 to 75.2.
QPainterPath SignShape(Sign sign, qreal size) {
  QPainterPath path;
  const qreal m = size * 0.06;
  if (sign == Sign::kWarning) {
    path.moveTo(size / 2, m);
    path.lineTo(size - m, size - m);
    path.lineTo(m, size - m);
    path.closeSubpath();
  } else {
    path.addEllipse(QRectF(m, m, size - 2 * m, size - 2 * m));
  }
  return path;
}

void DrawSign(QPainter& p, Sign sign, qreal size) {
  // Indexed by the value of Sign, so the colours must stay in the order of the enumerators.
  static const QColor kFill[] = {QColor(200, 0, 0), QColor(240, 200, 0), QColor(0, 64, 192)};
  p.setRenderHint(QPainter::Antialiasing);
  // The pen grows with the sign but is never thinner than one pixel: 80 gives 2.5, 16 would give
  // 0.5 and gets 1.
  p.setPen(QPen(Qt::black, qMax<qreal>(1, size / 32)));
  p.setBrush(kFill[static_cast<int>(sign)]);
  p.drawPath(SignShape(sign, size));
  QFont font("Sans");
  font.setBold(true);
  // The cast cuts off the fraction: at size 16 the warning's mark is 8 pixels high and the others'
  // 9 (from 9.6).
  font.setPixelSize(static_cast<int>(size * (sign == Sign::kWarning ? 0.5 : 0.6)));
  p.setFont(font);
  p.setPen(sign == Sign::kWarning ? Qt::black : Qt::white);
  // The triangle is widest at its foot, so its mark is centred in the lower 80 percent: at size 80
  // that is 16 to 80, with the centre at 48 instead of 40.
  QRectF text(0, sign == Sign::kWarning ? size * 0.2 : 0, size, size * (sign == Sign::kWarning ? 0.8 : 1));
  p.drawText(text, Qt::AlignCenter, sign == Sign::kInformation ? "i" : "!");
}

// A status page picture: the sign on the button face, 100 by 100.
QImage Picture(Sign sign) {
  QImage image(100, 100, QImage::Format_RGB32);
  image.fill(QColor(192, 192, 192));
  QPainter p(&image);
  // DrawSign starts at the origin; the shift leaves 10 pixels on each side of the 80 pixel sign.
  p.translate(10, 10);
  DrawSign(p, sign, 80);
  return image;
}

// A row picture, 16 by 16, and its mask: black where the sign shows.
QImage RowPicture(Sign sign) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  DrawSign(p, sign, 16);
  return image;
}

// Without antialiasing each pixel is plain black or white, with no grey edge. The pen is one pixel
// wide, as DrawSign's is at this size.
QImage RowMask(Sign sign) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(Qt::black);
  p.setBrush(Qt::black);
  p.drawPath(SignShape(sign, 16));
  return image;
}

fw::ControlTemplate Control(ControlKind kind, int id, const char* text, QRect rect, bool disabled = false) {
  return {kind, id, text, rect, disabled, {}};
}

void AddDialogs(fw::Resources& r) {
  // The counters of the three groups side by side, the status line below.
  fw::DialogTemplate summary{IDD_ALERT_SUMMARY, "", QSize(480, 240), false, {}};
  const struct {
    const char* title;
    int picture, count, bitmap;
  } groups[] = {{"Critical", IDC_CRITICAL_PICTURE, IDC_CRITICAL_COUNT, IDB_CRITICAL},
                {"Warning", IDC_WARNING_PICTURE, IDC_WARNING_COUNT, IDB_WARNING},
                {"Information", IDC_INFORMATION_PICTURE, IDC_INFORMATION_COUNT, IDB_INFORMATION}};
  // The boxes start at 12, 172 and 332, each 148 wide, so the last ends at 480, the dialog's
  // width. A picture of 100 has 24 pixels on either side within its box.
  for (int i = 0; i < 3; ++i) {
    const int x = 12 + 160 * i;
    summary.controls.push_back(Control(ControlKind::kGroupBox, -1, groups[i].title, QRect(x, 8, 148, 164)));
    // A picture control carries its bitmap's id as decimal text, "150" for the critical sign.
    summary.controls.push_back({ControlKind::kPicture, groups[i].picture, QString::number(groups[i].bitmap),
                                QRect(x + 24, 30, 100, 100)});
    summary.controls.push_back(Control(ControlKind::kReadOnlyEdit, groups[i].count, "", QRect(x + 24, 138, 100, 22)));
  }
  summary.controls.push_back(Control(ControlKind::kStatic, -1, "Service status", QRect(12, 184, 200, 16)));
  summary.controls.push_back(Control(ControlKind::kReadOnlyEdit, IDC_SERVICE_STATUS, "", QRect(12, 202, 468, 22), true));
  r.AddDialog(summary);

  r.AddDialog({IDD_EVENT_LOG, "", QSize(480, 320), false,
               // The list takes the page's width, so its three columns fit at the
               // window's default size; the buttons stand in a row below it.
               {Control(ControlKind::kListBox, IDC_EVENT_PLACEHOLDER, "", QRect(8, 8, 474, 262)),
                Control(ControlKind::kDefButton, 229, "&Go To", QRect(8, 280, 88, 26)),
                Control(ControlKind::kButton, 106, "&Clear", QRect(104, 280, 88, 26)),
                Control(ControlKind::kButton, 228, "Clear &All", QRect(200, 280, 88, 26)),
                Control(ControlKind::kButton, 232, "Help", QRect(296, 280, 88, 26))}});

  // ViewEventFileDialog casts the control IDC_EVENT_TEXT to QPlainTextEdit and uses it unchecked,
  // so it must stay a multi-line edit.
  r.AddDialog({IDD_VIEW_EVENT_FILE, "View Event File", QSize(480, 360), false,
               {Control(ControlKind::kMultiLineEdit, IDC_EVENT_TEXT, "", QRect(8, 8, 464, 304)),
                Control(ControlKind::kDefButton, 1, "OK", QRect(96, 324, 88, 26)),
                Control(ControlKind::kButton, IDC_PRINT_TEXT, "Print", QRect(196, 324, 88, 26)),
                Control(ControlKind::kButton, 232, "Help", QRect(296, 324, 88, 26))}});
}

void AddStrings(fw::Resources& r) {
  const std::pair<int, const char*> strings[] = {
      {IDS_COL_APPLICATION, "Application"},
      {IDS_COL_DESCRIPTION, "Description"},
      {IDS_COL_DATE_TIME, "Date/Time"},
      {IDS_STARTING, "Attempting to Start Alert service..."},
      {IDS_STOPPING, "Attempting to Stop Alert service..."},
      {IDS_RUNNING, "Alert service is running."},
      {IDS_STOPPED, "Alert service is stopped."},
      {IDS_PAUSED, "Alert service is paused."},
      {IDS_PAUSING, "Attempting to Pause Alert service..."},
      {IDS_CONTINUING, "Attemption to Continue Alert service..."},
      {IDS_ASK_CLEAR_ONE, "Are you sure to delete this event?"},
      {IDS_ASK_CLEAR_ALL, "Are you sure to delete all events?"},
      {IDS_NO_EVENT_FILE, "There is no event file related to this record."},
      {IDS_NO_EVENT_LOG, "<No Event Log>"},
  };
  for (const auto& [id, text] : strings) r.AddString(id, text);
}

}  // namespace

void LoadLogsPagesResources(fw::Resources& r) {
  AddStrings(r);
  AddDialogs(r);
  r.AddBitmap(IDB_CRITICAL, Picture(Sign::kCritical));
  r.AddBitmap(IDB_WARNING, Picture(Sign::kWarning));
  r.AddBitmap(IDB_INFORMATION, Picture(Sign::kInformation));
  r.AddBitmap(IDB_ROW_CRITICAL, RowPicture(Sign::kCritical));
  r.AddBitmap(IDB_ROW_WARNING, RowPicture(Sign::kWarning));
  r.AddBitmap(IDB_ROW_INFORMATION, RowPicture(Sign::kInformation));
  // A mask's id does not follow from its picture's by a fixed distance: 160 goes with 1010, but
  // 162 with 1011 and 161 with 1012.
  r.AddBitmap(IDB_ROW_CRITICAL_MASK, RowMask(Sign::kCritical));
  r.AddBitmap(IDB_ROW_WARNING_MASK, RowMask(Sign::kWarning));
  r.AddBitmap(IDB_ROW_INFORMATION_MASK, RowMask(Sign::kInformation));
}

}  // namespace wardesk
