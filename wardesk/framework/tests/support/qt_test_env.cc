#include "qt_test_env.h"

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <cstdlib>

namespace wardesk_test {

QApplication& App() {
  static QApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR") || std::string(std::getenv("XDG_RUNTIME_DIR")).empty()) {
      std::string dir = QDir::tempPath().toStdString() + "/wardesk-test-runtime";
      QDir().mkpath(QString::fromStdString(dir));
      QFile::setPermissions(QString::fromStdString(dir), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner);
      setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    static int argc = 1;
    static char name[] = "wardesk_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

void WhenModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  // A modal window already up is not the next one: a dialog that waits in an
  // event loop of its own (a network check) stays the active modal window
  // until the message it shows afterwards.
  const QPointer<QWidget> up = QApplication::activeModalWidget();
  const bool was_up = !up.isNull();
  QObject::connect(timer, &QTimer::timeout, [timer, answer, up, was_up] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || (was_up && modal == up.data())) return;
    timer->stop();
    timer->deleteLater();
    answer(modal);
  });
  timer->start();
}

std::string ScreenshotDir() {
  const char* build = std::getenv("VAULTRIX_BINARY_DIR");
  std::string dir = std::string(build ? build : ".") + "/screenshots";
  QDir().mkpath(QString::fromStdString(dir));
  return dir;
}

}  // namespace wardesk_test
