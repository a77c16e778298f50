/*
 * Prepares the root of the test process and runs quorbisd on it as a child process. Users go
 * straight into the catalogue and settings into the registry below Root(), so a test calls those
 * helpers before ServerProcess::Start. With PostgreSQL storage, Start itself adds the storage
 * settings, and they name one database that is created on first use and shared by all servers this
 * process starts. RemoveDatabases clears the same places again.
 */
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "catalog.h"
#include "pg_cluster.h"
#include "plat/pipe.h"
#include "plat/process_root.h"
#include "plat/registry.h"
#include "plat/test_root.h"
#include "server_settings.h"

namespace quorbis_test {

using quorbis_test::PgCluster;

const std::string& Bin() {
  static const std::string bin = std::string(VAULTRIX_BINARY_DIR) + "/bin/";
  return bin;
}

const std::string& Root() { return plat::ProcessTestRoot(); }

// A failed ASSERT leaves only this function, not the calling test, which carries on with the
// failure recorded. The same holds for the other void helpers here.
void AddUser(const std::string& user, const std::string& password, bool allowed) {
  quorbis::Catalog catalog;
  std::string error;
  ASSERT_TRUE(catalog.Open(Root() + "/db", &error)) << error;
  ASSERT_TRUE(catalog.SetUser(user, password, true));
  ASSERT_TRUE(catalog.SetLoginAllowed(user, allowed));
}

namespace {

// Opens the server's settings key, creating it if needed. It returns a value, so it can't use
// ASSERT: a failure is recorded and the key is returned all the same.
plat::RegKey ServerKey() {
  plat::Registry registry(plat::Root::At(Root()).RegistryDir());
  plat::RegKey key;
  EXPECT_EQ(registry.CreateKey(plat::Hive::kLocalMachine, quorbis::kSettingsKey, "", 0, plat::KEY_ALL_ACCESS,
                               &key, nullptr),
            plat::kSuccess);
  return key;
}

}  // namespace

void SetServerDword(const std::string& name, std::uint32_t value) {
  ASSERT_EQ(ServerKey().SetDword(name, value), plat::kSuccess);
}

void SetServerString(const std::string& name, const std::string& value) {
  ASSERT_EQ(ServerKey().SetString(name, value), plat::kSuccess);
}

std::string TestModuleDirectory() { return std::string(VAULTRIX_BINARY_DIR) + "/quorbis-test-modules"; }

void UseShippedSchemas() {
  SetServerString("SchemaDirectory", std::string(VAULTRIX_SOURCE_DIR) + "/server/quorbisd/schemas");
}

void MapPipeHost(const std::string& host, std::uint32_t system_type) {
  plat::Registry registry(plat::Root::At(Root()).RegistryDir());
  plat::RegKey key;
  ASSERT_EQ(registry.CreateKey(plat::Hive::kLocalMachine, plat::kPipeHostsKey, "", 0, plat::KEY_ALL_ACCESS, &key,
                               nullptr),
            plat::kSuccess);
  // Each host takes two values under the one key. For a host "alpha" they are "alpha", set to
  // localhost, and "alpha.SystemType".
  ASSERT_EQ(key.SetString(host, "localhost"), plat::kSuccess);
  ASSERT_EQ(key.SetDword(host + ".SystemType", system_type), plat::kSuccess);
}

bool OnPostgres() {
  const char* storage = std::getenv("VAULTRIX_TEST_STORAGE");
  return storage && std::string(storage) == "postgresql";
}

namespace {

// This process's database of the tests' cluster.
const std::string& PostgresDatabase() {
  // The lambda runs once per process, so a restarted server finds the data of the one before it. A
  // failure is kept too: later calls return the same empty name without trying again.
  static const std::string name = [] {
    std::string error;
    PgCluster* cluster = PgCluster::Get(&error);
    EXPECT_TRUE(cluster) << error;
    if (!cluster) return std::string();
    std::string conninfo = cluster->NewDatabase("srv");
    // The name is what follows the last '=' of the connection string: "host=h dbname=srv1" gives
    // "srv1".
    return conninfo.substr(conninfo.rfind('=') + 1);
  }();
  return name;
}

}  // namespace

void RemoveDatabases(const std::vector<std::string>& names) {
  std::error_code ignored;
  for (const std::string& name : names) {
    // SQLite keeps a write-ahead log and a shared-memory file beside a database, and all three
    // must go together. Files that don't exist are no error.
    for (const char* suffix : {".db", ".db-wal", ".db-shm"})
      std::filesystem::remove(Root() + "/db/" + name + suffix, ignored);
    if (OnPostgres()) {
      std::string error;
      // The name becomes part of the SQL text unquoted, so it must be a plain identifier.
      EXPECT_TRUE(PgCluster::Get(nullptr)->Exec(PostgresDatabase(),
                                                "DROP SCHEMA IF EXISTS quorbis_" + name + " CASCADE",
                                                nullptr, &error))
          << error;
    }
  }
}

bool ServerProcess::Start() {
  if (OnPostgres()) {
    std::string error;
    PgCluster* cluster = PgCluster::Get(&error);
    if (!cluster) {
      ADD_FAILURE() << error;
      return false;
    }
    // The storage settings have to be in the registry before the child starts below.
    SetServerString("Storage", "postgresql");
    SetServerString("StorageConnection", cluster->Conninfo(PostgresDatabase()));
  }
  plat::ChildOptions options;
  options.output_to_pipe = true;
  // Standard error goes to a file, so Errors() can read it at any time, while the pipe carries the
  // output that is searched for "serving".
  options.error_output = Root() + "/quorbisd.err";
  options.end_with_parent = true;
  if (!child_.Start({Bin() + "quorbisd", "--foreground"}, options)) return false;
  if (child_.ReadOutputUntil("serving", 60000).find("serving") == std::string::npos) return false;
  // It says where its databases are before it serves.
  if (OnPostgres() && Errors().find("databases in PostgreSQL") == std::string::npos) {
    // The child is still running at this point; the destructor of ServerProcess stops it.
    ADD_FAILURE() << "the server does not keep its databases on PostgreSQL: " << Errors();
    return false;
  }
  return true;
}

std::string ServerProcess::Errors() const { return plat::TestRoot::Read(Root() + "/quorbisd.err"); }

}  // namespace quorbis_test
