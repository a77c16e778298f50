// Starting a program that runs on by itself (CreateProcess with
// DETACHED_PROCESS, handles closed at once).
#pragma once

#include <string>
#include <vector>

#include "plat/error.h"

namespace plat {

// Starts `path` with `args` (argv[0] included; just the path when empty)
// in a session of its own, standard input and output on /dev/null and no
// descriptor of ours, and does not wait for it: nobody needs to reap it.
// 0 once it runs, else why it could not be started (2, 5, ...).
Status StartDetachedProcess(const std::string& path, const std::vector<std::string>& args = {});

}  // namespace plat
