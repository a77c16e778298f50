// CALTabWnd: the configuration tab window, which also owns the
// configuration of the selected application.
#pragma once

#include <memory>
#include <string>

#include "app_config.h"
#include "vx_tab_wnd.h"

namespace wardesk {

inline constexpr const char* kDefaultApplicationName = "DEFAULT";

class CALTabWnd : public CVXTabWnd {
  Q_OBJECT

 public:
  // Loads the configuration of "ALERT", the one "DEFAULT" stands for.
  CALTabWnd(QWidget* owner, int control_id, int tab_count, bool centre_pages,
            const alertcommon::ConfigStore& store);

  // Drops the current configuration and loads the one of `name` ("DEFAULT",
  // compared case-sensitively, loads "ALERT"); the result of the load.
  int SwitchApplication(const std::string& name);
  CAppConfig& config() { return *config_; }

  // Reads the configuration again, in place, when its file changed on disk
  // (another program wrote it); true when it did, after ConfigReloaded.
  bool ReloadIfChanged();

 signals:
  // The configuration holds what the file holds now: the pages show it again.
  void ConfigReloaded();

 private:
  const alertcommon::ConfigStore& store_;
  std::unique_ptr<CAppConfig> config_;
};

}  // namespace wardesk
