// The database server: its settings, catalogue and modules, and the
// listener that serves each client connection on a worker of its own.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "admin_store.h"
#include "catalog.h"
#include "daemon_map.h"
#include "full_disk_watch.h"
#include "database_rights.h"
#include "min_free_space_guard.h"
#include "module_table.h"
#include "ncp/listener.h"
#include "plat/lookout.h"
#include "plat/platform.h"
#include "server_context.h"
#include "server_log.h"
#include "session_ids.h"
#include "system_log.h"
#include "storage.h"

namespace quorbis {

class QuorbisServer {
 public:
  QuorbisServer(const plat::Platform& platform, ServerLog& log);
  ~QuorbisServer();

  // Reads the settings, opens the catalogue, makes the engine and creates
  // the server's pipe. False with `*error` set when any of it fails.
  bool Start(std::string* error);
  // All of Start but the pipe: the server as its sessions see it, for a
  // caller that answers requests itself (the request fuzzer).
  bool Open(std::string* error);
  ServerContext& context() { return context_; }
  // Serves until Stop or a shutdown request; every session has ended when it
  // returns.
  void Run();
  // Ends Run; safe from any thread.
  void Stop();
  // While paused, logins are refused (kLoginDenied); sessions go on.
  void SetPaused(bool paused);

  const ServerSettings& settings() const { return context_.settings; }

 private:
  void ServeConnection(ncp::Connection& connection);
  void ServeRequests(ncp::Connection& connection);
  // After a reply: yields a while for the client's next request instead of
  // sleeping until it comes, when `lookout` says so.
  void LookForNextRequest(plat::Pipe& pipe, plat::Lookout* lookout);

  // Takes the group's and others' access away from what the server keeps
  // (<root>/db, <root>/quorbis), and logs each mode it narrowed.
  void NarrowOwnFiles();

  const plat::Platform& platform_;
  ServerLog& log_;
  std::atomic<int> serving_{0};  // connections being served
  std::atomic<unsigned> looking_{0};  // sessions yielding for their next request
  Catalog catalog_;
  AdminStore store_;
  std::unique_ptr<eqdm::StorageLock> storage_lock_;  // PostgreSQL: held while the server lives
  std::unique_ptr<DatabaseRights> rights_;
  std::unique_ptr<MinFreeSpaceGuard> space_guard_;
  std::unique_ptr<FullDiskWatch> disk_;
  std::unique_ptr<SystemLog> system_log_;
  std::unique_ptr<ModuleTable> modules_;
  SessionIds ids_;
  SessionRegistry registry_;
  ServerContext context_;
  DaemonMap daemon_map_;
  ncp::ServeLimits limits_;
  ncp::Listener listener_;
};

}  // namespace quorbis
