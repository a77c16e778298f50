// quorbis-emhost: runs one module session of an extension module for the
// database server, which starts it with a socket on descriptor 3. A module
// is outside code: here a crash, abort or exit in it ends only this process
// and the one client session it served, never the server (which sees the
// socket close, answers the call with a failure and starts a fresh one).
//
// The exchange (module_wire.h): kLoad, then kAttach, then any number of
// kCall; the server closing the socket ends the session (detach) and the
// process. Anything else from the server ends the process with status 1.
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "module_host.h"
#include "module_values.h"
#include "module_wire.h"
#include "plat/lookout.h"
#include "quorbis_module.h"

namespace {

using namespace quorbis::emwire;

constexpr int kSocket = 3;
// The session ended as the server expects.
constexpr int kDone = 0;
constexpr int kBroken = 1;
constexpr int kUsage = 2;

// What the module session sees of its client session: the databases the
// server sent with the current call, the user's rights through a question
// to the server, the directories from the attach.
class RemoteView final : public quorbis::SessionView {
 public:
  quorbis::OpenDatabases Databases() const override { return databases; }
  int16_t CheckOpen(const std::string& name) const override {
    Frame ask;
    ask.kind = FrameKind::kCheck;
    PayloadWriter(&ask.payload).Text(name);
    Frame answer;
    if (WriteFrame(kSocket, ask) != IoResult::kOk || ReadFrame(kSocket, &answer) != IoResult::kOk ||
        answer.kind != FrameKind::kCheckAnswer || !answer.payload.empty())
      _exit(kBroken);  // the server is gone or confused: nothing left to serve
    return answer.status;
  }
  const std::string& DbDir() const override { return db_dir; }
  const std::string& SchemaDir() const override { return schema_dir; }
  const std::string& StorageConnection() const override { return storage; }

  quorbis::OpenDatabases databases;
  std::string db_dir;
  std::string schema_dir;
  std::string storage;
};

bool Send(FrameKind kind, int16_t status, const std::string& text = {}) {
  Frame f;
  f.kind = kind;
  f.status = status;
  if (!text.empty()) PayloadWriter(&f.payload).Text(text);
  return WriteFrame(kSocket, f) == IoResult::kOk;
}

const QuorbisModuleEntry* Load(const std::string& path, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    *error = why ? why : "cannot load " + path;
    return nullptr;
  }
  auto entry_function = reinterpret_cast<QuorbisModuleEntryFunction>(dlsym(handle, QUORBIS_MODULE_ENTRY));
  const QuorbisModuleEntry* entry = entry_function ? entry_function() : nullptr;
  if (!entry || entry->version != QUORBIS_MODULE_VERSION || !entry->attach || !entry->call || !entry->detach) {
    *error = path + " has no module table of version " + std::to_string(QUORBIS_MODULE_VERSION);
    return nullptr;
  }
  return entry;
}

// Answers one kCall frame; false when it is malformed.
bool Answer(const QuorbisModuleEntry& entry, void* session, RemoteView& view, const Frame& call) {
  PayloadReader in(call.payload);
  std::uint16_t cursor = 0;
  if (!TakeDatabases(in, &view.databases) || !in.U16(&cursor)) return false;
  ParmListPtr request = DecodeValues(in.rest(), in.left());
  if (!request || cursor > request->count) return false;
  request->cursor = cursor;
  RpcParmList* raw = nullptr;
  if (rpc_srvNewReply(4, &raw) != RPC_S_OKAY) return false;
  ParmListPtr reply(raw);
  Frame out;
  out.kind = FrameKind::kReply;
  out.status = entry.call(session, call.function, request.get(), reply.get());
  // The results go before anything the module handed out is freed.
  if (reply->error || !EncodeValues(*reply, 2, &out.payload)) {
    out.payload.clear();
    out.flags = kFlagNoValues;
  }
  return WriteFrame(kSocket, out) == IoResult::kOk;
}

int Serve() {
  Frame f;
  if (ReadFrame(kSocket, &f) != IoResult::kOk || f.kind != FrameKind::kLoad) return kBroken;
  std::string path, error;
  PayloadReader load(f.payload);
  if (!load.Text(&path) || !load.AtEnd()) return kBroken;
  const QuorbisModuleEntry* entry = Load(path, &error);
  if (!Send(FrameKind::kLoaded, entry ? 0 : 1, error) || !entry) return kDone;

  IoResult r = ReadFrame(kSocket, &f);
  if (r == IoResult::kClosed) return kDone;  // only asked whether it loads
  if (r != IoResult::kOk || f.kind != FrameKind::kAttach) return kBroken;
  PayloadReader attach(f.payload);
  std::int16_t remote_session = 0;
  std::uint16_t sys_type = 0;
  std::string user;
  RemoteView view;
  if (!attach.I16(&remote_session) || !attach.U16(&sys_type) || !attach.Text(&user) ||
      !attach.Text(&view.db_dir) || !attach.Text(&view.schema_dir) ||
      !attach.Text(&view.storage) || !attach.AtEnd())
    return kBroken;
  quorbis::ModuleHost host(remote_session, view);
  void* session = entry->attach(remote_session, user.c_str(), sys_type, host.table());
  if (!Send(FrameKind::kAttached, session ? 0 : -1) || !session) return kDone;

  int rc = kDone;
  // The server is back with the client's next call within microseconds
  // when the client walks through a listing.
  plat::Lookout lookout;
  for (;;) {
    if (lookout.Due()) lookout.Found(plat::YieldUntilReadable(kSocket, plat::Lookout::kLooks));
    r = ReadFrame(kSocket, &f);
    if (r != IoResult::kOk) {
      rc = r == IoResult::kClosed ? kDone : kBroken;
      break;
    }
    if (f.kind != FrameKind::kCall || !Answer(*entry, session, view, f)) {
      rc = kBroken;
      break;
    }
  }
  view.databases.clear();
  entry->detach(session);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "usage: quorbis-emhost --serve\n"
        "Runs one session of an extension module for the database server, which\n"
        "starts it with the socket of the exchange on descriptor 3.\n");
    return 0;
  }
  if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) {
    std::fprintf(stderr, "usage: quorbis-emhost --serve (see --help)\n");
    return kUsage;
  }
  // Never outlive the server that started us.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGPIPE, SIG_IGN);
  return Serve();
}
