/*
 * Keeps the process's current application, its control factories by class name, and a help viewer
 * that the three WinHelp calls share.
 */
#include "framework/win_app.h"

#include "framework/help_viewer.h"

namespace fw {

namespace {
WinApp* current = nullptr;
}

WinApp::WinApp(const plat::Platform& platform) : platform_(platform) { current = this; }

WinApp::~WinApp() {
  // Only the current object clears the pointer, so destroying an older one leaves a newer one in
  // place.
  if (current == this) current = nullptr;
}

WinApp* WinApp::Current() { return current; }

void WinApp::RegisterControlClass(const QString& name, ControlFactory factory) {
  // Registering a name again replaces its earlier factory.
  classes_[name] = std::move(factory);
}

void WinApp::UnregisterControlClass(const QString& name) { classes_.erase(name); }

const ControlFactory* WinApp::FindControlClass(const QString& name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : &it->second;
}

HelpViewer& WinApp::Help() {
  // Made on first use, so the viewer gets the title as it is then.
  if (!help_) help_ = std::make_unique<HelpViewer>(Title());
  return *help_;
}

void WinApp::WinHelpContext(int topic) { Help().ShowTopic(topic); }

void WinApp::WinHelpSearch(const QString& key) { Help().ShowSearch(key); }

void WinApp::WinHelpOnHelp() { Help().ShowHelpOnHelp(); }

}  // namespace fw
