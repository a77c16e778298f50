// The modules a session can attach, by name and by the handle that calls
// name them with as their module index: the built-in engine "_eqdm" is
// handle 1; extension modules registered in the catalogue get the next
// handles as they are first loaded, from the module directory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "catalog.h"
#include "extension_module.h"
#include "module.h"
#include "plat/clock.h"
#include "server_log.h"

namespace quorbis {

// No module of that name or handle.
inline constexpr std::int16_t kUnknownModule = -1004;
// Registered, but its library cannot be loaded.
inline constexpr std::int16_t kModuleNotLoadable = -1025;
// The module failed in the call (it crashed, aborted or exited, or broke
// the exchange); the next call gets a fresh module session. (-1026 to
// -1030 are the administration functions' own statuses.)
inline constexpr std::int16_t kModuleFailed = -1031;

inline constexpr const char* kEngineModuleName = "_eqdm";
inline constexpr std::int16_t kEngineModuleHandle = 1;

class ModuleTable {
 public:
  // Extension modules run in `host_program` (quorbis-emhost).
  ModuleTable(Catalog& catalog, std::string module_dir, ServerLog& log,
              std::string host_program = DefaultModuleHostProgram(), plat::Clock& clock = plat::Clock::Default())
      : catalog_(catalog), hosting_{std::move(module_dir), std::move(host_program), &log, &clock} {}

  // A module built into the server, under a fixed handle.
  void AddBuiltIn(const std::string& name, std::int16_t handle, std::unique_ptr<Module> module);

  // The handle of the module `name` (loading it when needed), or
  // kUnknownModule, or kModuleNotLoadable. `watch` (-1: none) is the client
  // connection asking, whose hang-up ends a wait for a loading module.
  std::int16_t Load(const std::string& name, int watch = -1);
  // The handle of `name` when it is built in or already loaded, else
  // kUnknownModule; never loads (no module host runs for it).
  std::int16_t Loaded(const std::string& name);
  // The module behind a handle, or null.
  Module* Find(std::int16_t handle);

 private:
  struct Entry {
    std::int16_t handle;
    std::unique_ptr<Module> module;
  };
  Catalog& catalog_;
  const ModuleHosting hosting_;
  std::mutex mu_;
  std::map<std::string, Entry> by_name_;
  std::int16_t next_handle_ = kEngineModuleHandle + 1;
};

}  // namespace quorbis
