// What every session's worker shares: the settings, the catalogue, the
// modules, the session ids, the log, and the way to stop the server.
#pragma once

#include <atomic>
#include <functional>

#include "catalog.h"
#include "module_table.h"
#include "server_log.h"
#include "server_settings.h"
#include "session_ids.h"

namespace quorbis {

struct ServerContext {
  ServerSettings settings;
  Catalog* catalog = nullptr;
  ModuleTable* modules = nullptr;
  SessionIds* ids = nullptr;
  ServerLog* log = nullptr;
  // Logins are refused while the service is paused.
  std::atomic<bool> paused{false};
  // Stops the server; called once a valid shutdown request has been answered.
  std::function<void()> shutdown;
};

}  // namespace quorbis
