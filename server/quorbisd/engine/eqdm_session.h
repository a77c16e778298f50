// Module 1 attached to one client session: decodes each call's arguments,
// runs it on the session's engine state and puts its results.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "../src/module.h"
#include "engine_session.h"
#include "request.h"

namespace quorbis::eqdm {

class EqdmSession final : public ModuleSession, private AccessCheck {
 public:
  EqdmSession(Engine& engine, const SessionInfo& info, AccessPolicy* policy);
  int16_t Call(uint16_t function, RpcParmList* request, RpcParmList* reply) override;
  OpenDatabases Databases() const override { return engine_.OpenNames(); }
  const void* LockOwner() const override { return &engine_; }
  bool InTransaction() const override { return engine_.TrActive(); }

 private:
  int16_t CheckOpen(const std::string& name) override;
  int16_t Dispatch(uint16_t function, Request& in, Reply& out);
  // The database number of a server-form handle, or a negative status.
  int16_t TakeDb(Request& in, uint16_t* db);
  int16_t TakeSession(Request& in);

  SessionInfo info_;
  AccessPolicy* policy_;
  EngineSession engine_;
  int16_t last_status_ = 0;
  std::deque<std::string> kept_;
};

}  // namespace quorbis::eqdm
