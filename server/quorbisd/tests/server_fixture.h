// The server under test: quorbisd started in the foreground on this test
// process's root, with users and settings prepared beforehand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/child_process.h"

namespace quorbis_test {

const std::string& Bin();
// This process's root (plat::ProcessTestRoot), which the client runtime,
// the server and every child use.
const std::string& Root();

// Adds a user to the server's catalogue; `allowed` false denies its logins.
void AddUser(const std::string& user, const std::string& password, bool allowed = true);
// Sets a value of the server's settings.
void SetServerDword(const std::string& name, std::uint32_t value);
void SetServerString(const std::string& name, const std::string& value);
// The directory that holds the tests' extension modules.
std::string TestModuleDirectory();
// Points the server at the schemas shipped in the source tree.
void UseShippedSchemas();
// Maps the pipe host `host` to this machine, with the server's system type.
void MapPipeHost(const std::string& host, std::uint32_t system_type);

// Whether the server under test keeps its databases on PostgreSQL (a
// database of the tests' cluster, with VAULTRIX_TEST_STORAGE=postgresql)
// rather than in SQLite files. ServerProcess::Start sets the server up so.
bool OnPostgres();
// Removes the catalog databases `names`, files or schemas, with the
// server stopped.
void RemoveDatabases(const std::vector<std::string>& names);

class ServerProcess {
 public:
  ~ServerProcess() { child_.Stop(); }
  // Starts quorbisd --foreground and waits (10 s at most) until it serves.
  bool Start();
  // Whether it has ended (within `timeout_ms`).
  bool Ended(int timeout_ms) { return child_.Wait(timeout_ms); }
  plat::ChildProcess& child() { return child_; }
  // What it wrote to standard error.
  std::string Errors() const;

 private:
  plat::ChildProcess child_;
};

}  // namespace quorbis_test
