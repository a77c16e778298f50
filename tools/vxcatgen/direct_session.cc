// The server's engine in this process, on the database files of this
// installation: no round trip per call, so a large catalog takes seconds.
// Each group of records is one SQLite transaction, whose file lock keeps
// it apart from a running server's writers; the server's record locks are
// not seen here, so write only to a catalog that no backup writes to.
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "catalog_session.h"
#include "engine.h"
#include "engine_session.h"
#include "local_navigation.h"
#include "plat/clock.h"
#include "plat/platform.h"
#include "private_files.h"
#include "server_settings.h"

namespace vxcatgen {

const char* const kProgram = "vxcatgen-direct";
const char* const kWhere =
    "Writes a synthetic backup catalog straight into the catalog database\n"
    "files of this installation (the server's SchemaDirectory and <root>/db),\n"
    "with the server's engine in this process: far faster than vxcatgen for\n"
    "large catalogs. Run it on a catalog that no backup is writing to.\n";

namespace {

struct Direct {
  std::unique_ptr<quorbis::eqdm::StorageLock> lock;  // PostgreSQL: no server beside this writer
  std::unique_ptr<quorbis::eqdm::Engine> engine;
  std::unique_ptr<quorbis::eqdm::EngineSession> session;
  std::unique_ptr<qdsdll::NavigationScope> scope;
};

Direct& TheDirect() {
  static Direct direct;
  return direct;
}

}  // namespace

std::int16_t OpenCatalogSession(std::string* error) {
  const quorbis::ServerSettings settings = quorbis::LoadSettings(plat::Platform::Default());
  // The database files are the server's: what this makes is as private as
  // what the server makes itself.
  umask(quorbis::kPrivateUmask);
  Direct& d = TheDirect();
  if (!settings.storage_error.empty()) {
    *error = settings.storage_error;
    return 0;
  }
  // On PostgreSQL a running server would not see this writer's commits (its
  // read-ahead counts only its own): the server's lock refuses one.
  if (!settings.storage_connection.empty()) {
    d.lock = quorbis::eqdm::LockPostgresStorage(settings.storage_connection, error);
    if (!d.lock) return 0;
  }
  d.engine = quorbis::eqdm::Engine::Create(settings.db_dir, settings.schema_dir, plat::Clock::Default(), error,
                                           false, quorbis::eqdm::StorageFromConnection(settings.storage_connection));
  if (!d.engine) return 0;
  if (!d.engine->Find("vxtape")) {
    *error = "no schema of the catalog databases in " + settings.schema_dir;
    return 0;
  }
  // The files' owner decides who may write them; no user rights here.
  d.session = std::make_unique<quorbis::eqdm::EngineSession>(*d.engine, nullptr);
  d.scope = std::make_unique<qdsdll::NavigationScope>(*d.session);
  return qdsdll::kLocalSession;
}

void CloseCatalogSession(std::int16_t) {
  Direct& d = TheDirect();
  if (d.lock)
    std::fprintf(stderr, "%s: %llu round trips to PostgreSQL\n", kProgram,
                 static_cast<unsigned long long>(quorbis::eqdm::PostgresRoundTrips()));
  d.scope.reset();
  d.session.reset();
  d.engine.reset();
  d.lock.reset();
}

}  // namespace vxcatgen
