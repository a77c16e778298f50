// Moving a stopped server's catalog between its storages: every database
// from the SQLite files of its database directory into a PostgreSQL
// database, or back.
#pragma once

#include <cstdio>
#include <string>

#include "plat/root.h"
#include "server_settings.h"

namespace quorbis {

enum class CopyDirection { kToPostgres, kFromPostgres };

// Copies every database the schemas of `settings` describe, records, key
// entries, set links (in their order) and slot marks, between the SQLite
// files under settings.db_dir and the PostgreSQL database `conninfo`, each
// in one transaction, then counts both sides. The target must hold
// nothing of a database yet. Refused while a server serves the pipe of
// `settings` or the PostgreSQL database. Progress lines go to `progress`.
// True with `*report` telling what was copied; false with `*error`.
bool CopyStorage(const plat::Root& root, const ServerSettings& settings, const std::string& conninfo,
                 CopyDirection direction, std::FILE* progress, std::string* report, std::string* error);

}  // namespace quorbis
