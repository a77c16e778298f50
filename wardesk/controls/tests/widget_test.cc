#include "widget_test.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "qt_test_env.h"

namespace wardesk::testing {

void WidgetTest::SetUpTestSuite() {
  // Screenshots go under this build also when the suite runs outside ctest.
  setenv("VAULTRIX_BINARY_DIR", VAULTRIX_BINARY_DIR, 0);
  wardesk_test::App();
}

void WidgetTest::Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

std::string WidgetTest::SaveScreenshot(QWidget& widget, const std::string& name) {
  std::string path = wardesk_test::ScreenshotDir() + "/" + name + ".png";
  // Written aside and renamed, so a reader never sees half a picture.
  std::string partial = path + "." + std::to_string(getpid()) + ".png";
  if (!widget.grab().save(QString::fromStdString(partial))) return {};
  std::filesystem::rename(partial, path);
  return path;
}

QImage WidgetTest::Grab(QWidget& widget) {
  Settle();
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace wardesk::testing
