// What every part of the service shares: the platform, its settings, the
// configuration store on Home and the activity log. Built once by
// ServiceMain; tests build one on a temporary root.
#pragma once

#include <array>
#include <string>

#include "activity_log.h"
#include "common/config_store.h"
#include "common/settings.h"
#include "plat/platform.h"

namespace alert {

struct MethodEntry;

struct ServiceContext {
  ServiceContext(plat::Platform& platform, std::string home, std::string log_path)
      : platform(platform),
        settings(platform.registry()),
        home(home),
        config(platform, home),
        log(platform, std::move(log_path)) {}

  plat::Platform& platform;
  alertcommon::Settings settings;
  std::string home;  // Windows path of Home: queue, attachments, .CFG files
  alertcommon::ConfigStore config;
  ActivityLog log;
  // The methods by action bit; null means MethodTable(). Tests put their own
  // table here.
  const std::array<MethodEntry, 8>* methods = nullptr;
};

}  // namespace alert
