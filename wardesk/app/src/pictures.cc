/*
 * Paints the manager's pictures with QPainter instead of loading image files. Each public function
 * starts from a filled Canvas, draws on it in fixed pixel coordinates and returns the result as an
 * image or icon. DrawBell scales one bell to the box it is given and serves the splash picture and
 * both icons.
 */
#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace wardesk {

namespace {

// A bell: the program's sign.
void DrawBell(QPainter& p, QRectF box, QColor body) {
  // All points are fractions of the box: in the splash's box at (40, 90), 180 by 180, the top of
  // the bell lies at (130, 104.4).
  const qreal w = box.width(), h = box.height(), x = box.x(), y = box.y();
  QPainterPath bell;
  bell.moveTo(x + w * 0.5, y + h * 0.08);
  bell.cubicTo(x + w * 0.2, y + h * 0.1, x + w * 0.25, y + h * 0.55, x + w * 0.1, y + h * 0.75);
  bell.lineTo(x + w * 0.9, y + h * 0.75);
  bell.cubicTo(x + w * 0.75, y + h * 0.55, x + w * 0.8, y + h * 0.1, x + w * 0.5, y + h * 0.08);
  p.setPen(QPen(Qt::black, qMax<qreal>(1, w / 24)));
  p.setBrush(body);
  p.drawPath(bell);
  // The clapper reaches from 0.75 to 0.93 of the height, so it just touches the rim.
  p.drawEllipse(QPointF(x + w * 0.5, y + h * 0.84), w * 0.09, h * 0.09);
}

// The fill is required, since a new QImage has undefined contents; the alpha channel lets the
// icons and the tool bar stay transparent around the drawing.
QImage Canvas(QSize size, QColor fill) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(fill);
  return image;
}

}  // namespace

QImage ToolBarPictures() {
  // The translations add up, so each picture is drawn in its own 24 by 24 coordinates; one call
  // more or less would shift all that follow.
  QImage strip = Canvas(QSize(144, 24), Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  // 1: the logs window, a page of lines.
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(5, 2, 14, 19);
  for (int y = 6; y <= 17; y += 3) p.drawLine(8, y, 16, y);
  // 2: the configuration window, sliders.
  p.translate(24, 0);
  for (int i = 0; i < 3; ++i) {
    p.setPen(QPen(QColor(64, 64, 64), 2));
    p.drawLine(5 + 7 * i, 3, 5 + 7 * i, 21);
    p.setPen(Qt::black);
    p.setBrush(QColor(0, 0, 160));
    // The knobs sit at heights 10, 15 and 5 for i = 0, 1 and 2, each centred on its line.
    p.drawRect(2 + 7 * i, 5 + 5 * ((i + 1) % 3), 6, 4);
  }
  // 3: start, a green triangle.
  p.translate(24, 0);
  p.setBrush(QColor(0, 160, 0));
  p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(20, 12), QPointF(6, 21)}));
  // 4: stop, a red square.
  p.translate(24, 0);
  p.setBrush(QColor(192, 0, 0));
  p.drawRect(5, 5, 14, 14);
  // 5: pause, two bars.
  p.translate(24, 0);
  p.setBrush(QColor(0, 0, 160));
  p.drawRect(5, 4, 5, 16);
  p.drawRect(14, 4, 5, 16);
  // 6: about, a question mark in a bubble.
  p.translate(24, 0);
  p.setBrush(QColor(255, 255, 160));
  p.drawEllipse(QRectF(2, 2, 20, 20));
  QFont font("Sans");
  font.setPixelSize(16);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, "?");
  return strip;
}

QImage SelectorBackground() {
  QImage tile = Canvas(QSize(8, 8), QColor(236, 236, 236));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Colours diagonals four pixels apart. As 8 is a multiple of 4, they continue unbroken from
      // tile to tile.
      if ((x + y) % 4 == 0) tile.setPixelColor(x, y, QColor(214, 214, 224));
    }
  }
  return tile;
}

QImage SplashPicture() {
  QImage image = Canvas(kSplashSize, Qt::black);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, kSplashSize.height());
  sky.setColorAt(0, QColor(0, 32, 96));
  sky.setColorAt(1, QColor(0, 120, 150));
  p.fillRect(image.rect(), sky);
  DrawBell(p, QRectF(40, 90, 180, 180), QColor(240, 200, 40));
  p.setPen(Qt::white);
  QFont title("Serif");
  title.setPixelSize(36);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(230, 110, 330, 60), Qt::AlignLeft | Qt::AlignVCenter, "Rozor Irododo");
  QFont sub("Sans");
  sub.setPixelSize(18);
  p.setFont(sub);
  p.drawText(QRect(232, 170, 330, 30), Qt::AlignLeft | Qt::AlignVCenter, "Vaultrix alert manager");
  sub.setPixelSize(13);
  // The painter keeps a copy of the font, so the new size counts only once it is set again.
  p.setFont(sub);
  p.drawText(QRect(232, 300, 330, 20), Qt::AlignLeft | Qt::AlignVCenter, "Tamberly");
  return image;
}

QIcon ProgramIcon() {
  QImage image = Canvas(QSize(32, 32), Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  DrawBell(p, QRectF(2, 2, 28, 28), QColor(240, 200, 40));
  return QIcon(QPixmap::fromImage(image));
}

QIcon ApplicationEntryIcon() {
  QImage image = Canvas(QSize(20, 20), Qt::transparent);
  QPainter p(&image);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(1, 3, 17, 14);
  p.fillRect(2, 4, 16, 3, QColor(0, 0, 128));
  // Turned on only now, so that the window's straight frame stays sharp and just the bell is
  // smoothed.
  p.setRenderHint(QPainter::Antialiasing);
  DrawBell(p, QRectF(6, 7, 9, 9), QColor(240, 200, 40));
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace wardesk
