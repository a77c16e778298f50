// An extension module loaded from a shared object with the interface of
// quorbis_module.h, seen by the sessions as any other Module.
#pragma once

#include <memory>
#include <string>

#include "module.h"

namespace quorbis {

// Whether `library` is a plain library name (letters, digits, '_' and '-'),
// so that it can only name a file in the module directory.
bool IsLibraryName(const std::string& library);

// Loads <module_dir>/lib<library>.so; null with `*error` set when the name
// is not a plain library name, the file does not load or lacks a table of
// the version this server speaks. The object stays loaded for the life of
// the process.
std::unique_ptr<Module> LoadExtensionModule(const std::string& module_dir, const std::string& library,
                                            std::string* error);

}  // namespace quorbis
