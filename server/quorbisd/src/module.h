// The boundary between the server's sessions and the modules that answer
// their calls (module 1, the navigational engine "_eqdm", and extension
// modules). The session side decodes a request, finds the module session the
// module index names and hands it the call; the module answers with a status
// and its results.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "callhub.h"

namespace quorbis {

// The databases a module session has open, by database number.
using OpenDatabases = std::map<uint16_t, std::string>;

// What an extension module may ask of the client session it serves, for as
// long as the session lasts.
class SessionView {
 public:
  virtual ~SessionView() = default;
  // The databases the session has open in module 1 (lower-case names).
  virtual OpenDatabases Databases() const = 0;
  // 0 when the session's user may open the database `name`, else the
  // negative status that opening it would return.
  virtual int16_t CheckOpen(const std::string& name) const = 0;
  // Where the database files and their schema files are.
  virtual const std::string& DbDir() const = 0;
  virtual const std::string& SchemaDir() const = 0;
  // The PostgreSQL conninfo the databases live behind; empty: SQLite files
  // in DbDir().
  virtual const std::string& StorageConnection() const = 0;
};

// What a module learns about the client session it serves.
struct SessionInfo {
  int16_t remote_session = 0;  // the id that login handed out
  std::string user;            // the logged-in user
  uint16_t sys_type = 0;       // the client's representation (0: the same as ours)
  const SessionView* view = nullptr;  // null: the module learns nothing more
  int client_fd = -1;  // the client connection: its hang-up ends a wait for the module
};

// Checks that the administration side answers for the engine.
class AccessPolicy {
 public:
  virtual ~AccessPolicy() = default;
  // 0 when `user` may open the database `name`, else the negative status
  // that the open returns.
  virtual int16_t CheckOpen(const std::string& user, const std::string& name) = 0;
};

// One module attached to one client session. Only that session's worker
// calls it. Destroying it ends the session's use of the module: an open
// transaction is rolled back, its locks are released, its databases closed;
// this also happens when the client dies or disconnects.
class ModuleSession {
 public:
  virtual ~ModuleSession() = default;
  // Answers `function`. `request` is positioned on the first argument, after
  // the module index and the function number; results are appended to
  // `reply` (rpc_putParm). Returns the function status. A malformed request
  // gives a negative status and leaves the session usable.
  virtual int16_t Call(uint16_t function, RpcParmList* request, RpcParmList* reply) = 0;
  // The databases it has open (module 1 only has any).
  virtual OpenDatabases Databases() const { return {}; }
  // Under whom its engine locks are held (module 1 only; null otherwise),
  // and whether it has a transaction open. Asked by its own worker.
  virtual const void* LockOwner() const { return nullptr; }
  virtual bool InTransaction() const { return false; }
};

// A module that the server can attach to sessions. Attach may be called from
// any session's worker at the same time.
class Module {
 public:
  virtual ~Module() = default;
  virtual std::unique_ptr<ModuleSession> Attach(const SessionInfo& session) = 0;
};

}  // namespace quorbis
