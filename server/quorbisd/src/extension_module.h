// An extension module with the interface of quorbis_module.h, seen by the
// sessions as any other Module.
//
// Modules are outside code, so they never run in the server process: each
// module session is a process of its own (quorbis-emhost), which loads the
// library and answers the session's calls over a socket pair. A module
// that crashes, aborts or exits then ends only that process: the call gets
// kModuleFailed, the next call of the session is served by a fresh module
// session, and every other session goes on. One process per module session
// (not per module) keeps sessions apart from each other's failures too, and
// keeps the module's one-thread-per-session rule without any locking.
//
// A call has no time limit (a long listing is a legitimate call): it ends
// when the module answers, when its process ends, or when the client
// connection goes away; the process is then killed and reaped, and the
// session ends with its client.
#pragma once

#include <memory>
#include <string>

#include "module.h"
#include "plat/clock.h"
#include "server_log.h"

namespace quorbis {

// Whether `library` is a plain library name (letters, digits, '_' and '-'),
// so that it can only name a file in the module directory.
bool IsLibraryName(const std::string& library);

// How the server runs extension modules.
struct ModuleHosting {
  std::string module_dir;  // where lib<library>.so files are
  std::string program;     // the module host program
  ServerLog* log = nullptr;
  plat::Clock* clock = nullptr;
};

// The module host program installed beside this program.
std::string DefaultModuleHostProgram();

// The module `name` in <module_dir>/lib<library>.so, once a module host has
// loaded it and found a table of the version this server speaks; null with
// `*error` set when not. `watch` (-1: none) is a client connection whose
// hang-up ends the wait.
std::unique_ptr<Module> LoadExtensionModule(const ModuleHosting& hosting, const std::string& name,
                                            const std::string& library, int watch, std::string* error);

}  // namespace quorbis
