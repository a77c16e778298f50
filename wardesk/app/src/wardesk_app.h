// CWardeskApp: the program object of the manager: start-up with its three
// refusals, the single-instance mutex, the custom-control library, the
// main frame, the About box and the exit.
#pragma once

#include <memory>
#include <string>

#include "common/config_store.h"
#include "framework/command_target.h"
#include "framework/win_app.h"
#include "plat/named_mutex.h"

namespace wardesk {

class CMainFrame;
class CPictureDialog;

inline constexpr const char* kInstanceMutexName = "AlertAdminAppInstMutex";
inline constexpr const char* kControlLibraryName = "TBCTRLU.DLL";
inline constexpr const char* kMsgInstallIncomplete = "Rozor Irododo detected the Alert install was not completed.";
inline constexpr const char* kMsgRunningAlready = "ALERT Server Admin is running already!";
inline constexpr const char* kMsgNoControlLibrary = "Can not run this test without custom ctrl DLL TBCTRL.DLL !";
inline constexpr int kDefaultHelpTopic = 1;

class CWardeskApp : public fw::WinApp, public fw::CommandTarget {
 public:
  explicit CWardeskApp(const plat::Platform& platform);
  ~CWardeskApp() override;

  // Every step of the start-up; false when the program must end (after
  // its message, where the step has one).
  bool InitInstance();
  // Frees what the start-up took: the frame, the control library.
  int ExitInstance();

  CMainFrame* main_frame() const { return frame_.get(); }
  const std::string& install_path() const { return install_path_; }
  // The loaded custom-control library (dlopen handle), or null.
  void* control_library() const { return control_library_; }
  // The printer chosen with Print Setup ("" for the default).
  const std::string& printer() const { return printer_; }

  // The framework's printer setup dialog: a print queue of the network map.
  void OnFilePrintSetup(QWidget* parent);
  // The framework's default help.
  void OnHelp() { WinHelpContext(kDefaultHelpTopic); }

 private:
  bool LoadControlLibrary();

  std::string install_path_;
  std::unique_ptr<plat::NamedMutex> instance_mutex_;
  void* control_library_ = nullptr;
  std::unique_ptr<alertcommon::ConfigStore> store_;
  std::unique_ptr<CPictureDialog> splash_;
  std::unique_ptr<CMainFrame> frame_;
  std::string printer_;
};

}  // namespace wardesk
