/*
 * Starts the manager and takes it down again. The constructor fills the resource table and ties
 * the About command to its dialog. InitInstance then takes what the program needs in a fixed
 * order: install path, instance mutex, control library, start-up picture, frame. A refusal returns
 * false and leaves what was already taken to ExitInstance, which the destructor also calls. The
 * control library feeds a widget factory to the dialogs, so its code must stay loaded while such
 * widgets live.
 */
#include "wardesk_app.h"

#include <dlfcn.h>

#include <QApplication>

#include "common/settings.h"
#include "controls/print_dialog.h"
#include "framework/help_viewer.h"
#include "framework/look3d.h"
#include "framework/message_box.h"
#include "ids.h"
#include "main_frame.h"
#include "picture_dialog.h"
#include "plat/library.h"
#include "tbctrlu.h"
#include "wardesk_resources.h"

namespace wardesk {

namespace {

// Topic titles of the help viewer; the help text itself is the help file's.
void AddHelpTopics(fw::HelpViewer& help) {
  const std::pair<int, const char*> topics[] = {
      {1, "Contents"},         {15, "Alert Summary"}, {16, "Event Log"},   {17, "Activity Log"},
      {20, "Summary"},         {21, "Broadcast"},     {22, "Pager"},       {27, "SNMP"},
      {30, "Trouble Ticket"},  {31, "Email"},
  };
  for (const auto& [number, title] : topics) help.AddTopic(number, title, QString());
}

}  // namespace

CWardeskApp::CWardeskApp(const plat::Platform& platform) : fw::WinApp(platform) {
  LoadWardeskResources(resources());
  OnCommand(ID_APP_ABOUT, [this] {
    CPictureDialog about(*this, IDD_ABOUT, frame_.get());
    about.DoModal();
  });
}

// Covers callers that did not end the program themselves; after an earlier ExitInstance the
// pointers and the library handle are null.
CWardeskApp::~CWardeskApp() { ExitInstance(); }

bool CWardeskApp::InitInstance() {
  // 1. The installation is complete when Home is set.
  alertcommon::Settings settings(platform().registry());
  install_path_ = settings.ReadString(alertcommon::kPathSubkey, alertcommon::kHomeValue, "",
                                      alertcommon::kDirBufferSize);
  if (install_path_.empty()) {
    fw::MessageBox(nullptr, kMsgInstallIncomplete);
    return false;
  }

  // 2. One copy per machine.
  if (plat::NamedMutex::Create(platform(), kInstanceMutexName, true, {}, &instance_mutex_) != plat::kSuccess) {
    return false;
  }
  // An abandoned mutex is ours now: the copy that held it has ended.
  const std::uint32_t wait = instance_mutex_->Wait(0);
  // The wait of 0 ms just polls, so a second copy is refused at once instead of hanging until the
  // first one ends.
  if (wait != plat::kWaitObject0 && wait != plat::kWaitAbandoned) {
    fw::MessageBox(nullptr, kMsgRunningAlready);
    instance_mutex_.reset();
    return false;
  }

  // 3. The three-dimensional look.
  if (auto* qt = qobject_cast<QApplication*>(QCoreApplication::instance())) fw::Enable3DLook(*qt);

  // 4. The custom-control library.
  if (!LoadControlLibrary()) {
    fw::MessageBox(nullptr, kMsgNoControlLibrary);
    return false;
  }

  // 5. The start-up picture.
  splash_ = std::make_unique<CPictureDialog>(*this, IDD_SPLASH);
  splash_->show();
  // The rest of the start-up keeps the event loop waiting, so the picture's paint events are
  // handled here.
  QCoreApplication::processEvents();

  // 6. The main frame with its client area and bars.
  store_ = std::make_unique<alertcommon::ConfigStore>(platform(), install_path_);
  // The frame gets a reference to the store, so the store is made first and has to outlive it.
  frame_ = std::make_unique<CMainFrame>(*this, *store_);
  AddHelpTopics(Help());

  // 7. Icon, accelerators, away with the picture, on screen.
  QApplication::setWindowIcon(resources().Icon(IDI_PROGRAM));
  frame_->setWindowIcon(resources().Icon(IDI_PROGRAM));
  frame_->LoadAccelTable(IDR_ACCELERATORS);
  splash_.reset();
  frame_->show();
  frame_->update();
  return true;
}

bool CWardeskApp::LoadControlLibrary() {
  const std::string file = plat::LibraryFile(platform().registry(), kControlLibraryName, TBCTRLU_LIBRARY_NAME);
  // RTLD_NOW resolves the library's functions here: one that cannot be bound fails the start-up,
  // not a later call.
  control_library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (control_library_ == nullptr) return false;
  if (auto enable = reinterpret_cast<EnableStatic3DJustificationFn>(
          dlsym(control_library_, "EnableStatic3DJustification"))) {
    enable(1);
  }
  if (auto create = reinterpret_cast<TBNumSpinCreateFn>(dlsym(control_library_, "TBNumSpinCreate"))) {
    // The factory keeps a pointer into the library, so the class must be unregistered before
    // dlclose.
    RegisterControlClass(TBNUMSPIN_CLASS, [create](QWidget* parent, const fw::ControlTemplate& control) {
      return static_cast<QWidget*>(create(parent, control.id));
    });
  }
  return true;
}

int CWardeskApp::ExitInstance() {
  // Windows go first: the frame may hold controls whose code lies in the library closed below.
  frame_.reset();
  splash_.reset();
  UnregisterControlClass(TBNUMSPIN_CLASS);
  if (control_library_ != nullptr) {
    dlclose(control_library_);
    control_library_ = nullptr;
  }
  // Given up last, so another copy is kept out until the frame is gone.
  instance_mutex_.reset();
  return 0;
}

void CWardeskApp::OnFilePrintSetup(QWidget* parent) {
  // Opens on the printer chosen before.
  PrintDialog dialog(PrintDialog::NetworkQueues(platform()), parent, printer_);
  // A cancelled dialog leaves the earlier choice.
  if (dialog.exec() == QDialog::Accepted) printer_ = dialog.printer();
}

}  // namespace wardesk
