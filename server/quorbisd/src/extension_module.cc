/*
 * Runs extension modules in host processes and presents them as ordinary Module and ModuleSession
 * objects. StartLoaded starts a host and has it load a library; LoadExtensionModule uses it once
 * as a trial, and each ExtensionSession uses it again for a host of its own. A session sends an
 * attach frame, then one call frame per request, and answers the host's questions about databases
 * while it waits. When an exchange fails the host is killed, and the next call starts and attaches
 * another.
 */
#include "extension_module.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "client_session.h"
#include "module_process.h"
#include "module_table.h"
#include "module_values.h"
#include "module_wire.h"
#include "plat/text.h"

namespace quorbis {
namespace {

using emwire::Frame;
using emwire::FrameKind;
using emwire::IoResult;

constexpr std::size_t kMaxLibraryName = 64;

std::string Why(IoResult r) {
  switch (r) {
    case IoResult::kOk: return "no fault";
    case IoResult::kClosed: return "it closed the exchange";
    case IoResult::kMalformed: return "it sent a malformed frame";
    case IoResult::kWatchGone: return "the client went away";
    case IoResult::kError: return "the exchange failed";
  }
  return "?";
}

// Starts a module host and has it load `path`: the process, or null with
// `*error` set.
std::unique_ptr<ModuleProcess> StartLoaded(const ModuleHosting& hosting, const std::string& path, int watch,
                                           std::string* error) {
  std::unique_ptr<ModuleProcess> process = ModuleProcess::Start(hosting.program, *hosting.clock, error);
  if (!process) return nullptr;
  Frame load;
  load.kind = FrameKind::kLoad;
  emwire::PayloadWriter(&load.payload).Text(path);
  Frame answer;
  IoResult r = process->Send(load, watch);
  if (r == IoResult::kOk) r = process->Receive(&answer, watch);
  // An answer of the wrong kind means the two sides are out of step, so it is treated like a
  // malformed frame and the host is killed.
  if (r == IoResult::kOk && answer.kind != FrameKind::kLoaded) r = IoResult::kMalformed;
  if (r != IoResult::kOk) {
    *error = "the module host failed (" + Why(r) + ", " + process->Kill() + ")";
    return nullptr;
  }
  // Here the host works but the library was turned down; the payload carries the reason, with a
  // general text in case it is unreadable or empty.
  if (answer.status != 0) {
    emwire::PayloadReader in(answer.payload);
    if (!in.Text(error) || error->empty()) *error = path + " does not load";
    return nullptr;
  }
  return process;
}

// Owns at most one host process. A null process_ means no module session is attached, and Call
// then runs Start first, so whatever the module kept in memory is lost after a failure.
class ExtensionSession final : public ModuleSession {
 public:
  ExtensionSession(const ModuleHosting& hosting, std::string name, std::string path, const SessionInfo& info)
      : hosting_(hosting), name_(std::move(name)), path_(std::move(path)), info_(info) {}

  // Starts the module session in a fresh host; false (logged) when it
  // cannot be had.
  bool Start() {
    std::string error;
    process_ = StartLoaded(hosting_, path_, info_.client_fd, &error);
    if (!process_) {
      Log("cannot be attached: " + error);
      return false;
    }
    Frame attach;
    attach.kind = FrameKind::kAttach;
    emwire::PayloadWriter out(&attach.payload);
    out.I16(info_.remote_session);
    out.U16(info_.sys_type);
    out.Text(info_.user);
    out.Text(info_.view->DbDir());
    out.Text(info_.view->SchemaDir());
    out.Text(info_.view->StorageConnection());
    Frame answer;
    IoResult r = process_->Send(attach, info_.client_fd);
    // Exchange rather than a plain Receive, because the module may already ask about databases
    // while it attaches.
    if (r == IoResult::kOk) r = Exchange(&answer);
    if (r == IoResult::kOk && answer.kind != FrameKind::kAttached) r = IoResult::kMalformed;
    if (r != IoResult::kOk) {
      Fail("while attaching", r);
      return false;
    }
    if (answer.status != 0) {
      Log("refused the session");
      // Without this reset the next Call would send its request to a host that has refused the
      // session.
      process_.reset();
      return false;
    }
    return true;
  }

  int16_t Call(uint16_t function, RpcParmList* request, RpcParmList* reply) override {
    // Frees what the previous reply pointed into, so that reply must be encoded before the next
    // Call.
    results_.reset();
    if (!process_ && !Start()) return kModuleFailed;
    Frame call;
    call.kind = FrameKind::kCall;
    call.function = function;
    emwire::PayloadWriter out(&call.payload);
    emwire::PutDatabases(info_.view->Databases(), out);
    out.U16(request->cursor);
    // The values go into the same payload behind the databases and the cursor, so this order is
    // part of the format. Returning here is harmless to the session: nothing has been sent, and
    // the host stays attached.
    if (!emwire::EncodeValues(*request, 0, &call.payload)) return kBadArguments;
    Frame answer;
    IoResult r = process_->Send(call, info_.client_fd);
    if (r == IoResult::kOk) r = Exchange(&answer);
    if (r == IoResult::kOk && answer.kind != FrameKind::kReply) r = IoResult::kMalformed;
    // With the flag set results_ stays null, which is handled below as a failed call, not as a
    // broken exchange.
    if (r == IoResult::kOk && !(answer.flags & emwire::kFlagNoValues)) {
      results_ = emwire::DecodeValues(answer.payload.data(), answer.payload.size());
      if (!results_) r = IoResult::kMalformed;
    }
    if (r != IoResult::kOk) {
      Fail("in function " + std::to_string(function), r);
      return kModuleFailed;
    }
    // Results that could not be encoded are not sent; the call then fails.
    if (!results_) return answer.status < 0 ? answer.status : kBadArguments;
    // A negative status from the module is kept and any other is replaced: -5 stays -5, while 0
    // becomes kBadArguments (-1021), so the client never takes missing results for success.
    if (!emwire::AppendValues(results_.get(), reply)) return answer.status < 0 ? answer.status : kBadArguments;
    return answer.status;
  }

 private:
  // Waits for the host's answer, answering its questions meanwhile.
  IoResult Exchange(Frame* answer) {
    // Answers each kCheck frame from this session's own view and waits again. The first frame of
    // another kind goes back to the caller, which checks that it is the kind it expects.
    for (;;) {
      IoResult r = process_->Receive(answer, info_.client_fd);
      if (r != IoResult::kOk || answer->kind != FrameKind::kCheck) return r;
      std::string database;
      emwire::PayloadReader in(answer->payload);
      if (!in.Text(&database) || !in.AtEnd()) return IoResult::kMalformed;
      Frame check;
      check.kind = FrameKind::kCheckAnswer;
      check.status = info_.view->CheckOpen(database);
      if (r = process_->Send(check, info_.client_fd); r != IoResult::kOk) return r;
    }
  }

  // Kill comes before the reset because its text on how the process ended goes into the log. The
  // promise of a fresh session is left out when the client is gone, as no next call will come.
  void Fail(const std::string& when, IoResult r) {
    std::string how = process_->Kill();
    process_.reset();
    Log("failed " + when + " (" + Why(r) + "; its process " + how + ")" +
        (r == IoResult::kWatchGone ? "" : "; a fresh module session serves the next call"));
  }

  void Log(const std::string& text) {
    hosting_.log->Warning("module \"" + plat::EscapeControl(name_) + "\" of session " +
                          std::to_string(info_.remote_session) + " " + text);
  }

  // A copy, so the session does not depend on the ExtensionModule that made it; the log and clock
  // it points to must still outlive it.
  const ModuleHosting hosting_;
  const std::string name_;
  const std::string path_;
  const SessionInfo info_;
  std::unique_ptr<ModuleProcess> process_;
  // The last call's results, which the reply points into until it is sent.
  emwire::ParmListPtr results_;
};

class ExtensionModule final : public Module {
 public:
  ExtensionModule(const ModuleHosting& hosting, std::string name, std::string path)
      : hosting_(hosting), name_(std::move(name)), path_(std::move(path)) {}
  std::unique_ptr<ModuleSession> Attach(const SessionInfo& info) override {
    // Start and Exchange use the view without checking it.
    if (!info.view) return nullptr;
    auto session = std::make_unique<ExtensionSession>(hosting_, name_, path_, info);
    if (!session->Start()) return nullptr;
    return session;
  }

 private:
  const ModuleHosting hosting_;
  const std::string name_;
  const std::string path_;
};

}  // namespace

// Accepts "orders_2" but not "../x", since neither '.' nor '/' is allowed. The unsigned char
// parameter matters: std::isalnum is undefined for negative values.
bool IsLibraryName(const std::string& library) {
  return !library.empty() && library.size() <= kMaxLibraryName &&
         std::all_of(library.begin(), library.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '_' || c == '-';
         });
}

// readlink adds no terminating zero, hence the explicit length. "/opt/bin/quorbisd" gives
// "/opt/bin/quorbis-emhost"; if the link cannot be read, rfind returns npos, npos + 1 is 0, and
// the empty directory becomes "./".
std::string DefaultModuleHostProgram() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  dir = dir.substr(0, dir.rfind('/') + 1);
  return (dir.empty() ? std::string("./") : dir) + "quorbis-emhost";
}

std::unique_ptr<Module> LoadExtensionModule(const ModuleHosting& hosting, const std::string& name,
                                            const std::string& library, int watch, std::string* error) {
  if (!IsLibraryName(library)) {
    *error = "\"" + library + "\" is not a library name";
    return nullptr;
  }
  // Built only after the name check, which keeps the path inside module_dir.
  std::string path = hosting.module_dir + "/lib" + library + ".so";
  // Only asked whether it loads: the host ends when its process goes.
  if (!StartLoaded(hosting, path, watch, error)) return nullptr;
  return std::make_unique<ExtensionModule>(hosting, name, path);
}

}  // namespace quorbis
