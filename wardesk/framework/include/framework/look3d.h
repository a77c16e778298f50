// The three-dimensional look: raised and sunken controls on a button-face
// background in the classic system colours.
#pragma once

#include <QApplication>

namespace fw {

// Gives the whole program the look (style and palette).
void Enable3DLook(QApplication& app);

}  // namespace fw
