// What every session's worker shares: the settings, the catalogue, the
// modules, the session ids, the log, and the way to stop the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "plat/clock.h"
#include "plat/platform.h"

#include "catalog.h"
#include "module_table.h"
#include "server_log.h"
#include "server_settings.h"
#include "session_ids.h"
#include "session_registry.h"

namespace quorbis {

class AdminStore;
class EngineAdmin;
class FullDiskWatch;
class SystemLog;

struct ServerContext {
  ServerSettings settings;
  Catalog* catalog = nullptr;
  ModuleTable* modules = nullptr;
  SessionIds* ids = nullptr;
  SessionRegistry* registry = nullptr;  // who is connected; null: not kept
  ServerLog* log = nullptr;
  AdminStore* store = nullptr;          // the administrative records
  EngineAdmin* engine_admin = nullptr;  // work on the engine's databases
  AccessPolicy* access = nullptr;       // who may open which database; null: everyone
  SystemLog* system_log = nullptr;      // s_systemLogWrite's file
  FullDiskWatch* disk = nullptr;        // logs a full disk once per episode; null: not watched
  plat::Clock* clock = nullptr;
  const plat::Platform* platform = nullptr;  // what names this machine; null: only the name is checked
  std::uint64_t started_ms = 0;         // MonotonicMs at the start
  // For the statistics.
  std::atomic<std::uint64_t> logins{0};
  std::atomic<std::uint64_t> requests{0};
  std::atomic<int> sessions{0};
  // Logins are refused while the service is paused.
  std::atomic<bool> paused{false};
  // Stops the server; called once a valid shutdown request has been answered.
  std::function<void()> shutdown;
};

}  // namespace quorbis
