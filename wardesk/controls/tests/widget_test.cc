#include "widget_test.h"

#include <QDir>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace wardesk::testing {

namespace {

QApplication* g_app = nullptr;

}  // namespace

void WidgetTest::SetUpTestSuite() { app(); }

QApplication& WidgetTest::app() {
  if (g_app == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string runtime = (std::filesystem::temp_directory_path() /
                           ("wardesk-xdg-" + std::to_string(getpid())))
                              .string();
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    static int argc = 1;
    static char name[] = "wardesk_controls_test";
    static char* argv[] = {name, nullptr};
    g_app = new QApplication(argc, argv);
    // The runtime directory is only needed while the platform starts.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("wardesk-xdg-" + std::to_string(getpid())),
                                  ec);
    });
  }
  return *g_app;
}

void WidgetTest::Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

std::string WidgetTest::SaveScreenshot(QWidget& widget, const std::string& name) {
  const char* build = std::getenv("VAULTRIX_BINARY_DIR");
  std::string dir = std::string(build != nullptr ? build : VAULTRIX_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/" + name + ".png";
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
