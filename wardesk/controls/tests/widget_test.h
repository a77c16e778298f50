// Support for driving real widgets from GoogleTest: the suite's
// application, pictures of widgets and pixel spans.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <string>

namespace wardesk::testing {

class WidgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();

  // Runs pending events (painting, layout, timers that are due).
  static void Settle();
  // Saves a picture of `widget` as <build>/screenshots/<name>.png.
  static std::string SaveScreenshot(QWidget& widget, const std::string& name);
  // The widget as painted, at one pixel per device pixel.
  static QImage Grab(QWidget& widget);
};

// The leftmost and rightmost x of pixels on row `y` of `image` for which
// `match` holds, between x0 and x1 (exclusive); {-1, -1} when none does.
template <typename Match>
std::pair<int, int> SpanOn(const QImage& image, int y, int x0, int x1, Match match) {
  int first = -1, last = -1;
  for (int x = x0; x < x1 && x < image.width(); ++x) {
    if (match(image.pixelColor(x, y))) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return {first, last};
}

}  // namespace wardesk::testing
