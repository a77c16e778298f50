/*
 * Gives the whole application a grey, bevelled look by setting a widget style and then a fixed
 * palette.
 */
#include "framework/look3d.h"

#include <QPalette>
#include <QStyleFactory>

namespace fw {

void Enable3DLook(QApplication& app) {
  // create returns null for a style it does not know; the present style then stays and only the
  // palette changes. The application takes ownership of the style.
  if (QStyle* style = QStyleFactory::create("Windows")) app.setStyle(style);
  QPalette p;
  const QColor face(192, 192, 192), shadow(128, 128, 128), highlight(255, 255, 255);
  p.setColor(QPalette::Window, face);
  p.setColor(QPalette::Button, face);
  p.setColor(QPalette::Light, highlight);
  p.setColor(QPalette::Midlight, QColor(223, 223, 223));
  p.setColor(QPalette::Mid, shadow);
  p.setColor(QPalette::Dark, shadow);
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::ButtonText, Qt::black);
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Highlight, QColor(0, 0, 128));
  p.setColor(QPalette::HighlightedText, Qt::white);
  // The calls above without a group set the colour for all groups, so these must come after them
  // or disabled text would turn black again.
  p.setColor(QPalette::Disabled, QPalette::WindowText, shadow);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, shadow);
  p.setColor(QPalette::Disabled, QPalette::Text, shadow);
  app.setPalette(p);
}

}  // namespace fw
