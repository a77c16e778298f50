/*
 * Draws a picture with its top left corner at a point, leaving out the pixels where a mask is
 * light.
 */
#include "masked_picture.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace wardesk {

void DrawMaskedPicture(QPainter& painter, const QPoint& at, const QPixmap& picture,
                       const QPixmap* mask, int max_width) {
  // A negative max_width means the full width; a larger one than the picture's is cut to it.
  int width = max_width < 0 ? picture.width() : std::min(picture.width(), max_width);
  if (width <= 0 || picture.height() <= 0) return;
  if (mask == nullptr) {
    painter.drawPixmap(at, picture, QRect(0, 0, width, picture.height()));
    return;
  }
  // Works on a copy in a format with alpha, so pixels can be made transparent while the caller's
  // pixmap stays unchanged.
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  QImage bits = mask->toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      bool inside = x < bits.width() && y < bits.height();
      // A mask pixel counts as white when it is light; outside the mask
      // the picture shows.
      if (inside && qGray(bits.pixel(x, y)) >= 128) line[x] = qRgba(0, 0, 0, 0);
    }
  }
  painter.drawImage(at, image, QRect(0, 0, width, image.height()));
}

}  // namespace wardesk
