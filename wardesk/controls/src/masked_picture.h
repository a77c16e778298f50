// Drawing a picture through its mask the way the platform's list boxes do:
// where the mask is white the background shows, where it is black the
// picture does.
#pragma once

class QPainter;
class QPixmap;
class QPoint;

namespace wardesk {

// Draws `picture` with its top left at `at`, at most `max_width` pixels of
// it (all of it when negative). Without a mask it is copied unchanged.
void DrawMaskedPicture(QPainter& painter, const QPoint& at, const QPixmap& picture,
                       const QPixmap* mask, int max_width = -1);

}  // namespace wardesk
