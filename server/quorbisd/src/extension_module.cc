#include "extension_module.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

#include "module_host.h"
#include "quorbis_module.h"

namespace quorbis {
namespace {

constexpr std::size_t kMaxLibraryName = 64;

class ExtensionSession : public ModuleSession {
 public:
  ExtensionSession(const QuorbisModuleEntry* entry, const SessionInfo& info)
      : entry_(entry), host_(info.remote_session, *info.view) {}
  ~ExtensionSession() override {
    if (session_) entry_->detach(session_);
  }
  bool Attach(const SessionInfo& info) {
    session_ = entry_->attach(info.remote_session, info.user.c_str(), info.sys_type, host_.table());
    return session_ != nullptr;
  }
  int16_t Call(uint16_t function, RpcParmList* request, RpcParmList* reply) override {
    return entry_->call(session_, function, request, reply);
  }

 private:
  const QuorbisModuleEntry* entry_;
  ModuleHost host_;
  void* session_ = nullptr;
};

class ExtensionModule : public Module {
 public:
  explicit ExtensionModule(const QuorbisModuleEntry* entry) : entry_(entry) {}
  std::unique_ptr<ModuleSession> Attach(const SessionInfo& info) override {
    if (!info.view) return nullptr;
    auto session = std::make_unique<ExtensionSession>(entry_, info);
    if (!session->Attach(info)) return nullptr;
    return session;
  }

 private:
  const QuorbisModuleEntry* entry_;
};

}  // namespace

bool IsLibraryName(const std::string& library) {
  return !library.empty() && library.size() <= kMaxLibraryName &&
         std::all_of(library.begin(), library.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '_' || c == '-';
         });
}

std::unique_ptr<Module> LoadExtensionModule(const std::string& module_dir, const std::string& library,
                                            std::string* error) {
  if (!IsLibraryName(library)) {
    *error = "\"" + library + "\" is not a library name";
    return nullptr;
  }
  std::string path = module_dir + "/lib" + library + ".so";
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
    dlclose(handle);
    return nullptr;
  }
  return std::make_unique<ExtensionModule>(entry);
}

}  // namespace quorbis
