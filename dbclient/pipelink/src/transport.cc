// The NCP transport over named pipes: one context per process.
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "basekit.h"
#include "packet.h"
#include "pipelink.h"
#include "plat/pipe.h"
#include "transport.h"

namespace pipelink {
namespace {

constexpr std::uint8_t kSlotFree = 0;
constexpr std::uint8_t kSlotOpen = 1;
constexpr std::uint8_t kSlotBusy = 3;

constexpr std::size_t kLocalNameMax = 12;
constexpr std::size_t kNameServerMax = 47;
constexpr std::size_t kLnnameMax = 16;
constexpr std::size_t kAddressMax = NCP_ADDRESS_SIZE - 1;
constexpr std::uint16_t kDefaultBufferSize = 16384;
constexpr unsigned kExtraFileHandles = 10;
// A reply that went wrong is read on while its packets keep coming, until
// the pipe has been quiet this long or this many packets were dropped.
constexpr std::uint32_t kDrainQuietMs = 20;
constexpr int kDrainMaxPackets = 64;

// Settings (rm_getenv), in seconds: how long a transaction waits for the
// first packet of its reply, and for each further packet once the reply has
// begun. A server that misses either is taken for gone.
constexpr const char* kReplyTimeoutSetting = "QDS_REPLY_TIMEOUT";
constexpr const char* kPacketTimeoutSetting = "QDS_PACKET_TIMEOUT";
constexpr std::uint32_t kDefaultReplyTimeoutS = NCP_REPLY_TIMEOUT_DEFAULT;
constexpr std::uint32_t kDefaultPacketTimeoutS = NCP_PACKET_TIMEOUT_DEFAULT;
constexpr std::uint32_t kMaxTimeoutS = 86400;

// The message that puts a session back in step after a reply went wrong:
// four zero bytes make it an echo message, which the server sends back
// unchanged, then a number of this process and a marker.
constexpr std::size_t kProbeSize = 16;
constexpr char kProbeMarker[] = "NCP-SYNC";
static_assert(4 + 4 + sizeof kProbeMarker - 1 == kProbeSize, "zeros, number, marker");

struct Slot {
  std::uint8_t state = kSlotFree;
  std::uint8_t system_type = 0;  // named-pipe servers use the client's representation
  std::uint16_t number = 0;
};
static_assert(sizeof(Slot) == 4, "a session slot is 4 bytes");

// What a slot's session keeps besides its slot entry.
struct Session {
  plat::Pipe pipe;
  // A reply timed out: the pipe is closed and the session is over.
  bool broken = false;
  // Packets came that belong to no transaction of ours (a reply that went
  // wrong, or packets nobody asked for): the next transaction puts the
  // session back in step before it sends.
  bool out_of_step = false;
};

struct Context {
  std::vector<Slot> slots;
  std::vector<Session> sessions;
  std::string local_name;
  std::string name_server;
  std::string lnname;
  std::uint8_t mode = 0;
  std::uint16_t max_sessions = 0;
  std::uint16_t send_size = 0;
  std::uint16_t receive_size = 0;
  std::uint32_t reply_timeout_ms = kDefaultReplyTimeoutS * 1000;
  std::uint32_t packet_timeout_ms = kDefaultPacketTimeoutS * 1000;
  std::uint32_t probe_number = 0;
  std::uint8_t* transfer = nullptr;  // the one packet buffer of the process

  ~Context() {
    if (transfer) rm_freeMemory(transfer, 0);
  }
};

Context* g_context = nullptr;
const plat::Platform* g_platform = nullptr;
plat::Status g_last_error = plat::kSuccess;

const plat::Platform& Platform() {
  return g_platform ? *g_platform : plat::Platform::Default();
}

// The common error path: keeps the system error for n_ncperrinfo.
std::uint16_t Fail(std::uint16_t rc, plat::Status error) {
  g_last_error = error;
  return rc;
}

std::string Cut(const char* text, std::size_t max) {
  if (!text) return {};
  return std::string(text, strnlen(text, max));
}

// A time-out setting in seconds (1 to kMaxTimeoutS), as milliseconds; the
// default when it is not set or not such a number.
std::uint32_t TimeoutSetting(const char* name, std::uint32_t default_s) {
  std::uint32_t seconds = default_s;
  if (const char* text = rm_getenv(name)) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (end != text && *end == '\0' && value >= 1 && value <= kMaxTimeoutS)
      seconds = static_cast<std::uint32_t>(value);
  }
  return seconds * 1000;
}

void RaiseFileLimit(long sessions) {
  if (sessions <= 0) return;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t want = static_cast<rlim_t>(sessions) + kExtraFileHandles;
  if (limit.rlim_cur >= want) return;
  limit.rlim_cur = std::min(want, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Opens one pipe name, waiting for it and trying again while it is busy.
std::uint16_t Connect(plat::PipeClient& client, const std::string& name, std::uint16_t retries,
                      plat::Pipe* out) {
  plat::Status last = plat::kErrPipeBusy;
  for (unsigned attempt = 0; attempt <= retries; ++attempt) {
    plat::Status s = client.Open(name, out);
    if (s == plat::kSuccess) {
      out->SetMessageReadMode();  // a failure here changes nothing that matters
      return NCP_RC_SUCCESS;
    }
    last = s;
    if (s == plat::kErrPipeBusy) {
      client.Wait(name, plat::kPipeDefaultWaitMs);
      continue;
    }
    if (s == plat::kErrAccessDenied) return Fail(NCP_RC_SESSION_REJECT, s);
    return Fail(NCP_RC_INTERNAL_ERROR, s);
  }
  return Fail(NCP_RC_SERVER_UNAVAILABLE, last);
}

std::uint16_t SendRequest(Context& ctx, plat::Pipe& pipe, const std::uint8_t* data,
                          std::uint16_t length, std::uint8_t call_class) {
  PacketHeader header;
  header.type = NCP_PKT_DATA;
  header.call_class = call_class;
  header.total = length;
  std::size_t sent = 0;
  do {  // an empty message still goes as one packet
    std::size_t count = std::min<std::size_t>(length - sent, kMaxData);
    header.count = static_cast<std::uint16_t>(count);
    EncodeHeader(header, ctx.transfer);
    if (count) std::memcpy(ctx.transfer + kHeaderSize, data + sent, count);
    if (plat::Status s = pipe.Write(ctx.transfer, kHeaderSize + count); s != plat::kSuccess)
      return Fail(NCP_RC_INTERNAL_ERROR, s);
    sent += count;
  } while (sent < length);
  return NCP_RC_SUCCESS;
}

// Reads on past the end of a pipe message that did not fit the buffer.
plat::Status SkipRestOfMessage(Context& ctx, plat::Pipe& pipe) {
  std::size_t done = 0;
  plat::Status s;
  do {
    s = pipe.Read(ctx.transfer, kPacketSize, &done);
  } while (s == plat::kErrMoreData);
  return s;
}

// A reply that did not come in time: the server is taken for gone, and the
// session with it, so that nothing it sends later can answer a transaction.
std::uint16_t Break(Session& session, plat::Status error) {
  session.pipe.Close();
  session.broken = true;
  session.out_of_step = false;
  return Fail(NCP_RC_SESSION_DISCONNECTED, error);
}

// Waits for the next packet of a reply (at most `timeout_ms`) and reads it
// into the transfer buffer; `*oversized` when it was longer than a packet
// may be (the rest is skipped).
std::uint16_t NextPacket(Context& ctx, Session& session, std::uint32_t timeout_ms,
                         std::size_t* done, bool* oversized) {
  *done = 0;
  *oversized = false;
  plat::Status s = session.pipe.ReadWithin(Platform().clock(), timeout_ms, ctx.transfer, kPacketSize, done);
  if (s == plat::kErrSemTimeout) return Break(session, s);
  if (s == plat::kErrMoreData) {
    *oversized = true;
    s = SkipRestOfMessage(ctx, session.pipe);
  }
  return s == plat::kSuccess ? NCP_RC_SUCCESS : Fail(NCP_RC_INTERNAL_ERROR, s);
}

// Drops the packets queued now, without waiting: none of them can be the
// reply to a request not sent yet. True when there were any.
bool DropQueued(Context& ctx, plat::Pipe& pipe) {
  bool dropped = false;
  for (int n = 0; n < kDrainMaxPackets; ++n) {
    std::size_t done = 0;
    plat::Status s = pipe.ReadAvailable(ctx.transfer, kPacketSize, &done);
    if (s == plat::kErrMoreData) s = SkipRestOfMessage(ctx, pipe);
    if (s != plat::kSuccess) return dropped;  // nothing more, or the pipe is gone
    dropped = true;
  }
  return true;
}

// After a malformed reply: drops the packets still arriving for it, until
// the pipe has been quiet for kDrainQuietMs.
void DrainReply(Context& ctx, plat::Pipe& pipe) {
  plat::Clock& clock = Platform().clock();
  for (int dropped = 0; dropped < kDrainMaxPackets; ++dropped) {
    if (pipe.WaitForMessage(clock, kDrainQuietMs) != plat::kSuccess) return;
    if (!DropQueued(ctx, pipe)) return;  // the pipe is gone
  }
}

// Puts an out-of-step session back in step: sends an echo message that
// nothing else carries and drops every packet before its echo, so whatever
// the server still had to send for an earlier transaction is gone.
std::uint16_t Resynchronise(Context& ctx, Session& session, std::uint8_t call_class) {
  std::uint8_t probe[kProbeSize] = {};
  std::uint32_t number = ++ctx.probe_number;
  std::memcpy(probe + 4, &number, sizeof number);
  std::memcpy(probe + 8, kProbeMarker, sizeof kProbeMarker - 1);
  if (std::uint16_t rc = SendRequest(ctx, session.pipe, probe, kProbeSize, call_class);
      rc != NCP_RC_SUCCESS)
    return rc;
  for (int dropped = 0; dropped <= kDrainMaxPackets; ++dropped) {
    std::size_t done = 0;
    bool oversized = false;
    if (std::uint16_t rc = NextPacket(ctx, session, ctx.reply_timeout_ms, &done, &oversized);
        rc != NCP_RC_SUCCESS)
      return rc;
    PacketHeader header;
    if (!oversized && done == kHeaderSize + kProbeSize && DecodeHeader(ctx.transfer, done, &header) &&
        header.total == kProbeSize && header.count == kProbeSize &&
        std::memcmp(ctx.transfer + kHeaderSize, probe, kProbeSize) == 0) {
      session.out_of_step = false;
      return NCP_RC_SUCCESS;
    }
  }
  // A server that keeps sending what nobody asked for cannot be trusted.
  return Break(session, plat::kErrInvalidData);
}

std::uint16_t ReadReply(Context& ctx, Session& session, void** reply, std::uint16_t* length) {
  ReplyReader reader;
  bool first = true;
  while (!reader.complete()) {
    std::size_t done = 0;
    bool oversized = false;
    std::uint32_t timeout = first ? ctx.reply_timeout_ms : ctx.packet_timeout_ms;
    if (std::uint16_t rc = NextPacket(ctx, session, timeout, &done, &oversized); rc != NCP_RC_SUCCESS)
      return rc;
    first = false;
    std::uint16_t rc = reader.Feed(ctx.transfer, done, oversized);
    if (rc != NCP_RC_SUCCESS) {
      DrainReply(ctx, session.pipe);
      session.out_of_step = true;
      return Fail(rc, oversized ? plat::kErrMoreData : plat::kErrInvalidData);
    }
  }
  *reply = reader.Release(length);
  return NCP_RC_SUCCESS;
}

// One transaction on an open session.
std::uint16_t Exchange(Context& ctx, Session& session, const std::uint8_t* request,
                       std::uint16_t request_length, std::uint8_t call_class, void** reply,
                       std::uint16_t* reply_length) {
  if (DropQueued(ctx, session.pipe)) session.out_of_step = true;
  if (session.out_of_step) {
    if (std::uint16_t rc = Resynchronise(ctx, session, call_class); rc != NCP_RC_SUCCESS) return rc;
  }
  if (std::uint16_t rc = SendRequest(ctx, session.pipe, request, request_length, call_class);
      rc != NCP_RC_SUCCESS)
    return rc;
  return ReadReply(ctx, session, reply, reply_length);
}

std::uint16_t Init(const char* local_name, std::uint16_t max_sessions, std::uint8_t mode,
                   const char* name_server, std::uint16_t send_size, std::uint16_t receive_size) {
  if (g_context) return NCP_RC_INVALID_OPERATION;
  if (mode != NCP_MODE_CLIENT) return NCP_RC_INVALID_MODE;

  std::string name = local_name ? local_name : "";
  std::string server_text = name_server ? name_server : "";
  if (std::size_t at = name.find('@'); at != std::string::npos) {
    server_text = "\\\\" + name.substr(at + 1);
    name.resize(at);
  }

  auto ctx = std::make_unique<Context>();
  ctx->send_size = send_size ? send_size : kDefaultBufferSize;
  ctx->receive_size = receive_size ? receive_size : kDefaultBufferSize;
  ctx->max_sessions = max_sessions;
  ctx->slots.resize(max_sessions);
  for (std::uint16_t i = 0; i < max_sessions; ++i) ctx->slots[i].number = i;
  ctx->sessions.resize(max_sessions);
  ctx->mode = mode;
  ctx->local_name = name.substr(0, kLocalNameMax);
  if (!server_text.empty()) ctx->name_server = server_text.substr(0, kNameServerMax);
  ctx->send_size = ctx->receive_size = static_cast<std::uint16_t>(kPacketSize);

  ctx->transfer = static_cast<std::uint8_t*>(rm_getMemory(kPacketSize, 0));
  if (!ctx->transfer) return Fail(NCP_RC_INTERNAL_ERROR, plat::kErrNotEnoughMemory);
  if (const char* lnname = rm_getenv("LNNAME")) {
    ctx->lnname = Cut(lnname, kLnnameMax);
    ctx->local_name = ctx->lnname;
  }
  if (const char* sessions = rm_getenv("QDS_MAX_SESSIONS")) RaiseFileLimit(std::atol(sessions));
  ctx->reply_timeout_ms = TimeoutSetting(kReplyTimeoutSetting, kDefaultReplyTimeoutS);
  ctx->packet_timeout_ms = TimeoutSetting(kPacketTimeoutSetting, kDefaultPacketTimeoutS);
  g_context = ctx.release();
  return NCP_RC_SUCCESS;
}

std::uint16_t Login(const char* server_name, const char* node_name, std::uint16_t* session,
                    std::uint16_t retries) {
  Context* ctx = g_context;
  if (!ctx) return NCP_RC_INVALID_OPERATION;
  if (!session || !server_name) return Fail(NCP_RC_INTERNAL_ERROR, plat::kErrInvalidParameter);
  auto free_slot = std::find_if(ctx->slots.begin(), ctx->slots.end(),
                                [](const Slot& s) { return s.state == kSlotFree; });
  if (free_slot == ctx->slots.end()) return NCP_RC_SESSIONS_EXCEEDED;
  Slot& slot = *free_slot;
  slot.state = kSlotOpen;
  ctx->sessions[slot.number] = Session{};
  plat::Pipe& pipe = ctx->sessions[slot.number].pipe;

  plat::PipeClient client(Platform());
  const std::string server = server_name;
  std::string node = node_name && *node_name ? node_name : "";
  if (node.empty()) {
    if (const char* remote = rm_getenv("RNNAME")) node = remote;
  }
  std::uint16_t rc = NCP_RC_INTERNAL_ERROR;
  std::string host;  // the machine reached; empty for this one
  bool connected = false;
  if (!node.empty()) {
    std::uint16_t node_rc = Connect(client, "\\\\" + node + "\\PIPE\\" + server, 1, &pipe);
    connected = node_rc == NCP_RC_SUCCESS;
    if (connected) host = node;
    // A machine that was named and cannot be reached is not stood in for by
    // this one: a request meant for it must never reach the local server.
    if (!connected && !plat::PipeHostIsThisMachine(Platform(), node)) {
      pipe.Close();
      slot.state = kSlotFree;
      return node_rc;
    }
  }
  if (!connected) {
    connected = Connect(client, "\\\\.\\PIPE\\" + server, 1, &pipe) == NCP_RC_SUCCESS;
  }
  if (connected) {
    rc = NCP_RC_SUCCESS;
  } else {
    char address[NCP_ADDRESS_SIZE];
    NnmsGetServerAddress(ctx->name_server.c_str(), server_name, address);
    rc = Connect(client, "\\\\" + std::string(address) + "\\PIPE\\" + server, retries, &pipe);
    host = address;
  }
  if (rc != NCP_RC_SUCCESS) {
    pipe.Close();
    slot.state = kSlotFree;
    return rc;
  }
  // A server on a mapped host may use the portable representation.
  slot.system_type = plat::PipeHostSystemType(Platform().registry(), host);
  *session = slot.number;
  return NCP_RC_SUCCESS;
}

std::uint16_t Trans(const void* request, std::uint16_t request_length, void** reply,
                    std::uint16_t* reply_length, std::uint16_t session, std::uint8_t call_class) {
  Context* ctx = g_context;
  if (!ctx) return NCP_RC_INVALID_OPERATION;
  if (session >= ctx->max_sessions) return NCP_RC_INVALID_SESSION_ID;
  Slot& slot = ctx->slots[session];
  if (slot.state != kSlotOpen) return NCP_RC_INVALID_OPERATION;
  if (!reply || !reply_length || (!request && request_length))
    return Fail(NCP_RC_INTERNAL_ERROR, plat::kErrInvalidParameter);
  // No reply may be longer than this, and a request is no different.
  if (request_length > kMaxMessage) return NCP_RC_INVALID_MSG_SIZE;
  Session& record = ctx->sessions[session];
  if (record.broken) return NCP_RC_SESSION_DISCONNECTED;
  slot.state = kSlotBusy;
  std::uint16_t rc = Exchange(*ctx, record, static_cast<const std::uint8_t*>(request),
                              request_length, call_class, reply, reply_length);
  slot.state = kSlotOpen;
  return rc;
}

std::uint16_t Logout(std::uint16_t session) {
  Context* ctx = g_context;
  if (!ctx) return NCP_RC_INVALID_OPERATION;
  if (session >= ctx->max_sessions || ctx->slots[session].state != kSlotOpen)
    return NCP_RC_INVALID_SESSION_ID;
  Session& record = ctx->sessions[session];
  ctx->slots[session].state = kSlotFree;
  if (record.broken) {  // closed when its reply timed out
    record = Session{};
    return NCP_RC_SESSION_DISCONNECTED;
  }
  // The disconnect packet's other bytes carry nothing; send them as zeros.
  std::uint8_t packet[kHeaderSize] = {NCP_PKT_DISCONNECT, 0, 0, 0, 0, 0};
  record.pipe.Write(packet, sizeof packet);  // the server may already be gone
  record = Session{};
  return NCP_RC_SUCCESS;
}

std::uint16_t Term() {
  Context* ctx = g_context;
  if (!ctx) return NCP_RC_INVALID_OPERATION;
  for (std::size_t i = 0; i < ctx->slots.size(); ++i) {
    if (ctx->slots[i].state != kSlotFree) ctx->sessions[i].pipe.Close();
  }
  g_context = nullptr;
  delete ctx;
  return NCP_RC_SUCCESS;
}

}  // namespace

void UsePlatform(const plat::Platform* platform) { g_platform = platform; }

bool InspectContext(ContextView* out) {
  if (!g_context) return false;
  out->local_name = g_context->local_name;
  out->name_server = g_context->name_server;
  out->lnname = g_context->lnname;
  out->mode = g_context->mode;
  out->max_sessions = g_context->max_sessions;
  out->send_size = g_context->send_size;
  out->receive_size = g_context->receive_size;
  out->reply_timeout_ms = g_context->reply_timeout_ms;
  out->packet_timeout_ms = g_context->packet_timeout_ms;
  return true;
}

plat::Status LastSystemError() { return g_last_error; }

}  // namespace pipelink

using namespace pipelink;

// The C entry points: nothing may throw through them.
#define NCP_GUARD(expr)                                            \
  try {                                                            \
    return expr;                                                   \
  } catch (const std::bad_alloc&) {                                \
    return Fail(NCP_RC_INTERNAL_ERROR, plat::kErrNotEnoughMemory); \
  }

extern "C" {

uint16_t n_init(const char* local_name, uint16_t max_sessions, uint8_t mode,
                const char* name_server, uint16_t send_buffer_size,
                uint16_t receive_buffer_size) {
  NCP_GUARD(Init(local_name, max_sessions, mode, name_server, send_buffer_size,
                 receive_buffer_size));
}

uint16_t n_login(const char* server_name, const char* node_name, uint16_t* session,
                 uint16_t retries, uint32_t /*reserved*/) {
  NCP_GUARD(Login(server_name, node_name, session, retries));
}

uint16_t n_trans(const void* request, uint16_t request_length, void** reply,
                 uint16_t* reply_length, uint16_t session, uint8_t call_class,
                 uint32_t /*reserved*/) {
  NCP_GUARD(Trans(request, request_length, reply, reply_length, session, call_class));
}

uint16_t n_logout(uint16_t session) { NCP_GUARD(Logout(session)); }

uint16_t n_term(void) { return Term(); }

uint16_t n_getBuf(uint16_t size, void** buffer) {
  if (!buffer) return NCP_RC_INTERNAL_ERROR;
  if (size == 0 || size > kMaxMessage) return NCP_RC_INVALID_MSG_SIZE;
  void* block = rm_getMemory(size, 0);
  if (!block) return Fail(NCP_RC_INTERNAL_ERROR, plat::kErrNotEnoughMemory);
  *buffer = block;
  return NCP_RC_SUCCESS;
}

uint16_t n_freeBuf(void* buffer) {
  rm_freeMemory(buffer, 0);
  return NCP_RC_SUCCESS;
}

uint16_t n_getRemoteSysType(uint16_t session, uint8_t* system_type) {
  Context* ctx = g_context;
  if (!ctx) return NCP_RC_INVALID_OPERATION;
  if (session >= ctx->max_sessions || ctx->slots[session].state == kSlotFree)
    return NCP_RC_INVALID_SESSION_ID;
  if (system_type) *system_type = ctx->slots[session].system_type;
  return NCP_RC_SUCCESS;
}

uint16_t n_getServerList(uint32_t /*reserved*/, char** list, uint16_t* count) {
  std::string name;
  if (g_context) {
    name = g_context->lnname;
  } else if (const char* lnname = rm_getenv("LNNAME")) {
    name = Cut(lnname, kLnnameMax);
  }
  if (count) *count = 0;
  if (name.empty() || !list || !count) return NCP_RC_SUCCESS;
  auto* entry = static_cast<char*>(rm_cGetMemory(NCP_SERVER_NAME_SIZE, 0));
  if (!entry) return NCP_RC_SUCCESS;
  std::memcpy(entry, name.data(), std::min<std::size_t>(name.size(), NCP_SERVER_NAME_SIZE - 1));
  *list = entry;
  *count = 1;
  return NCP_RC_SUCCESS;
}

uint16_t NnmsGetServerAddress(const char* /*name_server*/, const char* server_name,
                              char* address) {
  if (!address) return NCP_RC_SUCCESS;
  std::string name = Cut(server_name, kAddressMax);
  std::memcpy(address, name.c_str(), name.size() + 1);
  return NCP_RC_SUCCESS;
}

}  // extern "C"
