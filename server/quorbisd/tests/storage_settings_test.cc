// The server's storage settings: what it refuses to start with, each with
// a message that says why, and one server per PostgreSQL database.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "pg_cluster.h"
#include "plat/child_process.h"
#include "plat/test_root.h"
#include "server_fixture.h"

namespace {

using namespace quorbis_test;

// Runs the real quorbisd binary against different storage settings and judges it by its exit code
// and its output. Each test writes Storage and StorageConnection first and starts the server
// afterwards, since the settings reach the child only through the shared test root. Foreground()
// serves the starts expected to fail, which end by themselves; ServerProcess serves those expected
// to stay up. PgCluster supplies the databases as conninfo strings, which the tests use as they
// are or extend with further keywords.
struct Result {
  int exit_code = -1;
  std::string out;
};

// Standard output and errors land in one file, so a message is found on either stream. A child
// that cannot be started leaves exit_code at -1, which no check for 1 mistakes for a refusal; one
// still running after 60 s is stopped so the test cannot hang.
Result Foreground() {
  plat::ChildOptions options;
  options.output = Root() + "/storage.out";
  options.error_with_output = true;
  plat::ChildProcess child;
  if (!child.Start({Bin() + "quorbisd", "--foreground"}, options)) return {};
  if (!child.Wait(60000)) child.Stop(0);
  return {child.exit_code(), plat::TestRoot::Read(options.output)};
}

// The temporary stream closes at the end of its statement, so the line is on file before chmod.
// The explicit chmod makes the mode exact whatever the umask is.
std::string PasswordFile(const std::string& name, mode_t mode) {
  const std::string path = Root() + "/" + name;
  std::ofstream(path) << "*:*:*:*:not-used\n";
  chmod(path.c_str(), mode);
  return path;
}

TEST(StorageSettings, TheServerRefusesToStartAndSaysWhy) {
  std::string error;
  PgCluster* cluster = PgCluster::Get(&error);
  ASSERT_TRUE(cluster) << error;
  AddUser("admin", "mantle");
  UseShippedSchemas();
  // A catalog database whose tables are of another version.
  const std::string old = cluster->NewDatabase("old");
  // Takes the text after the last '=', so dbname must be the final keyword: "host=/tmp
  // dbname=old1" would give "old1".
  const std::string old_name = old.substr(old.rfind('=') + 1);
  ASSERT_TRUE(cluster->Exec(old_name,
                            "CREATE SCHEMA quorbis_vxtape; CREATE TABLE quorbis_vxtape.meta(name text PRIMARY KEY,"
                            " value text NOT NULL); INSERT INTO quorbis_vxtape.meta VALUES('version', '99')",
                            nullptr, &error))
      << error;
  const std::string fresh = cluster->NewDatabase("fresh");
  struct Case {
    const char* what;
    std::string storage, connection;
    const char* says;
  } const cases[] = {
      {"an unknown storage", "oracle", "", "it must be \"sqlite\" or \"postgresql\""},
      {"no connection string", "postgresql", "", "StorageConnection (a libpq conninfo) is not set"},
      {"a password in the connection string", "postgresql", fresh + " password=hunter2",
       "must not hold a password"},
      {"a password file others may read", "postgresql",
       fresh + " passfile=" + PasswordFile("open.pgpass", 0644), "it must be of mode 0600"},
      {"a database that cannot be reached", "postgresql", "host=" + Root() + "/nowhere dbname=x connect_timeout=5",
       "cannot reach the PostgreSQL database"},
      {"a schema of another version", "postgresql", old,
       "the PostgreSQL schema quorbis_vxtape is of version 99; this server needs 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both settings are written on every pass, so no case inherits a connection from the one
    // before.
    SetServerString("Storage", c.storage);
    SetServerString("StorageConnection", c.connection);
    Result r = Foreground();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos) << "a password reached the log";
    EXPECT_EQ(plat::TestRoot::Read(Root() + "/quorbis/system.log").find("hunter2"), std::string::npos);
  }
  // A password file of mode 0600 is taken (the cluster trusts its socket,
  // so the password itself goes unused).
  SetServerString("Storage", "postgresql");
  SetServerString("StorageConnection", fresh + " passfile=" + PasswordFile("own.pgpass", 0600));
  if (!OnPostgres()) {
    ServerProcess server;
    EXPECT_TRUE(server.Start()) << server.Errors();
  }
}

TEST(StorageSettings, ASecondServerOnTheSamePostgresDatabaseIsRefused) {
  std::string error;
  PgCluster* cluster = PgCluster::Get(&error);
  ASSERT_TRUE(cluster) << error;
  AddUser("admin", "mantle");
  UseShippedSchemas();
  SetServerString("Storage", "postgresql");
  SetServerString("StorageConnection", cluster->NewDatabase("one"));
  ServerProcess first;
  ASSERT_TRUE(first.Start()) << first.Errors();
  // Runs while first is still up and reads the same StorageConnection, so both compete for one
  // database.
  Result second = Foreground();
  EXPECT_EQ(second.exit_code, 1) << second.out;
  EXPECT_NE(second.out.find("another quorbisd serves the PostgreSQL database"), std::string::npos) << second.out;
  // Once the first has gone, its lock has gone with it.
  first.child().Stop(0);
  ServerProcess again;
  EXPECT_TRUE(again.Start()) << again.Errors();
}

}  // namespace
