// Client sessions: the runtime's start and release, login, logout,
// shutdown, ping, calls on a session, extension modules and callbacks.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "basekit.h"
#include "callhub.h"
#include "parm_types.h"
#include "pipelink.h"
#include "plat/clock.h"

namespace callhub {
namespace {

// Manages client sessions from connecting to logout and routes calls over them. Each session has a
// record in a growing table, and its index is the handle callers use; the record ties together the
// transport session, the server's own session id and the attached modules. StartRuntime and
// ReleaseRuntime count users, so the first one sets up the RPC and transport layers and the last
// one takes them down. Most calls pass through SessionCall, which finds the record, attaches the
// engine module when first needed, stores the result and runs the error callback.
constexpr uint16_t kDefaultMaxSessions = 20;
constexpr uint16_t kSessionGrowth = 10;
constexpr uint16_t kLoginRetries = 5;
constexpr uint16_t kModuleSession = 0;
constexpr uint16_t kModuleEngine = 1;
constexpr const char* kEngineModule = "_eqdm";
constexpr int16_t kUnattached = -1;

// Module 0 functions.
enum : uint16_t {
  kFnLogin = 0,
  kFnLogout = 1,
  kFnLoadModule = 2,
  kFnUnloadModule = 3,
  kFnAttachModule = 4,
  kFnDetachModule = 5,
  kFnModuleHandle = 6,
  kFnShutdown = 72,
};
constexpr uint16_t kFnDict = 31;  // module 1
// s_shutdown reports this result of the shutdown call as success.
constexpr int16_t kShutdownAccepted = 8;
constexpr int16_t kPingMaxExchanges = 32767;
constexpr uint16_t kPingDefaultSize = 4096;
constexpr uint16_t kPingMaxRandomSize = 65000;
constexpr std::size_t kDictNameSize = 48;

// One connection, addressed by its index in the table. The table may move when it grows, so keep
// the index rather than a pointer across calls.
struct ClientSession {
  bool in_use;
  int16_t transport;  // -1 when free
  int16_t remote;     // 0 when free
  int16_t last_status;
  RpcErrorCallback callback;
  uint32_t callback_data;
  int16_t modules[3];
};

// State shared by the whole process. The table has its own count because it grows separately from
// the number of users.
struct Runtime {
  uint16_t users = 0;
  ClientSession* sessions = nullptr;  // record 0 is never used
  uint16_t session_count = 0;
};

Runtime g_rt;

// A free record has transport and modules at -1, since 0 is a usable value for both; the other
// fields are zero.
void ResetRecord(ClientSession& r) {
  std::memset(&r, 0, sizeof r);
  r.transport = -1;
  r.modules[0] = r.modules[1] = r.modules[2] = kUnattached;
}

// Accepts a local handle or a remote session id, with the local handle tried first: 3 finds record
// 3 if it is in use, even when another record has remote id 3. Zero finds nothing, because it
// marks a record that has no remote id yet.
ClientSession* Find(int16_t handle, int16_t* index = nullptr) {
  if (!g_rt.sessions) return nullptr;
  if (handle > 0 && handle < g_rt.session_count && g_rt.sessions[handle].in_use) {
    if (index) *index = handle;
    return &g_rt.sessions[handle];
  }
  // Otherwise the value may be a remote session id; a free record is never
  // handed out.
  if (handle == 0) return nullptr;
  for (uint16_t i = 1; i < g_rt.session_count; ++i) {
    if (g_rt.sessions[i].in_use && g_rt.sessions[i].remote == handle) {
      if (index) *index = static_cast<int16_t>(i);
      return &g_rt.sessions[i];
    }
  }
  return nullptr;
}

// A free record (the table grows by ten), or 0 when out of memory.
int16_t TakeRecord() {
  // The record found is not marked as used; Connect does that, so nothing may take another record
  // in between.
  for (uint16_t i = 1; i < g_rt.session_count; ++i)
    if (!g_rt.sessions[i].in_use) return static_cast<int16_t>(i);
  // The first growth makes 11 records, because index 0 is not used, and the next makes 21. Handles
  // are signed 16-bit values, hence the limit of 32767 below.
  uint32_t grown = g_rt.session_count ? g_rt.session_count + kSessionGrowth : kSessionGrowth + 1;
  if (grown > 0x7FFF) return 0;
  void* block = rm_extendMemory(g_rt.sessions, grown * sizeof(ClientSession), 0);
  if (!block) return 0;
  g_rt.sessions = static_cast<ClientSession*>(block);
  // The first new record has the old count as its index, or 1 when the table was empty.
  uint16_t first = g_rt.session_count ? g_rt.session_count : 1;
  for (uint32_t i = g_rt.session_count; i < grown; ++i) ResetRecord(g_rt.sessions[i]);
  g_rt.session_count = static_cast<uint16_t>(grown);
  return static_cast<int16_t>(first);
}

// A session id or module handle from a reply: 16 bits. A value of any
// other type would be copied past the variable, so it is refused.
int16_t TakeShort(RpcParmList* reply, int16_t* value) {
  uint16_t code = 0;
  uint8_t array = 0;
  int16_t rc = rpc_peekNextParm(reply, nullptr, &code, &array, nullptr, nullptr);
  if (rc != RPC_S_OKAY) return rc;
  // On a refusal the value has not been taken and the caller still owns the reply.
  if (array || (code != RPC_T_SHORT && code != RPC_T_USHORT)) return RPC_S_TYPEMISMATCH;
  return rpc_getParm(reply, value, nullptr);
}

// Counts one more user, and sets up the RPC configuration and the transport when there was none.
// Each success needs one matching ReleaseRuntime, which for a login happens at logout.
int16_t StartRuntime() {
  if (g_rt.users > 0) {
    ++g_rt.users;
    return RPC_S_OKAY;
  }
  uint16_t max = kDefaultMaxSessions;
  if (const char* text = rm_getenv("QDS_MAX_SESSIONS")) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // The setting counts only if the whole text is a number from 1 to 254; "30x" or "0" leaves the
    // default of 20.
    if (errno == 0 && end != text && *end == '\0' && v >= 1 && v <= 254) max = static_cast<uint16_t>(v);
  }
  int16_t rc = rpc_init(0, 0, 200, max);
  if (rc != RPC_S_OKAY) return rc;
  uint16_t n = n_init("", max, NCP_MODE_CLIENT, "", 0, 0);
  if (n != NCP_RC_SUCCESS && n != NCP_RC_INVALID_OPERATION) {
    // Undoes rpc_init, so that a later attempt starts afresh.
    rpc_term();
    return RPC_S_NCPINIT;
  }
  g_rt.users = 1;
  return RPC_S_OKAY;
}

// Gives back one use and takes everything down when no user and no record in use remains. A
// session's record must therefore be freed before this is called, or the runtime stays up.
void ReleaseRuntime() {
  if (g_rt.users > 0) --g_rt.users;
  for (uint16_t i = 1; i < g_rt.session_count; ++i)
    if (g_rt.sessions[i].in_use) return;
  if (g_rt.users > 0) return;
  rpc_term();
  n_term();
  rm_freeMemory(g_rt.sessions, 0);
  g_rt = Runtime{};
}

// "name@host" split into the pipe name and the machine.
struct ServerName {
  std::string name;
  std::string host;
  bool has_host = false;
};
// Cuts at the first @: "db@box" gives name db and host box. "db@" gives an empty host that still
// counts as given, while "db" has none.
ServerName Split(const char* server) {
  ServerName s;
  std::string text(server);
  std::size_t at = text.find('@');
  s.name = text.substr(0, at);
  if (at != std::string::npos) {
    s.host = text.substr(at + 1);
    s.has_host = true;
  }
  return s;
}

void FreeRecord(int16_t index) {
  if (index > 0 && index < g_rt.session_count) ResetRecord(g_rt.sessions[index]);
}

// Connects at transport level and takes a record for the connection.
int16_t Connect(const char* server, int16_t* index) {
  ServerName s = Split(server);
  uint16_t ts = 0;
  uint16_t rc = n_login(s.name.c_str(), s.has_host ? s.host.c_str() : nullptr, &ts, kLoginRetries, 0);
  if (rc != NCP_RC_SUCCESS) return rpc_mapNCPRetCode(rc);
  int16_t i = TakeRecord();
  if (i == 0) {
    // Without a record nothing would refer to the connection later, so it is closed at once.
    n_logout(ts);
    return RPC_S_NOMEMORY;
  }
  ClientSession& r = g_rt.sessions[i];
  ResetRecord(r);
  r.in_use = true;
  r.transport = static_cast<int16_t>(ts);
  *index = i;
  return RPC_S_OKAY;
}

void Disconnect(int16_t index) {
  ClientSession& r = g_rt.sessions[index];
  // The transport number is read first, because freeing the record resets it to -1.
  uint16_t ts = static_cast<uint16_t>(r.transport);
  FreeRecord(index);
  n_logout(ts);
  rpc_sessionTerm(ts);
}

// Only statuses from -999 to -1 reach the callback. A status of -8 from engine function 23 is held
// back, but the same status from another function is reported.
bool CallbackWanted(uint16_t module, uint16_t function, int16_t status) {
  if (status < -999 || status > -1) return false;
  // Expected answers of the set-navigation calls are no database errors.
  if (module == kModuleEngine) {
    if (function == 23 && status == -8) return false;
    if (function == 19 && status == -9) return false;
  }
  return true;
}

// Makes one call on a session. With free_request set, the request is freed on every path, failures
// included. The caller gets a reply to free only when the result is RPC_S_OKAY. The result says
// whether the call went through, while the server's own answer goes to status.
int16_t SessionCall(uint16_t module, uint16_t function, int16_t session, uint8_t call_class,
                    RpcParmList* request, RpcParmList** reply, int16_t* status, bool free_request) {
  if (reply) *reply = nullptr;
  int16_t index = 0;
  ClientSession* r = RuntimeStarted() ? Find(session, &index) : nullptr;
  if (!r) {
    if (free_request) rpc_freeParmList(request);
    return RPC_S_NOSESSION;
  }
  uint16_t ts = static_cast<uint16_t>(r->transport);
  if (module == kModuleSession) r->modules[0] = 0;
  // The engine module is attached on the first call that needs it, and its handle is kept so that
  // later calls skip this exchange and logout can detach it.
  if (module == kModuleEngine && r->modules[1] == kUnattached) {
    RpcParmList* attach = nullptr;
    int16_t rc = newParmList(2, &attach);
    if (rc == RPC_S_OKAY) rc = rpc_PutParms(attach, "RemProcCall", "%s %hu", kEngineModule, r->remote);
    RpcParmList* answer = nullptr;
    int16_t st = 0;
    if (rc == RPC_S_OKAY) rc = rpc_callFcn(kModuleSession, kFnAttachModule, ts, NCP_CLASS_NORMAL, attach, &answer, &st);
    rpc_freeParmList(attach);
    // A refusal by the server ends the whole call and is returned as its result, since the real
    // request cannot go out without the module.
    if (rc == RPC_S_OKAY && st != 0) rc = st;
    int16_t handle = 0;
    if (rc == RPC_S_OKAY && TakeShort(answer, &handle) != RPC_S_OKAY) rc = RPC_S_INVALID;
    rpc_freeParmList(answer);
    // The record is looked up again by index, because a pointer from before the exchange would
    // dangle if the table had grown meanwhile.
    r = &g_rt.sessions[index];
    if (rc != RPC_S_OKAY) {
      r->last_status = rc;
      if (free_request) rpc_freeParmList(request);
      return rc;
    }
    r->modules[1] = handle;
  }
  int16_t st = 0;
  int16_t result = rpc_callFcn(module, function, ts, call_class, request, reply, &st);
  r = &g_rt.sessions[index];
  // This is the outcome of the call itself, not the server's status, and ModRetCode returns it
  // later.
  r->last_status = result;
  if (free_request) rpc_freeParmList(request);
  if (status) *status = st;
  if (result == RPC_S_OKAY && r->callback && CallbackWanted(module, function, st))
    r->callback(st, index, r->callback_data);
  if (result != RPC_S_OKAY && reply && *reply) {
    rpc_freeParmList(*reply);
    *reply = nullptr;
  }
  return result;
}

// A module-0 call that sends a name or a handle and may return a handle.
int16_t ModuleCall(uint16_t function, const char* name, int16_t handle_in, int16_t* handle_out,
                   int16_t session) {
  RpcParmList* list = nullptr;
  int16_t rc = newParmList(2, &list);
  if (rc != RPC_S_OKAY) return rc;
  // The request is a name or a handle, followed by the session id as the server knows it.
  if (name)
    rc = rpc_PutParms(list, "rpc_em", "%s %hu", name, rpc_remoteSess(session));
  else
    rc = rpc_PutParms(list, "rpc_em", "%hd %hu", handle_in, rpc_remoteSess(session));
  if (rc != RPC_S_OKAY) return ParmListErr(list, "rpc_em");
  RpcParmList* reply = nullptr;
  int16_t status = 0;
  // SessionCall frees the list whatever happens, so it must not be freed again below.
  rc = SessionCall(kModuleSession, function, session, NCP_CLASS_NORMAL, list, handle_out ? &reply : nullptr,
                   &status, true);
  if (rc != RPC_S_OKAY) return rc;
  // With a nonzero status the output handle stays unchanged and the status goes back to the
  // caller.
  if (handle_out && status == 0) {
    int16_t h = 0;
    int16_t got = TakeShort(reply, &h);
    rpc_freeParmList(reply);
    if (got != RPC_S_OKAY) return ModRPCError("rpc_em", 1, got);
    *handle_out = h;
    return status;
  }
  rpc_freeParmList(reply);
  return status;
}

}  // namespace
}  // namespace callhub

using namespace callhub;

extern "C" {

// Takes over the request and frees it, even when the session is unknown, so callers build a new
// list for each call.
int16_t RemProcCall(uint16_t module, uint16_t function, int16_t session, uint8_t call_class,
                    RpcParmList* request, RpcParmList** reply, int16_t* status) {
  return SessionCall(module, function, session, call_class, request, reply, status, true);
}

// The module handle serves as the module number. Unlike with RemProcCall, the request stays the
// caller's and must be freed there.
int16_t rpc_emCall(int16_t handle, uint16_t function, RpcParmList* request, RpcParmList** reply,
                   int16_t* status, int16_t session) {
  return SessionCall(static_cast<uint16_t>(handle), function, session, NCP_CLASS_NORMAL, request, reply,
                     status, false);
}

int16_t rpc_emPriorityCall(int16_t handle, uint16_t function, RpcParmList* request, RpcParmList** reply,
                           int16_t* status, int16_t session) {
  return SessionCall(static_cast<uint16_t>(handle), function, session, NCP_CLASS_PRIORITY, request,
                     reply, status, false);
}

// Connects, sends the login request and stores the server's session id in a new record. The
// request is freed on every path. The runtime must already be started, and this function does not
// count a user itself; s_login does both.
int16_t RemLoginCall(const char* server, RpcParmList* request, RpcParmList** reply, int16_t* session,
                     int16_t* status) {
  if (reply) *reply = nullptr;
  if (!RuntimeStarted() || !g_rt.users) {
    rpc_freeParmList(request);
    return RPC_S_NOSESSION;
  }
  if (!server || !*server || !session) {
    rpc_freeParmList(request);
    return RPC_S_NULLARG;
  }
  int16_t index = 0;
  int16_t rc = Connect(server, &index);
  if (rc != RPC_S_OKAY) {
    rpc_freeParmList(request);
    return rc;
  }
  uint16_t ts = static_cast<uint16_t>(g_rt.sessions[index].transport);
  RpcParmList* answer = nullptr;
  int16_t st = 0;
  rc = rpc_callFcn(kModuleSession, kFnLogin, ts, NCP_CLASS_NORMAL, request, &answer, &st);
  rpc_freeParmList(request);
  if (status) *status = st;
  int16_t remote = 0;
  if (rc == RPC_S_OKAY && st == 0) {
    // The session id is the handle of the server's side; 0 would read as free.
    if (TakeShort(answer, &remote) != RPC_S_OKAY || remote == 0) rc = RPC_S_INVALID;
  }
  if (rc == RPC_S_OKAY && st == 0) {
    ClientSession& r = g_rt.sessions[index];
    r.remote = remote;
    // The remote id is linked to the transport session last; if that fails, the code below
    // disconnects and frees the record again.
    rc = rpc_sessionInit(ts, remote);
    if (rc == RPC_S_OKAY) {
      *session = index;
      if (reply)
        *reply = answer;
      else
        rpc_freeParmList(answer);
      return RPC_S_OKAY;
    }
  }
  rpc_freeParmList(answer);
  Disconnect(index);
  // When the exchange went through but the server refused, its status becomes the return value, so
  // a refusal is not taken for a login.
  return rc != RPC_S_OKAY ? rc : st;
}

// Ends a session and releases the local side whatever the server answers. The return value is the
// transport's code from n_logout, not an RPC result, except for RPC_S_NOSESSION; s_logout
// translates it.
int16_t RemLogoutCall(int16_t session, RpcParmList* request, RpcParmList** reply, int16_t* status) {
  if (reply) *reply = nullptr;
  int16_t index = 0;
  ClientSession* r = RuntimeStarted() ? Find(session, &index) : nullptr;
  if (!r) {
    rpc_freeParmList(request);
    return RPC_S_NOSESSION;
  }
  uint16_t ts = static_cast<uint16_t>(r->transport);
  // The engine module is detached while the session still exists on the server. A failure here is
  // ignored, so it cannot hold up the logout.
  if (r->modules[1] != kUnattached) {
    RpcParmList* detach = nullptr;
    if (newParmList(2, &detach) == RPC_S_OKAY &&
        rpc_PutParms(detach, "RemLogoutCall", "%hd %hu", r->modules[1], r->remote) == RPC_S_OKAY) {
      int16_t st = 0;
      rpc_callFcn(kModuleSession, kFnDetachModule, ts, NCP_CLASS_NORMAL, detach, nullptr, &st);
    }
    rpc_freeParmList(detach);
    g_rt.sessions[index].modules[1] = kUnattached;
  }
  int16_t st = 0;
  rpc_callFcn(kModuleSession, kFnLogout, ts, NCP_CLASS_NORMAL, request, reply, &st);
  rpc_freeParmList(request);
  if (status) *status = st;
  // The cache is dropped while the index still belongs to this session; once the record is free,
  // another login may get the same index.
  freeCache(index);
  FreeRecord(index);
  uint16_t nrc = n_logout(ts);
  rpc_sessionTerm(ts);
  // The record is gone either way, so the runtime's count drops with it.
  ReleaseRuntime();
  return static_cast<int16_t>(nrc);
}

// Starts or joins the runtime, then logs in. After a success the use of the runtime is kept, and
// RemLogoutCall gives it back.
int16_t s_login(const char* server, const char* user, const char* password, int16_t* session) {
  if (!server || !user || !password || !session || !*server) return RPC_S_NULLARG;
  int16_t rc = StartRuntime();
  if (rc != RPC_S_OKAY) return rc;
  RpcParmList* list = nullptr;
  rc = newParmList(4, &list);
  if (rc == RPC_S_OKAY) rc = rpc_PutParms(list, "s_login", "%s %s %s %hd", server, user, password, 1);
  if (rc != RPC_S_OKAY) {
    // ParmListErr frees the list and also copes with the null left by a failed newParmList.
    rc = ParmListErr(list, "s_login");
    ReleaseRuntime();
    return rc;
  }
  RpcParmList* reply = nullptr;
  int16_t status = 0;
  rc = RemLoginCall(server, list, &reply, session, &status);
  rpc_freeParmList(reply);
  if (rc != RPC_S_OKAY) {
    ReleaseRuntime();  // a failed login leaves nothing behind
    return rc;
  }
  return status;
}

int16_t s_logout(int16_t session) {
  RpcParmList* list = nullptr;
  if (newParmList(1, &list) != RPC_S_OKAY) return RPC_S_NOMEMORY;
  // An unknown session gives id 0 here, and RemLogoutCall then rejects it and frees the list.
  if (rpc_PutParms(list, "s_logout", "%hd", rpc_remoteSess(session)) != RPC_S_OKAY)
    return ParmListErr(list, "s_logout");
  RpcParmList* reply = nullptr;
  int16_t status = 0;
  int16_t rc = RemLogoutCall(session, list, &reply, &status);
  rpc_freeParmList(reply);
  if (rc == RPC_S_NOSESSION) return rc;
  // A connection that is already gone counts as a successful logout. For transport codes other
  // than these two, the server's status is returned.
  if (rc == NCP_RC_SESSION_DISCONNECTED) return RPC_S_OKAY;
  if (rc == NCP_RC_INVALID_SESSION_ID) return RPC_S_DISCONNECTED;
  return status;
}

// Sends the shutdown request over a bare connection, without logging in. The record it takes has
// no remote id and lasts only for this one call.
int16_t s_shutdown(const char* server, const char* user, const char* password) {
  if (!server || !user || !password || !*server) return RPC_S_NULLARG;
  int16_t rc = StartRuntime();
  if (rc != RPC_S_OKAY) return rc;
  RpcParmList* list = nullptr;
  rc = newParmList(3, &list);
  if (rc == RPC_S_OKAY) rc = rpc_PutParms(list, "s_shutdown", "%s %s %s", server, user, password);
  if (rc != RPC_S_OKAY) {
    rc = ParmListErr(list, "s_shutdown");
    ReleaseRuntime();
    return rc;
  }
  int16_t index = 0;
  rc = Connect(server, &index);
  if (rc != RPC_S_OKAY) {
    rpc_freeParmList(list);
    ReleaseRuntime();
    return rc;
  }
  int16_t status = 0;
  uint16_t ts = static_cast<uint16_t>(g_rt.sessions[index].transport);
  // Called directly rather than through SessionCall, so no callback runs; rpc_callFcn leaves the
  // request to its caller, who frees it below.
  rc = rpc_callFcn(kModuleSession, kFnShutdown, ts, NCP_CLASS_PRIORITY, list, nullptr, &status);
  rpc_freeParmList(list);
  Disconnect(index);
  ReleaseRuntime();
  if (rc == RPC_S_OKAY) return status;
  if (rc == kShutdownAccepted) return RPC_S_OKAY;
  return rc;
}

// Sends messages to a server and checks that each comes back unchanged. Returns 0 if the last
// exchange succeeded and 2 otherwise. The callback is told about each exchange and stops the run
// by returning 0. No session record is taken, so the user count alone keeps the runtime up
// meanwhile.
int16_t s_ping(const char* server, const char* node, int16_t count, uint16_t size, RpcPingCallback callback,
               uint32_t data) {
  if (!server || !*server) return 2;
  if (StartRuntime() != RPC_S_OKAY) return 2;
  ServerName s = Split(server);
  // A host inside the server name wins over the node argument.
  const char* machine = s.has_host ? s.host.c_str() : node;
  uint16_t ts = 0;
  uint16_t rc = n_login(s.name.c_str(), machine, &ts, kLoginRetries, 0);
  if (rc != NCP_RC_SUCCESS) {
    if (callback) callback(rc, 0, 0, 0, data);
    ReleaseRuntime();
    return 2;
  }
  std::minstd_rand random(static_cast<unsigned>(plat::Clock::Default().MonotonicMs() ^
                                                static_cast<uint64_t>(plat::Clock::Default().Now())));
  // A negative count means 32767 exchanges. A count of 0 only tests the connection and reports
  // success.
  int32_t exchanges = count < 0 ? kPingMaxExchanges : count;
  std::vector<unsigned char> message;
  for (int32_t n = 1; n <= exchanges; ++n) {
    uint16_t this_size = size;
    if (this_size == 0) {
      // As many sizes as the old 15-bit generator gave: 0 to 65000.
      uint32_t r = random() & 0x7FFF;
      // For example, r = 16384 gives 32500 after truncation. Zero gives no usable message, so the
      // default size replaces it.
      this_size = static_cast<uint16_t>(static_cast<double>(r) / 32767.0 * kPingMaxRandomSize);
      if (this_size == 0) this_size = kPingDefaultSize;
    }
    message.assign(this_size, static_cast<unsigned char>(this_size & 0xFF));
    // The first four bytes, or fewer in a shorter message, are zero and the rest repeat the low
    // byte of the size: a 300-byte message has 4 zeros and then 296 bytes of 44.
    std::memset(message.data(), 0, this_size < 4 ? this_size : 4);
    void* answer = nullptr;
    uint16_t answer_length = 0;
    rc = n_trans(message.data(), this_size, &answer, &answer_length, ts, NCP_CLASS_PRIORITY, 0);
    if (rc == NCP_RC_SUCCESS) {
      // The lengths are compared first, so that the byte comparison cannot run past a shorter
      // answer.
      if (answer_length != this_size || std::memcmp(answer, message.data(), this_size) != 0)
        rc = NCP_RC_DATA_INCOMPLETE;
      n_freeBuf(answer);
    } else {
      answer_length = 0;
    }
    if (callback && callback(rc, static_cast<uint16_t>(n), this_size, answer_length, data) == 0) break;
    if (rc != NCP_RC_SUCCESS) break;
  }
  n_logout(ts);
  ReleaseRuntime();
  return rc == NCP_RC_SUCCESS ? 0 : 2;
}

// Gives the server's id for a session, or 0 if the session is unknown or not yet logged in.
int16_t rpc_remoteSess(int16_t session) {
  ClientSession* r = Find(session);
  return r ? r->remote : 0;
}

// Swaps the session in the upper 16 bits for the server's id and keeps the lower 16. With remote
// id 0x11 for session 3, 0x00030002 becomes 0x00110002. An unknown session gives 0.
uint32_t rpc_remoteDb(uint32_t db) {
  int16_t remote = rpc_remoteSess(static_cast<int16_t>(db >> 16));
  if (remote == 0) return 0;
  return (static_cast<uint32_t>(static_cast<uint16_t>(remote)) << 16) | (db & 0xFFFF);
}

int16_t rpc_emLoad(const char* name, int16_t* handle, int16_t session) {
  if (!name || !handle) return RPC_S_NULLARG;
  return ModuleCall(kFnLoadModule, name, 0, handle, session);
}

// The handle is not kept in the session record, so logout does not detach this module; the caller
// does that with rpc_emDetach.
int16_t rpc_emAttach(const char* name, int16_t* handle, int16_t session) {
  if (!name || !handle) return RPC_S_NULLARG;
  return ModuleCall(kFnAttachModule, name, 0, handle, session);
}

int16_t rpc_emGetHandle(const char* name, int16_t* handle, int16_t session) {
  if (!name || !handle) return RPC_S_NULLARG;
  return ModuleCall(kFnModuleHandle, name, 0, handle, session);
}

int16_t rpc_emUnload(int16_t handle, int16_t session) {
  return ModuleCall(kFnUnloadModule, nullptr, handle, nullptr, session);
}

int16_t rpc_emDetach(int16_t handle, int16_t session) {
  return ModuleCall(kFnDetachModule, nullptr, handle, nullptr, session);
}

// A null callback switches reporting off. The callback later receives the local index, even if it
// was set here through a remote id.
int16_t d_set_dberr(RpcErrorCallback callback, uint32_t data, int16_t session) {
  ClientSession* r = Find(session);
  if (!r) return RPC_S_NOSESSION;
  r->callback = callback;
  r->callback_data = data;
  return RPC_S_OKAY;
}

// Reports a status found on the client's side and returns it unchanged. The exceptions made in
// CallbackWanted do not apply here.
int16_t chk_callback(int16_t status, int16_t session) {
  int16_t index = 0;
  ClientSession* r = Find(session, &index);
  if (r && r->callback && status >= -999 && status <= -1) r->callback(status, index, r->callback_data);
  return status;
}

int16_t ModRetCode(int16_t session) {
  ClientSession* r = Find(session);
  return r ? r->last_status : RPC_S_NOSESSION;
}

int16_t ModRPCError(const char* /*caller*/, int16_t /*position*/, int16_t status) { return status; }

// Fetches one dictionary value and, if asked, its name. The reply holds the value first and the
// name second. There is no size argument, so dest must have room for whatever type the selection
// returns, and it is already written if the name then fails.
int16_t d_dict(int16_t sel1, int16_t sel2, void* dest, char* name, uint32_t db) {
  int16_t session = static_cast<int16_t>(db >> 16);
  if (!dest) return chk_callback(RPC_S_NULLARG, session);
  RpcParmList* list = nullptr;
  int16_t rc = newParmList(3, &list);
  if (rc != RPC_S_OKAY) return rc;
  if (rpc_PutParms(list, "d_dict", "%hd %hd %lu", sel1, sel2, rpc_remoteDb(db)) != RPC_S_OKAY)
    return ParmListErr(list, "d_dict");
  RpcParmList* reply = nullptr;
  int16_t status = 0;
  rc = RemProcCall(kModuleEngine, kFnDict, session, NCP_CLASS_PRIORITY, list, &reply, &status);
  if (rc != RPC_S_OKAY) return rc;
  if (status != 0) {
    rpc_freeParmList(reply);
    return status;
  }
  uint16_t bytes = 0, code = 0;
  // Eight bytes hold a double or a pointer, the largest things rpc_getParm writes here.
  unsigned char scalar[8];
  void* pointer = nullptr;
  RpcParm* entry = nullptr;
  // Peeking comes first, because taking the value moves the cursor on and does not report the
  // size.
  rc = rpc_peekNextParm(reply, nullptr, &code, nullptr, nullptr, &bytes);
  if (rc == RPC_S_OKAY) rc = rpc_getParm(reply, scalar, &entry);
  if (rc != RPC_S_OKAY) {
    rpc_freeParmList(reply);
    return ModRPCError("d_dict", 1, rc);
  }
  if (IsScalar(code) && !IsArray(entry->type)) {
    std::memcpy(dest, scalar, bytes);
  } else {
    std::memcpy(&pointer, scalar, sizeof pointer);
    // The data is copied before the reply is freed, since the pointer may lead into memory the
    // reply owns.
    if (pointer && bytes) std::memcpy(dest, pointer, bytes);
  }
  if (name) {
    const char* text = nullptr;
    rc = rpc_getParm(reply, &text, &entry);
    // The type is checked before the text pointer is used, as another type would leave something
    // else in that variable.
    if (rc != RPC_S_OKAY || Code(entry->type) != RPC_T_STRING) {
      rpc_freeParmList(reply);
      return ModRPCError("d_dict", 2, rc != RPC_S_OKAY ? rc : RPC_S_TYPEMISMATCH);
    }
    // The name field is 48 bytes, its terminator included.
    std::size_t n = text ? strnlen(text, kDictNameSize - 1) : 0;
    // At most 47 characters are copied, which leaves room for the terminator written next; a
    // missing text gives an empty name.
    if (n) std::memcpy(name, text, n);
    name[n] = '\0';
  }
  rpc_freeParmList(reply);
  return status;
}

int16_t rpc_getUserName(void* /*reserved*/) { return 0; }
int16_t rpc_getServerName(void) { return 0; }

}  // extern "C"
