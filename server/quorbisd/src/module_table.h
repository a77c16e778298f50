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
#include "module.h"
#include "server_log.h"

namespace quorbis {

// No module of that name or handle.
inline constexpr std::int16_t kUnknownModule = -1004;
// Registered, but its library cannot be loaded.
inline constexpr std::int16_t kModuleNotLoadable = -1025;

inline constexpr const char* kEngineModuleName = "_eqdm";
inline constexpr std::int16_t kEngineModuleHandle = 1;

class ModuleTable {
 public:
  ModuleTable(Catalog& catalog, std::string module_dir, ServerLog& log)
      : catalog_(catalog), module_dir_(std::move(module_dir)), log_(log) {}

  // A module built into the server, under a fixed handle.
  void AddBuiltIn(const std::string& name, std::int16_t handle, std::unique_ptr<Module> module);

  // The handle of the module `name` (loading it when needed), or
  // kUnknownModule, or kModuleNotLoadable.
  std::int16_t Load(const std::string& name);
  // The module behind a handle, or null.
  Module* Find(std::int16_t handle);

 private:
  struct Entry {
    std::int16_t handle;
    std::unique_ptr<Module> module;
  };
  Catalog& catalog_;
  const std::string module_dir_;
  ServerLog& log_;
  std::mutex mu_;
  std::map<std::string, Entry> by_name_;
  std::int16_t next_handle_ = kEngineModuleHandle + 1;
};

}  // namespace quorbis
