// One module session: what the server told about its client session, an
// engine session of its own on the database files (read-only), and the
// listings it is paging out.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "engine.h"
#include "engine_session.h"
#include "listing.h"
#include "quorbis_module.h"

namespace qdsdll {

class VxemSession final : private quorbis::eqdm::AccessCheck {
 public:
  // Null with `*error` set when the engine cannot be made on the host's
  // directories.
  static std::unique_ptr<VxemSession> Create(std::int16_t remote_session, const char* user, std::uint16_t sys_type,
                                             const QuorbisModuleHost* host, std::string* error);
  ~VxemSession() override;

  // Runs module function `function` (the function table's).
  std::int16_t Call(std::uint16_t function, RpcParmList* request, RpcParmList* reply);

  // Opens, for reading, the database the client session has open under the
  // server-form handle `remote_db`; `*db` is a local handle for the d_
  // functions (closed with d_iclose). kUnknownDatabase for a handle the
  // client session does not have open.
  std::int16_t OpenRemote(std::uint32_t remote_db, std::uint32_t* db);

  std::int16_t remote_session() const { return remote_session_; }
  const std::string& user() const { return user_; }
  std::uint16_t sys_type() const { return sys_type_; }
  const QuorbisModuleHost& host() const { return *host_; }
  quorbis::eqdm::EngineSession& engine() { return *engine_session_; }
  // The listing that function `function` is paging out.
  Listing& listing(std::uint16_t function) { return listings_[function]; }

 private:
  VxemSession(std::int16_t remote_session, const char* user, std::uint16_t sys_type, const QuorbisModuleHost* host,
              std::unique_ptr<quorbis::eqdm::Engine> engine);
  std::int16_t CheckOpen(const std::string& name) override;

  const std::int16_t remote_session_;
  const std::string user_;
  const std::uint16_t sys_type_;
  const QuorbisModuleHost* host_;
  std::unique_ptr<quorbis::eqdm::Engine> engine_;
  std::unique_ptr<quorbis::eqdm::EngineSession> engine_session_;
  std::map<std::uint16_t, Listing> listings_;
  std::deque<std::string> kept_;  // the blocks of the last reply
};

}  // namespace qdsdll
