// Module 1 of the database server, "_eqdm": the navigational engine over the
// databases under the server's database directory.
#pragma once

#include <memory>
#include <string>

#include "../src/module.h"
#include "plat/clock.h"

namespace quorbis {

struct EqdmOptions {
  std::string db_dir;       // <root>/db: one SQLite file per database
  std::string schema_dir;   // one schema file per database
  AccessPolicy* access = nullptr;  // null: every user may open every database
  plat::Clock* clock = nullptr;    // lock time-outs; null: the system clock
};

// The engine module, or null with `*error` set when the schemas or the
// storage cannot be opened.
std::unique_ptr<Module> MakeEqdmModule(const EqdmOptions& options, std::string* error);

}  // namespace quorbis
