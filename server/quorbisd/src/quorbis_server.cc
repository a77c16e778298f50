#include "quorbis_server.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "basekit.h"
#include "callhub.h"
#include "client_session.h"
#include "eqdm_module.h"
#include "file_area.h"
#include "ncp/request.h"
#include "private_files.h"

namespace quorbis {

QuorbisServer::QuorbisServer(const plat::Platform& platform, ServerLog& log)
    : platform_(platform), log_(log) {
  context_.catalog = &catalog_;
  context_.ids = &ids_;
  context_.registry = &registry_;
  context_.log = &log_;
  context_.store = &store_;
  context_.clock = &platform_.clock();
  context_.platform = &platform_;
  context_.shutdown = [this] { Stop(); };
}

QuorbisServer::~QuorbisServer() { Stop(); }

bool QuorbisServer::Start(std::string* error) {
  if (!Open(error)) return false;
  const ServerSettings& s = context_.settings;
  if (plat::Status st = listener_.Listen(platform_.root(), s.server_name); st != plat::kSuccess) {
    *error = "cannot serve the pipe " + s.server_name + " (error " + std::to_string(st) +
             (st == plat::kErrAccessDenied ? ": another server serves it)" : ")");
    return false;
  }
  // The status block is for the catalog client's information only: a
  // server without it (another one keeps it) still serves.
  if (std::string map_error; !daemon_map_.Open(platform_.root(), &map_error)) log_.Warning(map_error);
  daemon_map_.Publish(context_);
  // The connection string names no password (those are refused), so it
  // may be logged.
  log_.Info("serving \\\\.\\PIPE\\" + s.server_name + ", databases in " +
            (s.storage_connection.empty() ? s.db_dir : "PostgreSQL (" + s.storage_connection + ")"));
  return true;
}

bool QuorbisServer::Open(std::string* error) {
  context_.settings = LoadSettings(platform_);
  // The server's own log, beside the platform's event log.
  if (!log_.OpenFile(platform_.root().dir + "/log", platform_.clock()))
    log_.Warning("the log directory " + platform_.root().dir + "/log cannot be made: logging to the event log only");
  const ServerSettings& s = context_.settings;
  if (!s.storage_error.empty()) {
    *error = s.storage_error;
    return false;
  }
  NarrowOwnFiles();
  if (!catalog_.Open(s.db_dir, error)) return false;
  if (!store_.Open(s.db_dir + "/" + kCatalogFile, error)) return false;
  rights_ = std::make_unique<DatabaseRights>(catalog_, store_);
  context_.access = rights_.get();
  space_guard_ = std::make_unique<MinFreeSpaceGuard>(context_.settings);
  disk_ = std::make_unique<FullDiskWatch>(log_, s.db_dir);
  context_.disk = disk_.get();
  system_log_ = std::make_unique<SystemLog>(context_.settings, platform_.clock(), disk_.get());
  context_.system_log = system_log_.get();
  EnsureDirectory(s.files_dir);
  EnsureFile(s.ini_path);
  context_.started_ms = platform_.clock().MonotonicMs();
  modules_ = std::make_unique<ModuleTable>(catalog_, s.module_dir, log_, DefaultModuleHostProgram(),
                                           platform_.clock());
  context_.modules = modules_.get();
  EqdmOptions options;
  options.db_dir = s.db_dir;
  options.schema_dir = s.schema_dir;
  options.clock = &platform_.clock();
  options.access = rights_.get();
  options.space = space_guard_.get();
  options.storage = eqdm::StorageFromConnection(s.storage_connection);
  if (!s.storage_connection.empty()) {
    // The engine's locks live in this process: one server per catalog.
    storage_lock_ = eqdm::LockPostgresStorage(s.storage_connection, error);
    if (!storage_lock_) return false;
  }
  std::unique_ptr<Module> engine = MakeEqdmModule(options, error, &context_.engine_admin);
  if (!engine) return false;
  modules_->AddBuiltIn(kEngineModuleName, kEngineModuleHandle, std::move(engine));
  return true;
}

namespace {

// Sessions kept for administrators: ordinary users' logins stop short of
// them, so an administrator gets in when they have taken the rest.
std::size_t AdministratorReserve(std::size_t max_sessions) { return std::min<std::size_t>(4, max_sessions / 2); }

// The reply a connection beyond the bounds gets: status kServerBusy.
std::vector<std::uint8_t> BusyReply(std::uint16_t system_type) {
  std::vector<std::uint8_t> out;
  RpcParmList* reply = nullptr;
  if (rpc_srvNewReply(0, &reply) != RPC_S_OKAY) return out;
  void* bytes = nullptr;
  std::uint16_t length = 0;
  if (rpc_srvEncodeReply(reply, 0, kServerBusy, system_type, 0, &bytes, &length) == RPC_S_OKAY) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    out.assign(p, p + length);
    rm_freeMemory(bytes, 0);
  }
  rpc_freeParmList(reply);
  return out;
}

}  // namespace

void QuorbisServer::NarrowOwnFiles() {
  const ServerSettings& s = context_.settings;
  const std::string& root = platform_.root().dir;
  auto inside = [&](const std::string& dir, const std::string& top) {
    return dir == top || dir.rfind(top + "/", 0) == 0;
  };
  const std::string own[] = {s.db_dir, root + "/quorbis"};
  // Directories the settings place elsewhere belong to whoever put them
  // there; a module directory that others may write into is told, since
  // the server runs what it finds there.
  for (const std::string& dir : {s.schema_dir, s.module_dir}) {
    if (inside(dir, own[0]) || inside(dir, own[1])) continue;
    if (WritableByOthers(dir)) log_.Warning("others may write into " + dir + ", which the server reads");
  }
  constexpr std::size_t kShownMax = 20;
  std::size_t narrowed = 0;
  // The server's own log files sit in the log directory it shares with
  // the platform: those two files only.
  const std::string logs[] = {root + "/log/" + kServerLogFile, root + "/log/" + kOldServerLogFile};
  for (const std::string& dir : {own[0], own[1], logs[0], logs[1]}) {
    for (const NarrowedMode& n : NarrowToOwner(dir)) {
      if (++narrowed > kShownMax) continue;
      char modes[32];
      std::snprintf(modes, sizeof modes, "%04o to %04o", n.from, n.to);
      log_.Warning("narrowed the mode of " + n.path + " from " + modes + ": the server's files are its own");
    }
  }
  if (narrowed > kShownMax)
    log_.Warning("narrowed the modes of " + std::to_string(narrowed - kShownMax) + " more entries");
}

void QuorbisServer::Run() {
  const ServerSettings& s = context_.settings;
  limits_.max_sessions = s.max_sessions;
  limits_.max_pending = s.max_pending;
  limits_.max_pending_per_client = s.max_pending_per_client;
  limits_.busy_reply = BusyReply(s.system_type);
  limits_.packet_timeout_ms = s.packet_timeout_ms;
  listener_.Serve([this](ncp::Connection& connection) { ServeConnection(connection); }, limits_,
                  platform_.clock());
  daemon_map_.Withdraw();
}

void QuorbisServer::Stop() { listener_.Stop(); }

void QuorbisServer::SetPaused(bool paused) {
  context_.paused = paused;
  daemon_map_.Publish(context_);
}

void QuorbisServer::ServeConnection(ncp::Connection& connection) {
  ++serving_;
  ServeRequests(connection);
  daemon_map_.Publish(context_);  // its session has ended with it
  // The sessions' threads leave their freed memory in the allocator's
  // per-thread arenas; once the last one has gone it goes back to the
  // system, so a burst of clients does not keep the server large.
  if (--serving_ == 0) malloc_trim(0);
}

void QuorbisServer::ServeRequests(ncp::Connection& connection) {
  plat::Pipe& pipe = connection.pipe();
  const ServerSettings& s = context_.settings;
  const std::size_t reserve = AdministratorReserve(s.max_sessions);
  ClientSession session(context_, pipe.fd(), [&connection, reserve](bool administrator) {
    return connection.Establish(administrator ? 0 : reserve);
  });
  plat::Clock& clock = platform_.clock();
  // Until it has logged in, a connection has this long for all it does.
  const std::uint64_t login_deadline = clock.MonotonicMs() + s.login_timeout_ms;
  ncp::Request request;
  std::vector<std::uint8_t> reply;
  // A client that has just had its reply is often back within tens of
  // microseconds (a writer among others, a walk of the catalog).
  plat::Lookout lookout;
  for (;;) {
    std::uint32_t first_ms = 0;
    if (!connection.established()) {
      std::uint64_t now = clock.MonotonicMs();
      if (now >= login_deadline) return;
      first_ms = static_cast<std::uint32_t>(login_deadline - now);
    }
    ncp::ReadResult r = ncp::ReadRequest(pipe, &request, clock, first_ms, s.packet_timeout_ms);
    if (r == ncp::ReadResult::kViolation) log_.Warning("a client broke the packet rules: session ended");
    if (r != ncp::ReadResult::kRequest) return;
    if (ncp::IsEcho(request.data)) {
      if (!ncp::WriteReply(pipe, request.data.data(), request.data.size(), request.call_class)) return;
      continue;
    }
    reply.clear();
    const std::int16_t login = session.remote_session();
    session.Answer(request.data, &reply);
    // Before the reply, so the client sees its own call counted; only a
    // login or logout changes more than the count of calls.
    if (session.remote_session() != login)
      daemon_map_.Publish(context_);
    else
      daemon_map_.PublishCalls(context_);
    if (reply.empty() || !ncp::WriteReply(pipe, reply.data(), reply.size(), request.call_class)) return;
    if (session.shutdown_requested()) {
      context_.shutdown();
      return;
    }
    if (connection.established()) LookForNextRequest(pipe, &lookout);
  }
}

void QuorbisServer::LookForNextRequest(plat::Pipe& pipe, plat::Lookout* lookout) {
  if (!lookout->Due()) return;
  // Never more than half the processors at once: they are for the
  // sessions with work.
  static const unsigned most = std::max(1u, std::min(8u, std::thread::hardware_concurrency() / 2));
  if (looking_.fetch_add(1, std::memory_order_relaxed) < most)
    lookout->Found(pipe.YieldForMessage(plat::Lookout::kLooks));
  looking_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace quorbis
