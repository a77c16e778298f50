// The resources of the recipient pages, their dialogs and the summary:
// templates, strings, the summary's context menu and the row pictures.
#pragma once

#include <QImage>

#include <functional>

#include "framework/resources.h"

class QPainter;

namespace wardesk {

void AddRecipientResources(fw::Resources& resources);

// A row picture drawn on a transparent ground, and its mask: black where
// the picture is drawn, white elsewhere.
QImage DrawnPicture(QSize size, const std::function<void(QPainter&)>& draw);
QImage MaskOf(const QImage& picture);

}  // namespace wardesk
