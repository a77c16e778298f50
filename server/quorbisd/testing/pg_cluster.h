// A PostgreSQL cluster for tests and benchmarks: Debian's postgresql-15
// initialised into a temporary directory, listening only on a unix socket
// in it. When the process runs as root the cluster runs as "nobody"
// (PostgreSQL refuses root).
//
// Under ctest the tests share one cluster, which the fixture tests
// "postgres_start" and "postgres_stop" (pg_cluster_ctl) bring up and down
// for the build tree; a test run by hand starts one of its own, stopped at
// its end. Each test takes a new database of it.
#pragma once

#include <memory>
#include <string>

namespace quorbis_test {

class PgCluster {
 public:
  // The process's cluster: the build tree's shared one when it runs (and
  // VAULTRIX_PG_PRIVATE is not set), else one started on first use. Null with `*error` set when it cannot be
  // started.
  static PgCluster* Get(std::string* error);
  // A cluster of the caller's own, for tests that crash it; stopped when
  // it is destroyed.
  static std::unique_ptr<PgCluster> Private(std::string* error);
  // The build tree's shared cluster: started (true when it runs), stopped.
  static bool StartShared(std::string* error);
  static void StopShared();

  // A new, empty database of the cluster; its libpq conninfo.
  std::string NewDatabase(const std::string& prefix = "t");
  // The conninfo of database `name`.
  std::string Conninfo(const std::string& name) const;

  // Kills the server as a crash would ("pg_ctl stop -m immediate"), and
  // starts it again. True when each worked.
  bool StopImmediate();
  bool Start();

  // Runs one statement as the cluster's superuser in database `name`;
  // false (with `*error`) when it fails. `*value` gets the first column of
  // the first row.
  bool Exec(const std::string& name, const std::string& sql, std::string* value = nullptr,
            std::string* error = nullptr) const;

  const std::string& dir() const { return dir_; }
  ~PgCluster();

 private:
  PgCluster() = default;
  // Makes a new cluster in `dir` (empty: a new temporary directory).
  bool Init(const std::string& dir, std::string* error);
  // Whether the server answers.
  bool Answers() const;
  // Runs a PostgreSQL program as the cluster's owner.
  int RunAsOwner(const std::string& command) const;

  std::string dir_;      // socket directory; the data are in dir_/data
  std::string as_owner_; // prefix that runs a command as the owner
  int next_ = 0;
  bool running_ = false;
  bool owned_ = true;  // stopped and removed at the end
};

}  // namespace quorbis_test
