/*
 * Maps module names to handles and handles to modules, with one mutex guarding the map and the
 * handle counter. Load answers from the map when it can; otherwise it asks the catalogue for the
 * library, starts the module with the mutex free, then locks again to enter it.
 */
#include "module_table.h"

#include <cstdint>

#include "extension_module.h"
#include "plat/text.h"

namespace quorbis {

void ModuleTable::AddBuiltIn(const std::string& name, std::int16_t handle,
                             std::unique_ptr<Module> module) {
  std::lock_guard<std::mutex> lock(mu_);
  by_name_[name] = Entry{handle, std::move(module)};
}

std::int16_t ModuleTable::Loaded(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_name_.find(name);
  return it != by_name_.end() ? it->second.handle : kUnknownModule;
}

std::int16_t ModuleTable::Load(const std::string& name, int watch) {
  if (std::int16_t handle = Loaded(name); handle != kUnknownModule) return handle;
  std::string library;
  if (!catalog_.FindModule(name, &library)) return kUnknownModule;
  // Loading takes a module host's start: the other sessions go on meanwhile.
  std::string error;
  std::unique_ptr<Module> module = LoadExtensionModule(hosting_, name, library, watch, &error);
  std::lock_guard<std::mutex> lock(mu_);
  // When two sessions load one name at once, the first to get here wins and both return its
  // handle. The loser's module is destroyed only after the mutex is released, because `lock` is
  // declared after `module`.
  if (auto it = by_name_.find(name); it != by_name_.end()) return it->second.handle;  // loaded meanwhile
  // INT16_MAX itself is never given out, so the increment below cannot overflow: handles run from
  // 2 to 32766.
  if (!module || next_handle_ == INT16_MAX) {
    hosting_.log->Warning("module \"" + plat::EscapeControl(name) + "\" cannot be loaded: " +
                 (module ? "no handle left" : plat::EscapeControl(error)));
    return kModuleNotLoadable;
  }
  std::int16_t handle = next_handle_++;
  by_name_[name] = Entry{handle, std::move(module)};
  hosting_.log->Info("module \"" + plat::EscapeControl(name) + "\" loaded from library " + library + " as handle " +
            std::to_string(handle));
  return handle;
}

Module* ModuleTable::Find(std::int16_t handle) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [name, entry] : by_name_) {
    if (entry.handle == handle) return entry.module.get();
  }
  return nullptr;
}

}  // namespace quorbis
