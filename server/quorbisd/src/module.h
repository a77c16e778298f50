// The boundary between the server's sessions and the modules that answer
// their calls (module 1, the navigational engine "_eqdm", and extension
// modules). The session side decodes a request, finds the module session the
// module index names and hands it the call; the module answers with a status
// and its results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "callhub.h"

namespace quorbis {

// What a module learns about the client session it serves.
struct SessionInfo {
  int16_t remote_session = 0;  // the id that login handed out
  std::string user;            // the logged-in user
  uint16_t sys_type = 0;       // the client's representation (0: the same as ours)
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
};

// A module that the server can attach to sessions. Attach may be called from
// any session's worker at the same time.
class Module {
 public:
  virtual ~Module() = default;
  virtual std::unique_ptr<ModuleSession> Attach(const SessionInfo& session) = 0;
};

}  // namespace quorbis
