/*
 * Runs PostgreSQL's own programs through the shell to make, start and stop a cluster, and talks to
 * it through libpq. Get settles once per process on the shared cluster or one of its own; Private
 * and StartShared both build theirs with Init, which ends in Start. The flag owned_ decides what
 * the destructor does: an owned cluster is stopped and its directory removed, any other is left
 * alone. The prefix as_owner_ must be set before a command that has to run as the cluster's
 * account.
 */
#include "pg_cluster.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>

namespace quorbis_test {
namespace {

constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";
constexpr const char* kSuperuser = "quorbis";

// Quotes a word for the shell. A single quote cannot be escaped inside single quotes, so it closes
// them, adds an escaped one and opens them again: it's becomes 'it'\''s'.
std::string Shell(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The shared cluster's directory: one per build tree (the tests know it
// by VAULTRIX_BINARY_DIR), under /tmp so that "nobody" can reach it.
std::string SharedDir() {
  const char* build = std::getenv("VAULTRIX_BINARY_DIR");
  if (!build || !*build) return "";
  // The same build path hashes to the same number in each process of the tests, so they agree on
  // the directory without passing it around.
  return "/tmp/vxpg-" + std::to_string(std::hash<std::string>()(build) % 1000000007ULL);
}

}  // namespace

PgCluster* PgCluster::Get(std::string* error) {
  static std::mutex mu;
  static std::unique_ptr<PgCluster> cluster;
  static std::string failure;
  std::lock_guard<std::mutex> lock(mu);
  // A failure is remembered as well, so later calls return its text at once instead of trying to
  // start a cluster again.
  if (!cluster && failure.empty()) {
    std::unique_ptr<PgCluster> shared(new PgCluster);
    shared->dir_ = SharedDir();
    shared->owned_ = false;
    shared->running_ = true;
    // VAULTRIX_PG_PRIVATE: a test that crashes its cluster needs its own.
    const char* own = std::getenv("VAULTRIX_PG_PRIVATE");
    // The marker alone proves little, as a cluster that died leaves it behind; Answers makes a
    // real connection.
    if (!(own && *own) && !shared->dir_.empty() && access((shared->dir_ + "/ready").c_str(), F_OK) == 0 && shared->Answers()) {
      shared->as_owner_ = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
      cluster = std::move(shared);
    } else {
      cluster = Private(&failure);
      if (!cluster && failure.empty()) failure = "cannot start PostgreSQL";
    }
  }
  if (!cluster && error) *error = failure;
  return cluster.get();
}

std::unique_ptr<PgCluster> PgCluster::Private(std::string* error) {
  std::unique_ptr<PgCluster> c(new PgCluster);
  if (!c->Init("", error)) return nullptr;
  return c;
}

bool PgCluster::StartShared(std::string* error) {
  std::string dir = SharedDir();
  if (dir.empty()) {
    *error = "VAULTRIX_BINARY_DIR is not set";
    return false;
  }
  {
    // One that runs already (another ctest of the tree) is used as it is.
    PgCluster running;
    running.dir_ = dir;
    // Without this the destructor would remove the directory of the running cluster on return.
    running.owned_ = false;
    if (access((dir + "/ready").c_str(), F_OK) == 0 && running.Answers()) return true;
  }
  StopShared();  // one left over from a run that was cut short
  // Owned until Init has succeeded, so that a failure part way takes its directory away again.
  PgCluster c;
  if (!c.Init(dir, error)) return false;
  c.owned_ = false;  // it outlives this process
  // The marker is written last: Get looks for it first and must not find it while the cluster is
  // still being set up.
  FILE* f = std::fopen((dir + "/ready").c_str(), "w");
  if (f) std::fclose(f);
  return f != nullptr;
}

void PgCluster::StopShared() {
  std::string dir = SharedDir();
  if (dir.empty()) return;
  std::error_code ec;
  if (std::filesystem::exists(dir + "/data/postmaster.pid", ec)) {
    PgCluster c;
    c.dir_ = dir;
    c.as_owner_ = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    c.RunAsOwner(std::string(kBin) + "pg_ctl -w -D " + Shell(dir + "/data") + " stop -m fast > /dev/null 2>&1");
  }
  std::filesystem::remove_all(dir, ec);
}

bool PgCluster::Answers() const {
  PGconn* conn = PQconnectdb(Conninfo("postgres").c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  // libpq needs PQfinish even after a failed connection, as the connection object exists all the
  // same.
  PQfinish(conn);
  return ok;
}

bool PgCluster::Init(const std::string& dir, std::string* error) {
  if (access((std::string(kBin) + "initdb").c_str(), X_OK) != 0) {
    *error = std::string(kBin) + "initdb is missing (scripts/deps.sh installs postgresql-15)";
    return false;
  }
  if (dir.empty()) {
    char tmpl[] = "/tmp/vxpg.XXXXXX";
    if (!mkdtemp(tmpl)) {
      *error = "cannot make a directory for PostgreSQL";
      return false;
    }
    dir_ = tmpl;
  } else {
    dir_ = dir;
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) {
      *error = "cannot make " + dir_;
      return false;
    }
  }
  // PostgreSQL will not run as root, so the directory changes hands before initdb writes into it
  // as nobody.
  if (geteuid() == 0) {
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      *error = "cannot give " + dir_ + " to the user nobody";
      return false;
    }
    as_owner_ = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
  }
  chmod(dir_.c_str(), 0700);
  std::string data = dir_ + "/data";
  if (RunAsOwner(std::string(kBin) + "initdb -D " + Shell(data) + " -U " + kSuperuser +
                 " --auth=trust -E UTF8 --locale=C.UTF-8 > " + Shell(dir_ + "/initdb.log") + " 2>&1") != 0) {
    *error = "initdb failed; see " + dir_ + "/initdb.log";
    return false;
  }
  // Only the socket, in the private directory; room for many sessions,
  // each holding a connection per database.
  std::string conf = "listen_addresses = ''\nunix_socket_directories = '" + dir_ +
                     "'\nmax_connections = 600\nshared_buffers = 32MB\nfsync = on\nsynchronous_commit = on\n";
  // Quoted twice: the inner quotes carry the text and the path through "sh -c", the outer ones
  // make the whole script one argument. The redirection thus happens inside, as the cluster's
  // owner.
  if (RunAsOwner("sh -c " + Shell("printf '%s' " + Shell(conf) + " >> " + Shell(data + "/postgresql.conf"))) != 0) {
    *error = "cannot configure the cluster in " + data;
    return false;
  }
  if (!Start()) {
    *error = "pg_ctl start failed; see " + dir_ + "/server.log";
    return false;
  }
  return true;
}

int PgCluster::RunAsOwner(const std::string& command) const {
  return std::system((as_owner_ + command).c_str());
}

bool PgCluster::Start() {
  // -w: pg_ctl itself waits until the server accepts connections.
  running_ = RunAsOwner(std::string(kBin) + "pg_ctl -w -t 120 -D " + Shell(dir_ + "/data") + " -l " +
                        Shell(dir_ + "/server.log") + " start > /dev/null 2>&1") == 0;
  return running_;
}

bool PgCluster::StopImmediate() {
  // An immediate stop skips the shutdown checkpoint, so the next Start goes through crash
  // recovery.
  bool ok = RunAsOwner(std::string(kBin) + "pg_ctl -w -D " + Shell(dir_ + "/data") +
                       " stop -m immediate > /dev/null 2>&1") == 0;
  running_ = false;
  return ok;
}

PgCluster::~PgCluster() {
  if (!owned_) return;
  // The server has to be down before its files are removed.
  if (running_)
    RunAsOwner(std::string(kBin) + "pg_ctl -w -D " + Shell(dir_ + "/data") + " stop -m fast > /dev/null 2>&1");
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string PgCluster::Conninfo(const std::string& name) const {
  return "host=" + dir_ + " user=" + kSuperuser + " dbname=" + name;
}

std::string PgCluster::NewDatabase(const std::string& prefix) {
  std::string name;
  {
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    // The process id keeps apart the tests that share a cluster, the counter the databases of one
    // process: process 4321 gets "t4321_1" first. The prefix has to be a plain lower-case
    // identifier, since the unquoted name is folded in the statement but not in the conninfo.
    name = prefix + std::to_string(getpid()) + "_" + std::to_string(++next_);
  }
  // template0 accepts no connections, so nobody's open session on the template can make the copy
  // fail.
  Exec("postgres", "CREATE DATABASE " + name + " TEMPLATE template0");
  return Conninfo(name);
}

bool PgCluster::Exec(const std::string& name, const std::string& sql, std::string* value, std::string* error) const {
  PGconn* conn = PQconnectdb(Conninfo(name).c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(conn, sql.c_str());
    ExecStatusType st = PQresultStatus(r);
    ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    // Copied before PQclear frees the result. No rows and a NULL both come out as an empty string.
    if (ok && value) *value = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
  }
  // The message belongs to the connection and must be copied before PQfinish.
  if (!ok && error) *error = PQerrorMessage(conn);
  PQfinish(conn);
  return ok;
}

}  // namespace quorbis_test
