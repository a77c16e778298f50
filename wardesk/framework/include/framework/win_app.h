// The program object: resources, the platform, registered control classes
// and the help viewer, one per process.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

#include "framework/resources.h"
#include "plat/platform.h"

namespace fw {

class HelpViewer;
struct ControlTemplate;

// Makes a control of a registered window class for a dialog template.
using ControlFactory = std::function<QWidget*(QWidget* parent, const ControlTemplate& control)>;

class WinApp {
 public:
  // The string that holds the program title, the caption of message boxes.
  static constexpr int kTitleString = 57344;
  static constexpr int kIdleMessageString = 57345;

  explicit WinApp(const plat::Platform& platform);
  virtual ~WinApp();
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  // The program object of this process (there is one).
  static WinApp* Current();

  const plat::Platform& platform() const { return platform_; }
  Resources& resources() { return resources_; }
  const Resources& resources() const { return resources_; }
  QString Title() const { return resources_.String(kTitleString); }

  // Window classes that dialog templates name (ControlKind::kCustom).
  void RegisterControlClass(const QString& name, ControlFactory factory);
  void UnregisterControlClass(const QString& name);
  const ControlFactory* FindControlClass(const QString& name) const;

  // Help by topic number (HELP_CONTEXT), keyword search (HELP_PARTIALKEY)
  // and help on help, in the help viewer.
  void WinHelpContext(int topic);
  void WinHelpSearch(const QString& key);
  void WinHelpOnHelp();
  // The help viewer, made on first use.
  HelpViewer& Help();

 private:
  const plat::Platform& platform_;
  Resources resources_;
  std::map<QString, ControlFactory> classes_;
  std::unique_ptr<HelpViewer> help_;
};

}  // namespace fw
