/*
 * Keeps one configuration object for the selected application. A reload refills that object, so
 * references taken through config() stay good, while a switch replaces it and ends them. Only the
 * reload emits ConfigReloaded; after a switch the caller refreshes the pages.
 */
#include "al_tab_wnd.h"

namespace wardesk {

CALTabWnd::CALTabWnd(QWidget* owner, int control_id, int tab_count, bool centre_pages,
                     const alertcommon::ConfigStore& store)
    : CVXTabWnd(owner, control_id, tab_count, centre_pages), store_(store) {
  config_ = std::make_unique<CAppConfig>(store_, alertcommon::kDefaultApplication);
  config_->Load();
}

bool CALTabWnd::ReloadIfChanged() {
  if (!config_ || !config_->ChangedOnDisk()) return false;
  config_->FreeLists();
  config_->Load();
  emit ConfigReloaded();
  return true;
}

int CALTabWnd::SwitchApplication(const std::string& name) {
  if (config_) config_->FreeLists();
  config_ = std::make_unique<CAppConfig>(
      store_, name == kDefaultApplicationName ? std::string(alertcommon::kDefaultApplication) : name);
  return config_->Load();
}

}  // namespace wardesk
