// Libraries loaded by their Windows names ("MAPI32.DLL", "TBCTRLU.DLL").
#pragma once

#include <string>
#include <string_view>

#include "plat/registry.h"

namespace plat {

// REG_SZ values named after a Windows library under this key give the file
// that stands in for it.
inline constexpr const char* kLibraryMapKey = "SOFTWARE\\Vaultrix\\Platform\\Libraries";

// The file to load for `windows_name`: the mapped value (a library name
// for the loader's search, or a path) when there is a non-empty one, else
// `default_file`, found by the loader's search (the program's RUNPATH).
std::string LibraryFile(const Registry& registry, std::string_view windows_name,
                        std::string_view default_file);

}  // namespace plat
