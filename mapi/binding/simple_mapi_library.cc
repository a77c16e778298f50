/*
 * Opens the mapped library and keeps one address per entry-point name, index for index. Load
 * releases any earlier library first, and Free clears the addresses before closing. Addresses
 * handed out earlier must not be used after either call.
 */
#include "simple_mapi_library.h"

#include <dlfcn.h>

#include "plat/library.h"

namespace vxmapi {

std::string SimpleMapiFile(const plat::Registry& registry) {
  return plat::LibraryFile(registry, VXMAPI_WINDOWS_NAME, VXMAPI_LIBRARY_NAME);
}

int SimpleMapiLibrary::Load(const plat::Registry& registry, int dlopen_flags) {
  Free();
  const std::string file = SimpleMapiFile(registry);
  library_ = dlopen(file.c_str(), dlopen_flags);
  if (library_ == nullptr) return 2;
  for (std::size_t i = 0; i < kEntryPointCount; ++i) {
    entries_[i] = dlsym(library_, kEntryPointNames[i]);
    // The library stays open here: loaded() is true and the entries before this one remain usable.
    if (entries_[i] == nullptr) return 4;
  }
  return 0;
}

void SimpleMapiLibrary::Free() {
  for (void*& e : entries_) e = nullptr;
  if (library_ != nullptr) {
    dlclose(library_);
    library_ = nullptr;
  }
}

void* SimpleMapiLibrary::Symbol(const char* name) const {
  return library_ == nullptr ? nullptr : dlsym(library_, name);
}

void* SimpleMapiLibrary::EntryAddress(std::string_view name) const {
  for (std::size_t i = 0; i < kEntryPointCount; ++i) {
    if (name == kEntryPointNames[i]) return entries_[i];
  }
  return nullptr;
}

}  // namespace vxmapi
