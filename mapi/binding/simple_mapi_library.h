// Simple MAPI bound as a program binds it: the library that stands for
// "MAPI32.DLL" (the installation's library map, else our libvxmapi.so),
// loaded by name, and its entry points looked up one by one.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "plat/registry.h"
#include "vxmapi/mapi.h"

namespace vxmapi {

// Looked up in this order; the first missing one ends the binding.
inline constexpr const char* kEntryPointNames[] = {
    "MAPILogon",      "MAPILogoff",  "MAPISendMail", "MAPISendDocuments",
    "MAPIFindNext",   "MAPIReadMail", "MAPISaveMail", "MAPIDeleteMail",
    "MAPIFreeBuffer", "MAPIAddress", "MAPIDetails",  "MAPIResolveName",
};
inline constexpr std::size_t kEntryPointCount = std::size(kEntryPointNames);

// The file to load for "MAPI32.DLL".
std::string SimpleMapiFile(const plat::Registry& registry);

class SimpleMapiLibrary {
 public:
  SimpleMapiLibrary() = default;
  ~SimpleMapiLibrary() { Free(); }
  SimpleMapiLibrary(const SimpleMapiLibrary&) = delete;
  SimpleMapiLibrary& operator=(const SimpleMapiLibrary&) = delete;

  // Loads the library with these dlopen flags and looks up the entry
  // points: 0 on success, 2 when the library cannot be loaded, 4 when an
  // entry point is missing (it and those after it stay null).
  int Load(const plat::Registry& registry, int dlopen_flags);
  // Forgets the entry points and closes the library.
  void Free();

  bool loaded() const { return library_ != nullptr; }
  // One of kEntryPointNames, null when not bound.
  template <typename T>
  T Entry(std::string_view name) const {
    return reinterpret_cast<T>(EntryAddress(name));
  }
  // Any other export of the loaded library, null when it has none.
  void* Symbol(const char* name) const;

 private:
  void* EntryAddress(std::string_view name) const;

  void* library_ = nullptr;
  void* entries_[kEntryPointCount] = {};
};

}  // namespace vxmapi
