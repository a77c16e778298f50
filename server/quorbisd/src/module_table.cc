#include "module_table.h"

namespace quorbis {

void ModuleTable::AddBuiltIn(const std::string& name, std::int16_t handle,
                             std::unique_ptr<Module> module) {
  std::lock_guard<std::mutex> lock(mu_);
  by_name_[name] = Entry{handle, std::move(module)};
}

std::int16_t ModuleTable::Load(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = by_name_.find(name); it != by_name_.end()) return it->second.handle;
  }
  // Extension modules are registered (s_emAdd) with the library that holds
  // them; this server carries no loader for outside libraries yet.
  std::string library;
  return catalog_.FindModule(name, &library) ? kModuleNotLoadable : kUnknownModule;
}

Module* ModuleTable::Find(std::int16_t handle) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [name, entry] : by_name_) {
    if (entry.handle == handle) return entry.module.get();
  }
  return nullptr;
}

}  // namespace quorbis
