/*
 * Builds the table of databases from the schema files, then finds, adds and removes entries while
 * sessions run. Create fills the table without the lock, since no one else has the engine yet; the
 * other methods hold `mu_`. Entries are keyed by lower-case name. Find gives out plain pointers
 * that outlive the lock, so a removed database is kept, not destroyed.
 */
#include "engine.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "status.h"

namespace quorbis::eqdm {
namespace {

std::string Lower(std::string s) {
  // The cast matters: std::tolower is undefined for negative values other than EOF, which a plain
  // char may hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::unique_ptr<Engine> Engine::Create(const std::string& db_dir, const std::string& schema_dir,
                                       plat::Clock& clock, std::string* error, bool read_only,
                                       const StorageConfig& storage) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!read_only) fs::create_directories(db_dir, ec);
  if (ec || !fs::is_directory(db_dir)) {
    *error = db_dir + ": the database directory cannot be created";
    return nullptr;
  }
  std::unique_ptr<Engine> engine(new Engine(clock, read_only));
  engine->storage_ = storage;
  engine->db_dir_ = db_dir;
  for (const std::string& dir : {schema_dir, (fs::path(db_dir) / kMadeSchemas).string()}) {
    // No schema directory (yet): no databases from it.
    if (!fs::exists(dir, ec) && !ec) continue;
    std::vector<fs::path> files;
    // A failed step sets `ec` and ends the loop, so the test after it catches errors from both
    // opening and reading the directory.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".schema") files.push_back(it->path());
    if (ec) {
      *error = dir + ": the schema directory cannot be read";
      return nullptr;
    }
    // Directory order is unspecified; sorting makes the first error reported the same on each run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      Schema schema;
      if (!LoadSchema(file.string(), &schema, error)) return nullptr;
      std::string key = Lower(schema.name);
      if (Lower(file.stem().string()) != key) {
        *error = file.string() + ": describes database " + schema.name + ", not " + file.stem().string();
        return nullptr;
      }
      // Also catches a name that appears in both directories.
      if (engine->databases_.count(key)) {
        *error = file.string() + ": database " + schema.name + " is described twice";
        return nullptr;
      }
      std::string path = (fs::path(db_dir) / (key + ".db")).string();
      engine->databases_[key] = std::make_unique<SharedDatabase>(std::move(schema), path, clock, read_only, storage);
    }
  }
  // Waits until both directories are read, because the check takes the schema names of all
  // databases at once.
  if (storage.kind == StorageConfig::Kind::kPostgres) {
    std::vector<std::string> schemas;
    for (const auto& [name, db] : engine->databases_) schemas.push_back(PostgresSchemaName(name));
    if (!CheckPostgresStorage(storage.conninfo, schemas, error)) return nullptr;
  }
  return engine;
}

std::vector<std::string> Engine::Names() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, db] : databases_) names.push_back(name);
  return names;
}

SharedDatabase* Engine::Find(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = databases_.find(Lower(name));
  return it == databases_.end() ? nullptr : it->second.get();
}

bool Engine::Add(Schema schema) {
  std::lock_guard<std::mutex> lock(mu_);
  std::string key = Lower(schema.name);
  // Must come before the assignment below, which would otherwise destroy a database that sessions
  // may still point to.
  if (databases_.count(key)) return false;
  std::string path = (std::filesystem::path(db_dir_) / (key + ".db")).string();
  databases_[key] = std::make_unique<SharedDatabase>(std::move(schema), path, clock_, read_only_, storage_);
  return true;
}

int16_t Engine::Remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = databases_.find(Lower(name));
  if (it == databases_.end()) return kNoDatabase;
  // Retire comes before any change to the map, so a refusal leaves the database in place.
  if (!it->second->Retire()) return kExclusive;
  // The move leaves a null entry in the map; it is erased under the same lock, so Find cannot meet
  // it.
  removed_.push_back(std::move(it->second));
  databases_.erase(it);
  return kOk;
}

}  // namespace quorbis::eqdm
