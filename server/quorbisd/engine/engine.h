// The navigational engine of the server process: the databases that the
// schema files describe, shared by all client sessions.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "shared_database.h"
#include "space_guard.h"

namespace quorbis::eqdm {

// Where the schemas of the databases made while the server runs are kept,
// under the database directory.
inline constexpr const char* kMadeSchemas = "schemas";

class Engine {
 public:
  // Reads every "<name>.schema" file of `schema_dir`, then those of the
  // databases made while a server ran, in "<db_dir>/schemas" (kMadeSchemas);
  // the database files live
  // in `db_dir` (created when missing) as "<name>.db". A missing schema
  // directory means no databases. Null with `*error` set when a schema is
  // bad or a directory cannot be used. A `read_only` engine reads the files
  // another process (the server) writes: it creates nothing, sets nothing
  // up and opens every database for reading only.
  // With a PostgreSQL `storage` the databases live in its schemas instead:
  // the server must be reachable and every schema already there of this
  // version. (The server, not the engine, holds the one-server lock:
  // LockPostgresStorage.)
  static std::unique_ptr<Engine> Create(const std::string& db_dir, const std::string& schema_dir,
                                        plat::Clock& clock, std::string* error, bool read_only = false,
                                        const StorageConfig& storage = {});

  // The database of that name (names compare without regard to case), or
  // null when no schema describes it.
  SharedDatabase* Find(const std::string& name);
  // While sessions run: adds the database `schema` describes (its file is
  // made at its first open; false when a database of that name exists),
  // and takes one out (kOk; kNoDatabase; kExclusive while a session has it
  // open). A database taken out stays valid for a caller that found it
  // before, and refuses its opens.
  bool Add(Schema schema);
  int16_t Remove(const std::string& name);
  const std::string& db_dir() const { return db_dir_; }
  // The names of the databases, in lower case.
  std::vector<std::string> Names() const;
  plat::Clock& clock() { return clock_; }
  bool read_only() const { return read_only_; }
  // The check asked before every change (null: none). Set before any
  // session starts.
  void SetSpaceGuard(SpaceGuard* guard) { space_guard_ = guard; }
  SpaceGuard* space_guard() const { return space_guard_; }
  const StorageConfig& storage() const { return storage_; }

 private:
  Engine(plat::Clock& clock, bool read_only) : clock_(clock), read_only_(read_only) {}
  plat::Clock& clock_;
  const bool read_only_;
  SpaceGuard* space_guard_ = nullptr;
  StorageConfig storage_;
  std::string db_dir_;
  mutable std::mutex mu_;  // the map: databases come and go while sessions run
  std::map<std::string, std::unique_ptr<SharedDatabase>> databases_;  // by lower-case name
  std::vector<std::unique_ptr<SharedDatabase>> removed_;
};

}  // namespace quorbis::eqdm
