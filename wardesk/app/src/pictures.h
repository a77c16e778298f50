// The manager's pictures, drawn at start-up in the sizes the resources
// give them.
#pragma once

#include <QIcon>
#include <QImage>

namespace wardesk {

inline constexpr QSize kSplashSize{576, 360};

QImage ToolBarPictures();      // 144 by 24: six 24 by 24 pictures, one per button
QImage SelectorBackground();   // 8 by 8, tiled behind the application selector's entries
QImage SplashPicture();        // 576 by 360
QIcon ProgramIcon();           // the frame's icon
QIcon ApplicationEntryIcon();  // beside each entry of the application selector

}  // namespace wardesk
