// Putting a backup that `vxqdb backup` made back into a stopped server.
#pragma once

#include <string>

#include "plat/root.h"
#include "server_settings.h"

namespace quorbis {

// Restores the backup in `dir` into the database directory of `settings`:
// the files there now go aside into "<db>/replaced-<time>/", the backup's
// databases and catalogue are copied in (0600, each complete or not at
// all), and schemas the server has in neither the schema directory nor
// <db>/schemas go from the backup into <db>/schemas. Refused while a server serves the pipe of `settings` (and no
// server can start meanwhile). True with `*report` telling what was done;
// false with `*error`.
bool RestoreBackup(const plat::Root& root, const ServerSettings& settings, const std::string& dir,
                   std::int64_t now, std::string* report, std::string* error);

}  // namespace quorbis
