// Stubs that work on a whole session: opening and closing databases,
// transactions, time-outs and error texts.
#include <algorithm>
#include <cstring>

#include "pipelink.h"
#include "recstub.h"
#include "stub_call.h"

using namespace recstub;

namespace {

enum : uint16_t {
  kFnClose = 0,
  kFnErrInfo = 34,
  kFnIOpen = 44,
  kFnOpen = 62,
  kFnRdLockModes = 67,
  kFnRelease = 75,
  kFnTimeout = 89,
  kFnTrAbort = 90,
  kFnTrBegin = 91,
  kFnTrEnd = 92,
  kFnTrMark = 93,
  kFnTrRollback = 94,
  kFnGetChgInfo = 96,
  kFnTrActive = 109,
  kFnCheckpoint = 111,
};
// Copy limit of d_getchgInfo, which takes no length from its caller, so the buffer passed there
// must hold at least 12 bytes.
constexpr std::size_t kChangeInfoSize = 12;
constexpr int16_t kTransportStatuses = -2000;  // this and below come from the transport
constexpr const char* kNoServerText = "Can't get error info from server";

// The client's session number is not the one the server uses, so requests carry the translated
// number while the local one still selects the connection.
uint16_t RemoteSession(int16_t session) { return static_cast<uint16_t>(rpc_remoteSess(session)); }

// A session-wide call: `format` with the values in `args`, then the remote
// session as `%hu`.
template <typename... Args>
int16_t SessionCall(uint16_t function, int16_t session, RpcParmList** reply, const char* format,
                    Args... args) {
  int16_t rc = 0;
  // The extra entry is for the remote session, which callers leave out of `args` but must include
  // in `format` as the last conversion.
  RpcParmList* list = NewRequest(sizeof...(Args) + 1, &rc);
  if (!list) return rc;
  if (rpc_PutParms(list, "session", format, args..., RemoteSession(session)) != RPC_S_OKAY)
    return ParmListErr(list, "session");
  return CallEngine(function, kClassPriority, session, list, reply);
}

// Shared by d_open and d_iopen. Once the pointers have passed the check *db is set to 0, so a call
// that fails later leaves no stale handle behind.
int16_t Open(uint16_t function, const char* name, const char* mode, int16_t session, uint32_t* db) {
  if (!name || !mode || !db) return chk_callback(RPC_S_NULLARG, session);
  *db = 0;
  RpcParmList* reply = nullptr;
  int16_t rc = SessionCall(function, session, &reply, "%s %s %hu", name, mode);
  if (rc != RPC_S_OKAY) return rc;
  int64_t number = 0;
  rc = TakeInteger(reply, 1, &number);
  // The handle holds the local session in its upper half and the database number in its lower
  // half: session 2 and number 1 give 131073. Cutting the number to 16 bits keeps it from spilling
  // into the session half. If either part is 0 the handle stays 0, although the status is still 0.
  if (rc == RPC_S_OKAY && session != 0 && number != 0)
    *db = (static_cast<uint32_t>(static_cast<uint16_t>(session)) << 16) | static_cast<uint16_t>(number);
  return Finish(reply, rc);
}

int16_t Transaction(uint16_t function, const char* id, int16_t session) {
  // A null id is reported through the callback as D_S_NOTRANSID, not as the general RPC_S_NULLARG.
  if (!id) return chk_callback(D_S_NOTRANSID, session);
  return SessionCall(function, session, nullptr, "%s %hu", id);
}

// Copies `text` cut to `length` bytes, NUL included.
void CopyText(char* buffer, int16_t length, const char* text) {
  // Returning early also keeps length - 1 from going negative and turning into a huge size_t. With
  // length 5, four characters are copied and the fifth byte is the NUL.
  if (length <= 0) return;
  std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(length - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

}  // namespace

extern "C" {

int16_t d_open(const char* name, const char* mode, int16_t session, uint32_t* db) {
  return Open(kFnOpen, name, mode, session, db);
}

int16_t d_iopen(const char* name, const char* mode, int16_t session, uint32_t* db) {
  return Open(kFnIOpen, name, mode, session, db);
}

int16_t d_close(int16_t session) {
  int16_t rc = SessionCall(kFnClose, session, nullptr, "%hu");
  // The cache of the session is dropped whether or not the call succeeded. The call's status was
  // saved first, so that is what the caller gets.
  freeCache(session);
  return rc;
}

int16_t d_checkpoint(int16_t session) { return SessionCall(kFnCheckpoint, session, nullptr, "%hu"); }
int16_t d_trbegin(const char* id, int16_t session) { return Transaction(kFnTrBegin, id, session); }
int16_t d_trmark(const char* id, int16_t session) { return Transaction(kFnTrMark, id, session); }
int16_t d_trrollback(const char* id, int16_t session) {
  return SessionCall(kFnTrRollback, session, nullptr, "%s %hu", id);
}
int16_t d_trend(int16_t session) { return SessionCall(kFnTrEnd, session, nullptr, "%hu"); }
int16_t d_trabort(int16_t session) { return SessionCall(kFnTrAbort, session, nullptr, "%hu"); }

int16_t d_tractive(int16_t* flag, int16_t session) {
  if (!flag) return chk_callback(RPC_S_NULLARG, session);
  RpcParmList* reply = nullptr;
  int16_t rc = SessionCall(kFnTrActive, session, &reply, "%hu");
  if (rc != RPC_S_OKAY) return rc;
  int64_t value = 0;
  rc = TakeInteger(reply, 1, &value);
  // The flag is written only when the server's value was taken, so after a failure the caller
  // still has its old value.
  if (rc == RPC_S_OKAY) *flag = static_cast<int16_t>(value);
  return Finish(reply, rc);
}

int16_t d_timeout(int16_t seconds, int16_t session) {
  return SessionCall(kFnTimeout, session, nullptr, "%hd %hu", seconds);
}
int16_t d_release(int16_t value, int16_t session) {
  return SessionCall(kFnRelease, session, nullptr, "%hd %hu", value);
}
int16_t d_rdlockmodes(int16_t value1, int16_t value2, int16_t session) {
  return SessionCall(kFnRdLockModes, session, nullptr, "%hd %hd %hu", value1, value2);
}

int16_t d_getchgInfo(void* buffer, int16_t session) {
  if (!buffer) return chk_callback(RPC_S_NULLARG, session);
  RpcParmList* reply = nullptr;
  int16_t rc = SessionCall(kFnGetChgInfo, session, &reply, "%hu");
  if (rc != RPC_S_OKAY) return rc;
  return Finish(reply, TakeBytes(reply, 1, buffer, kChangeInfoSize));
}

// Describes the session's last status. A negative one is handled on the client and returned as it
// is; otherwise the server is asked for the text, and its function status becomes the return
// value.
int16_t d_errinfo(char* buffer, int16_t length, int16_t session) {
  if (!buffer) return chk_callback(RPC_S_NULLARG, session);
  int16_t last = ModRetCode(session);
  if (last < 0) {
    // Only statuses of -2000 and below get a text from the transport. For -1 to -1999 the buffer
    // is left untouched and the status alone is returned.
    if (last <= kTransportStatuses && length > 0) {
      // n_ncperrinfo takes the size by address, so it is given a local copy of the length.
      uint16_t size = static_cast<uint16_t>(length);
      n_ncperrinfo(buffer, &size, last);
    }
    return last;
  }
  int16_t rc = 0;
  RpcParmList* list = NewRequest(2, &rc);
  if (!list) return rc;
  if (rpc_PutParms(list, "d_errinfo", "%hd %hu", length, RemoteSession(session)) != RPC_S_OKAY)
    return ParmListErr(list, "d_errinfo");
  RpcParmList* reply = nullptr;
  int16_t status = 0;
  // RemProcCall is used directly because CallEngine gives no reply when the function status is
  // non-zero, and here the text is wanted together with such a status. If the call itself fails,
  // the caller gets a fixed text and 0.
  if (RemProcCall(kModuleEngine, kFnErrInfo, session, kClassPriority, list, &reply, &status) != RPC_S_OKAY) {
    CopyText(buffer, length, kNoServerText);
    return 0;
  }
  const char* text = nullptr;
  RpcParm* entry = nullptr;
  // The order matters: the entry is examined only if rpc_getParm succeeded. A missing, non-string
  // or null result becomes an empty text, so the buffer is still terminated when its length is
  // positive.
  if (rpc_getParm(reply, &text, &entry) != RPC_S_OKAY || (entry->type & 0xFF) != RPC_T_STRING || !text)
    text = "";
  // The text is borrowed from the reply, so it has to be copied before the list goes to Finish.
  CopyText(buffer, length, text);
  return Finish(reply, status);
}

}  // extern "C"
