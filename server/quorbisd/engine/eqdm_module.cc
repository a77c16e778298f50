// Placeholder until the engine lands: every call is refused.
#include "eqdm_module.h"

namespace quorbis {
namespace {

class RefusingSession : public ModuleSession {
 public:
  int16_t Call(uint16_t, RpcParmList*, RpcParmList*) override { return -1; }
};

class RefusingModule : public Module {
 public:
  std::unique_ptr<ModuleSession> Attach(const SessionInfo&) override {
    return std::make_unique<RefusingSession>();
  }
};

}  // namespace

std::unique_ptr<Module> MakeEqdmModule(const EqdmOptions&, std::string*) {
  return std::make_unique<RefusingModule>();
}

}  // namespace quorbis
