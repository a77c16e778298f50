// The status page's way to the alert service through the service control
// manager: its state, start, and the stop, pause and continue controls.
// Failures of a query are never shown; those of a request are, in message
// boxes over `parent`.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

#include "plat/platform.h"
#include "plat/svc.h"

namespace wardesk {

inline constexpr const char* kAlertServiceName = "Tamberly Alert Notification Server";
inline constexpr const char* kMsgNoServiceManager = "Cannot open Service manager.";

class AlertServiceLink {
 public:
  explicit AlertServiceLink(const plat::Platform& platform) : platform_(platform) {}

  // The service's current state; stopped when it cannot be asked.
  std::uint32_t QueryState();
  // Starts the service; one that is running already counts as started.
  bool StartService(QWidget* parent);
  // Sends SERVICE_CONTROL_STOP, _PAUSE or _CONTINUE.
  bool SendControl(QWidget* parent, std::uint32_t control);

 private:
  // The connection to the service control manager, opened on first use.
  plat::svc::ServiceManager& Manager();
  // Whether the service control manager can be opened at all.
  bool ManagerReachable() const;
  // Whether the service can be opened; its error code when not.
  plat::Status OpenService();

  const plat::Platform& platform_;
  std::unique_ptr<plat::svc::ServiceManager> manager_;
};

}  // namespace wardesk
