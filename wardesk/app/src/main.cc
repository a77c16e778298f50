// wardesk: the alert manager.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "plat/platform.h"
#include "wardesk_app.h"

int main(int argc, char** argv) {
  // The options are scanned before QApplication is made, because its constructor needs a display
  // and the usage text must print without one.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "usage: wardesk [Qt options]\n"
          "The alert manager: runs and configures the alert service. One copy runs at a time.\n"
          "Its installation is found under $VAULTRIX_ROOT (see scripts/install.sh); it needs a\n"
          "display (a desktop, or xvfb-run).\n");
      return 0;
    }
  }
  QApplication qt(argc, argv);
  wardesk::CWardeskApp app(plat::Platform::Default());
  // A start that fails still goes through ExitInstance, then ends with code 1 without entering the
  // event loop.
  if (!app.InitInstance()) {
    app.ExitInstance();
    return 1;
  }
  const int result = qt.exec();
  app.ExitInstance();
  return result;
}
