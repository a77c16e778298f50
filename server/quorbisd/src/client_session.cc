/*
 * Serves the requests of one client connection, from the decoded message to the encoded reply.
 * Answer decodes a message and hands it to Call, which sends module 0 to SessionFunction and other
 * numbers to the module sessions in attached_; Publish then brings the registry up to date. A
 * nonzero remote_session_ means somebody is logged in: Login sets it, EndLogin clears it, and the
 * registry entry, session count and attachments follow it. Functions other than login and shutdown
 * need it.
 */
#include "client_session.h"

#include <algorithm>
#include <cstring>

#include "admin_functions.h"
#include "basekit.h"
#include "eqdm_module.h"
#include "extension_module.h"
#include "full_disk_watch.h"
#include "plat/text.h"
#include "request_args.h"
#include "status.h"

namespace quorbis {
namespace {

// Room in a new reply; a module's further results grow it.
constexpr std::uint16_t kReplyResults = 4;
// An extension-module record: a 12-byte name, then a 10-byte library name.
constexpr std::size_t kModuleRecordSize = 22;
constexpr std::size_t kModuleNameSize = 12;
constexpr std::size_t kLibraryNameSize = 10;
static_assert(kModuleNameSize + kLibraryNameSize == kModuleRecordSize, "name, then library");


// Stops at the first NUL or at the end of the field, so a name that fills its field needs no
// terminator: 12 letters in a 12-byte field all count.
std::string FixedText(const std::uint8_t* p, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(p);
  return std::string(text, strnlen(text, size));
}

// Lets a unique_ptr free parameter lists, so each way out of Answer releases the request and the
// reply.
struct FreeList {
  void operator()(RpcParmList* list) const { rpc_freeParmList(list); }
};
using ListPtr = std::unique_ptr<RpcParmList, FreeList>;

}  // namespace

// The client's process belongs to the connection and not to a login, so it is looked up once and
// stays in summary_ when a second login follows.
ClientSession::ClientSession(ServerContext& context, int client_fd, std::function<bool(bool administrator)> admit)
    : context_(context), client_fd_(client_fd), admit_(std::move(admit)) {
  // Pipes are local connections: the client is a process of this machine.
  if (ClientProcess(client_fd_, &summary_.client_pid, &summary_.client_process))
    summary_.client_host = LocalHostName();
}

void ClientSession::Publish() {
  if (!context_.registry || remote_session_ == 0) return;
  // Asked after every request: compared in place, copied only when it changed.
  const OpenDatabases open = Databases();
  // Without the engine module attached the session counts as having no open databases, no
  // transaction and no lock owner.
  auto engine = attached_.find(kEngineModuleHandle);
  const bool in_transaction = engine != attached_.end() && engine->second->InTransaction();
  const void* lock_owner = engine != attached_.end() ? engine->second->LockOwner() : nullptr;
  // Only names and their order are compared, as the summary does not hold the database numbers. A
  // different count also makes std::equal false.
  if (in_transaction == summary_.in_transaction && lock_owner == summary_.lock_owner &&
      std::equal(open.begin(), open.end(), summary_.databases.begin(), summary_.databases.end(),
                 [](const auto& entry, const std::string& name) { return entry.second == name; }))
    return;
  summary_.databases.clear();
  for (const auto& [number, name] : open) summary_.databases.push_back(name);
  summary_.in_transaction = in_transaction;
  summary_.lock_owner = lock_owner;
  context_.registry->Update(this, summary_);
}

ClientSession::~ClientSession() { EndLogin(); }

// Ends the login, if there is one, and may be called again without effect: logout, a new login and
// the destructor all come here. The session leaves the registry before its id is released, so the
// registry does not list it under an id that another session may have got.
void ClientSession::EndLogin() {
  if (remote_session_ != 0) context_.log->Note("session ended", {remote_session_, user_});
  if (context_.registry && remote_session_ != 0) context_.registry->Remove(this);
  summary_.id = 0;
  attached_.clear();  // each module session rolls back and unlocks what it holds
  // Undoes the count and the id taken in Login; the check keeps a connection that never logged in
  // from lowering the count.
  if (remote_session_ != 0) {
    context_.ids->Release(remote_session_);
    --context_.sessions;
  }
  remote_session_ = 0;
  user_.clear();
}

// Copies the encoded reply into `out` and frees the library's buffer. On failure `out` is left
// alone, so Answer can try again with an empty reply.
bool ClientSession::Encode(RpcParmList* reply, std::int16_t result, std::int16_t status,
                           std::vector<std::uint8_t>* out) {
  void* bytes = nullptr;
  std::uint16_t length = 0;
  if (rpc_srvEncodeReply(reply, result, status, context_.settings.system_type, 0, &bytes, &length) !=
      RPC_S_OKAY)
    return false;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  out->assign(p, p + length);
  rm_freeMemory(bytes, 0);
  return true;
}

void ClientSession::Answer(const std::vector<std::uint8_t>& message, std::vector<std::uint8_t>* out) {
  RpcParmList* raw = nullptr;
  std::uint16_t module = 0, function = 0;
  std::int16_t decoded =
      rpc_srvDecodeRequest(message.data(), static_cast<std::uint16_t>(message.size()),
                           context_.settings.system_type, 0, &raw, &module, &function);
  // Owned from here on, even if decoding failed; a null list is not passed to the deleter.
  ListPtr request(raw);
  // Cleared when a request starts and not when it ends, so what an administrative handler stored
  // there lasts until its reply is encoded.
  reply_data_.clear();
  ++context_.requests;
  RpcParmList* fresh = nullptr;
  rpc_srvNewReply(kReplyResults, &fresh);
  ListPtr reply(fresh);
  // A message that cannot be decoded carries the error as both result and status; after a call the
  // result is 0 and only the status speaks.
  if (decoded != RPC_S_OKAY) {
    if (reply) Encode(reply.get(), decoded, decoded, out);
    return;
  }
  std::int16_t status = Call(module, function, request.get(), reply.get());
  Publish();
  if (reply && Encode(reply.get(), 0, status, out)) return;
  // The module's results could not be encoded: say so with an empty reply.
  RpcParmList* bare = nullptr;
  // An error keeps its status here, but a success turns into kBadArguments, since its results are
  // lost: -1003 stays -1003, 0 does not stay 0.
  rpc_srvNewReply(0, &bare);
  ListPtr fallback(bare);
  if (fallback) Encode(fallback.get(), 0, status < 0 ? status : kBadArguments, out);
}

std::int16_t ClientSession::Call(std::uint16_t module, std::uint16_t function, RpcParmList* request,
                                 RpcParmList* reply) {
  if (module == 0) return SessionFunction(function, request, reply);
  // Attachments are made only after a login and dropped by EndLogin, so a call without a login
  // finds nothing here and gets kUnknownModule.
  auto it = attached_.find(static_cast<std::int16_t>(module));
  if (it == attached_.end()) return kUnknownModule;
  std::int16_t status = it->second->Call(function, request, reply);
  // Only the engine's calls tell the disk watch something. Errors other than kStorageFailed say
  // nothing about the disk and are passed over.
  if (context_.disk && module == kEngineModuleHandle) {
    if (status == eqdm::kStorageFailed)
      context_.disk->WriteFailed(status, {remote_session_, user_});
    else if (status >= 0)
      context_.disk->Succeeded();
  }
  return status;
}

std::int16_t ClientSession::SessionFunction(std::uint16_t function, RpcParmList* request,
                                            RpcParmList* reply) {
  switch (function) {
    // These two come before the login check because they bring their own user and password.
    case kFnLogin:
      return Login(request, reply);
    case kFnShutdown:
      return Shutdown(request);
    default:
      break;
  }
  if (remote_session_ == 0) return kLoginDenied;  // nothing else before a login
  switch (function) {
    case kFnLogout: {
      std::int16_t id = 0;
      if (!NextShort(request, &id)) return kBadArguments;
      // The client has to name its own session; another id is refused and ends nothing.
      if (id != remote_session_) return kLoginDenied;
      EndLogin();
      return 0;
    }
    case kFnLoadModule:
    case kFnAttachModule:
    case kFnModuleHandle:
      return ModuleByName(function, request, reply);
    case kFnUnloadModule:
    case kFnDetachModule:
      return ModuleByHandle(function, request);
    case kFnRegisterModule:
      return RegisterModule(request);
    default:
      break;
  }
  const AdminFunction* admin = FindAdminFunction(function);
  // Without a store the administrative functions count as unknown.
  if (!admin || !context_.store) return kUnknownFunction;
  // Asked of the catalogue at each call, so a user who loses or gains the administrator flag feels
  // it at the next request, without a new login.
  AdminCaller caller{user_, context_.catalog->IsAdministrator(user_), remote_session_};
  const LogWho who{remote_session_, user_};
  // What an administrator's function does is logged; the listings and the
  // check, which change nothing, only when refused.
  const bool logged = admin->who == Who::kAdministrator && function != kFnSessions &&
                      function != kFnDatabaseSizes && function != kFnCheck;
  // Built before the rights are checked, because the refusal below names the call as well.
  const std::string what = admin->who == Who::kAdministrator ? DescribeAdminCall(function, request) : "";
  if (admin->who == Who::kAdministrator && !caller.administrator) {
    context_.log->Warning(what + " refused: it needs an administrator (" + std::to_string(kNotAdministrator) + ")",
                          who);
    return kNotAdministrator;
  }
  AdminRequest r(context_, caller, request, reply, &reply_data_);
  std::int16_t status = admin->handler(r);
  if (logged && status == 0) context_.log->Info(what, who);
  // Any status but 0 is logged as a failure, a positive one too.
  if (logged && status != 0) context_.log->Warning(what + " failed (" + std::to_string(status) + ")", who);
  return status;
}

// Runs all checks before it touches the present login, so refused credentials leave an earlier
// login on this connection working. The order decides what the client is told: another server,
// then user and password, then paused or disabled logins, then a full server.
std::int16_t ClientSession::Login(RpcParmList* request, RpcParmList* reply) {
  std::string server, user, password;
  std::int16_t flag = 0;
  if (!NextText(request, &server) || !NextText(request, &user) || !NextText(request, &password) ||
      !NextShort(request, &flag))
    return kBadArguments;
  std::int16_t status = NamesThis(server) ? context_.catalog->CheckLogin(user, password) : kOtherServer;
  if (status == 0 && context_.paused) status = kLoginDenied;
  // Administrators still get in while logins are disabled, but not while the server is paused,
  // which the check above applies to everyone.
  if (status == 0 && context_.store && admin::LoginsDisabled(*context_.store) &&
      !context_.catalog->IsAdministrator(user))
    status = kLoginDenied;
  if (status != 0) {
    context_.log->Warning("login of user " + Shown(user) + (status == kOtherServer ? " to " + Shown(server) : "") +
                              " refused (" + std::to_string(status) + ")",
                          {0, user});
    return status;
  }
  // Comes after the password check, so the callback learns of an administrator only when the login
  // has proved it.
  if (admit_ && !admit_(context_.catalog->IsAdministrator(user))) {
    context_.log->Warning("login of user " + Shown(user) + " refused: the server serves as many sessions as it can");
    return kServerBusy;
  }
  EndLogin();  // a second login on one connection starts afresh
  // EndLogin has released the old id by now, so it is available again. When no id is left the
  // connection stays without a login, the former one having ended.
  std::int16_t id = context_.ids->Acquire();
  if (id == 0) {
    context_.log->Warning("login refused: no session id left (" + std::to_string(kServerBusy) + ")", {0, user});
    return kServerBusy;
  }
  // From here EndLogin has something to undo; the registry entry and the session count below must
  // be made together with it.
  remote_session_ = id;
  user_ = user;
  summary_.id = id;
  summary_.user = user;
  summary_.started = context_.clock ? context_.clock->UnixSeconds() : 0;
  if (context_.registry) context_.registry->Update(this, summary_);
  ++context_.sessions;
  ++context_.logins;
  context_.log->Note("login" + (summary_.client_pid ? " from " + summary_.client_process + " (pid " +
                                                        std::to_string(summary_.client_pid) + ")" : std::string()),
                     {id, user});
  rpc_putParm(reply, RPC_T_SHORT, &id, 0);
  return 0;
}

// Needs no session, only an administrator's password. It records the request and raises
// shutdown_requested_; the client still gets its answer.
std::int16_t ClientSession::Shutdown(RpcParmList* request) {
  std::string server, user, password;
  if (!NextText(request, &server) || !NextText(request, &user) || !NextText(request, &password))
    return kBadArguments;
  std::int16_t status = NamesThis(server) ? context_.catalog->CheckLogin(user, password) : kOtherServer;
  // Only an administrator stops the server; while logins are disabled
  // nobody else even gets that far.
  if (status == 0 && !context_.catalog->IsAdministrator(user))
    status = context_.store && admin::LoginsDisabled(*context_.store) ? kLoginDenied : kNotAdministrator;
  if (status != 0) {
    context_.log->Warning("shutdown of " + Shown(server) + " by user " + Shown(user) + " refused (" +
                              std::to_string(status) + ")",
                          {0, user});
    return status;
  }
  context_.log->Info("shutdown requested by user " + Shown(user), {remote_session_, user});
  if (context_.store) context_.store->SetState("ShutdownRequested", user);
  shutdown_requested_ = true;
  return 0;
}

// Without a platform only the part before "@" is compared, ignoring case: "main@host" names the
// server "main". A name without "@" is compared whole.
bool ClientSession::NamesThis(const std::string& server) const {
  if (context_.platform) return NamesThisServer(*context_.platform, context_.settings, server);
  return plat::EqualsIgnoreCase(server.substr(0, server.find('@')), context_.settings.server_name);
}

// Takes the next value from the request, so a caller must have read the parameters before it
// first. A missing id counts as a foreign one.
bool ClientSession::OwnSession(RpcParmList* request) {
  std::int16_t id = 0;
  return NextShort(request, &id) && id == remote_session_;
}

// Serves load, attach and handle lookup, which share their arguments and their reply, the handle.
// Load stops at having the module loaded, attach also makes a module session, and lookup demands
// that one exists.
std::int16_t ClientSession::ModuleByName(std::uint16_t function, RpcParmList* request,
                                         RpcParmList* reply) {
  std::string name;
  if (!NextText(request, &name)) return kBadArguments;
  if (!OwnSession(request)) return kLoginDenied;
  std::int16_t handle = context_.modules->Load(name, client_fd_);
  if (handle < 0) return handle;
  bool attached = attached_.count(handle) != 0;
  if (function == kFnModuleHandle && !attached) return kUnknownModule;
  // A second attach returns the same handle and keeps the existing module session with its open
  // databases and transaction.
  if (function == kFnAttachModule && !attached) {
    Module* module = context_.modules->Find(handle);
    if (!module) return kUnknownModule;
    SessionInfo info;
    info.remote_session = remote_session_;
    info.user = user_;
    info.sys_type = context_.settings.system_type;
    // The module session gets a pointer to this object; attached_ owns the module session, so
    // EndLogin in the destructor drops it first.
    info.view = this;
    info.client_fd = client_fd_;
    std::unique_ptr<ModuleSession> session = module->Attach(info);
    if (!session) return kModuleNotLoadable;
    attached_[handle] = std::move(session);
  }
  rpc_putParm(reply, RPC_T_SHORT, &handle, 0);
  return 0;
}

std::int16_t ClientSession::ModuleByHandle(std::uint16_t function, RpcParmList* request) {
  std::int16_t handle = 0;
  if (!NextShort(request, &handle)) return kBadArguments;
  if (!OwnSession(request)) return kLoginDenied;
  // Detaching needs an attachment of this session, while unloading succeeds without one as long as
  // the server has the module loaded.
  if (function == kFnDetachModule) return attached_.erase(handle) ? 0 : kUnknownModule;
  // Unloading leaves the server's module loaded for the other sessions;
  // this session's attachment ends with it.
  if (!context_.modules->Find(handle)) return kUnknownModule;
  attached_.erase(handle);
  return 0;
}

OpenDatabases ClientSession::Databases() const {
  auto it = attached_.find(kEngineModuleHandle);
  return it == attached_.end() ? OpenDatabases{} : it->second->Databases();
}

// The checks of an open in module 1, in its order: a database the schemas
// describe, then the user's rights on it.
int16_t ClientSession::CheckOpen(const std::string& name) const {
  if (context_.engine_admin) {
    std::vector<std::string> known = context_.engine_admin->Databases();
    if (std::none_of(known.begin(), known.end(),
                     [&](const std::string& k) { return plat::EqualsIgnoreCase(k, name); }))
      return eqdm::kNoDatabase;
  }
  // Without an access policy every database that passed the check above may be opened.
  return context_.access ? context_.access->CheckOpen(user_, name) : 0;
}

std::int16_t ClientSession::RegisterModule(RpcParmList* request) {
  const std::uint8_t* record = nullptr;
  std::uint16_t size = 0;
  // A longer record is accepted and its tail ignored; a shorter one would make the reads below run
  // past its end.
  if (!NextRecord(request, &record, &size) || size < kModuleRecordSize) return kBadArguments;
  if (!OwnSession(request)) return kLoginDenied;
  // A registration persists and makes the server run the library's code:
  // a change to the server like modifying or deleting one.
  if (!context_.catalog->IsAdministrator(user_)) return kNotAdministrator;
  std::string name = FixedText(record, kModuleNameSize);
  // The library name starts at byte 12 and ends at byte 21 at the latest.
  std::string library = FixedText(record + kModuleNameSize, kLibraryNameSize);
  if (name.empty() || !IsLibraryName(library)) return kBadArguments;
  // Only a lookup: loading here would run the library in a module host
  // that no client connection watches.
  if (context_.modules->Loaded(name) == kEngineModuleHandle) return kModuleRegistered;
  // Names taken by other registered modules are caught by the catalogue's primary key, with the
  // same status.
  return context_.catalog->RegisterModule(name, library);
}

}  // namespace quorbis
