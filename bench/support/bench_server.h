// The real quorbisd for a benchmark: settings and an administrator on a
// root of the benchmark's own, then the server started from this build.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plat/child_process.h"

namespace vxbench {

// Writes each (name, text) of `values` as a REG_SZ of the server's settings
// key in the registry of `root`; false when one cannot be written.
bool WriteServerSettings(const std::string& root,
                         const std::vector<std::pair<std::string, std::string>>& values);

// Adds `user` with `password` to the server's catalogue under `root` as an
// administrator (a user of that name gets the password); false with *why
// when it cannot.
bool AddAdministrator(const std::string& root, const std::string& user, const std::string& password,
                      std::string* why);

// Starts this build's quorbisd in the foreground (on the environment's
// root), its standard error to `error_output`, and waits at most
// `timeout_ms` until it says it serves.
bool StartServer(plat::ChildProcess* server, const std::string& error_output, int timeout_ms);

}  // namespace vxbench
