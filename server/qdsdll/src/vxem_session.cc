/*
 * Runs numbered module functions for one client session on a read-only engine of its own. Create
 * checks the host table and makes the engine before the object exists. Call drops the blocks of
 * the last reply, looks the function up and binds the engine session while it runs. Functions
 * reach the client's databases through OpenRemote, whose opens come back to the host as a rights
 * question through CheckOpen.
 */
#include "vxem_session.h"

#include "function_table.h"
#include "local_navigation.h"
#include "plat/clock.h"
#include "vxem_status.h"

namespace qdsdll {

std::unique_ptr<VxemSession> VxemSession::Create(std::int16_t remote_session, const char* user, std::uint16_t sys_type,
                                                 const QuorbisModuleHost* host, std::string* error) {
  // What is tested here is used later without another check. `storage` may be null and becomes an
  // empty string below.
  if (!host || !host->db_dir || !host->schema_dir || !host->database_name || !host->check_open) {
    *error = "the server gave no host table";
    return nullptr;
  }
  // Read-only: the server owns the files; this process only reads what it
  // has committed, and never sets a file up.
  auto engine = quorbis::eqdm::Engine::Create(host->db_dir, host->schema_dir, plat::Clock::Default(), error,
                                              /*read_only=*/true,
                                              quorbis::eqdm::StorageFromConnection(host->storage ? host->storage : ""));
  if (!engine) return nullptr;
  return std::unique_ptr<VxemSession>(new VxemSession(remote_session, user, sys_type, host, std::move(engine)));
}

VxemSession::VxemSession(std::int16_t remote_session, const char* user, std::uint16_t sys_type,
                         const QuorbisModuleHost* host, std::unique_ptr<quorbis::eqdm::Engine> engine)
    : remote_session_(remote_session),
      user_(user ? user : ""),
      sys_type_(sys_type),
      host_(host),
      engine_(std::move(engine)),
      engine_session_(std::make_unique<quorbis::eqdm::EngineSession>(*engine_, static_cast<AccessCheck*>(this))) {}

// The engine session goes before the engine it uses.
VxemSession::~VxemSession() { engine_session_.reset(); }

std::int16_t VxemSession::CheckOpen(const std::string& name) { return host_->check_open(host_->context, name.c_str()); }

std::int16_t VxemSession::Call(std::uint16_t function, RpcParmList* request, RpcParmList* reply) {
  kept_.clear();  // the previous reply has gone by now
  ModuleFunction f = FindFunction(function);
  if (!f) return kNotSupported;
  ModuleCall call(request, reply, &kept_);
  NavigationScope scope(*engine_session_);
  return f(*this, call);
}

// `*db` is zeroed first, so a failed call leaves no stale handle for the caller to close. The
// handle is turned into a name because its number belongs to the server, and the name is then
// opened here.
std::int16_t VxemSession::OpenRemote(std::uint32_t remote_db, std::uint32_t* db) {
  *db = 0;
  const char* name = host_->database_name(host_->context, remote_db);
  if (!name) return kUnknownDatabase;
  std::uint16_t number = 0;
  std::int16_t rc = engine_session_->Open(name, "rn", &number);
  if (rc == 0) *db = LocalHandle(number);
  return rc;
}

}  // namespace qdsdll
