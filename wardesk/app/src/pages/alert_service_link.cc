#include "alert_service_link.h"

#include "framework/message_box.h"

namespace wardesk {

namespace svc = plat::svc;

namespace {

void Show(QWidget* parent, const QString& text) { fw::MessageBox(parent, text, fw::kMbOk); }

}  // namespace

svc::ServiceManager& AlertServiceLink::Manager() {
  if (!manager_) manager_ = std::make_unique<svc::ServiceManager>(platform_);
  return *manager_;
}

bool AlertServiceLink::ManagerReachable() const {
  // The service control manager's database is the registry's Services
  // key: one that cannot be read (a missing one only means that no service
  // was registered yet) is a manager that cannot be opened.
  plat::RegKey services;
  const plat::Status s = platform_.registry().OpenKey(plat::Hive::kLocalMachine, std::string(svc::kServicesKey),
                                                      plat::KEY_READ, &services);
  return s == plat::kSuccess || s == plat::kErrFileNotFound || s == plat::kErrPathNotFound;
}

// Reading the configuration serves as the probe: the contents are dropped and just the status
// counts.
plat::Status AlertServiceLink::OpenService() {
  svc::ServiceConfig config;
  return Manager().Config(kAlertServiceName, &config);
}

// A failed probe or query both give SERVICE_STOPPED, so a caller cannot tell an unreachable
// service from a stopped one.
std::uint32_t AlertServiceLink::QueryState() {
  if (OpenService() != plat::kSuccess) return svc::SERVICE_STOPPED;
  svc::ServiceStatus status;
  if (Manager().Query(kAlertServiceName, &status) != plat::kSuccess) return svc::SERVICE_STOPPED;
  return status.current_state;
}

bool AlertServiceLink::StartService(QWidget* parent) {
  if (!ManagerReachable()) {
    Show(parent, kMsgNoServiceManager);
    return false;
  }
  if (plat::Status s = OpenService(); s != plat::kSuccess) {
    if (s == plat::kErrAccessDenied) {
      Show(parent, "TmbyAlert Service access deny.");
    } else {
      Show(parent, QString::asprintf("Failed to open service:%s. RC=%d", kAlertServiceName, static_cast<int>(s)));
    }
    return false;
  }
  const plat::Status s = Manager().Start(kAlertServiceName, {});
  if (s == plat::kSuccess || s == plat::kErrServiceAlreadyRunning) return true;
  Show(parent, QString::asprintf("Failed to start service rc=%d", static_cast<int>(s)));
  return false;
}

bool AlertServiceLink::SendControl(QWidget* parent, std::uint32_t control) {
  if (!ManagerReachable()) {
    Show(parent, kMsgNoServiceManager);
    return false;
  }
  if (plat::Status s = OpenService(); s != plat::kSuccess) {
    Show(parent, QString::asprintf("Failed to open service:%s. RC=%d", kAlertServiceName, static_cast<int>(s)));
    return false;
  }
  svc::ServiceStatus status;
  if (plat::Status s = Manager().Control(kAlertServiceName, control, &status); s != plat::kSuccess) {
    Show(parent, QString::asprintf("Failed to set control to service rc=%d", static_cast<int>(s)));
    return false;
  }
  return true;
}

}  // namespace wardesk
