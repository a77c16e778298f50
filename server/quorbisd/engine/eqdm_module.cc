// Module 1, "_eqdm": one engine for the process, one EqdmSession per
// attached client session.
#include "eqdm_module.h"

#include "engine.h"
#include "eqdm_session.h"

namespace quorbis {
namespace {

class EqdmModule final : public Module {
 public:
  EqdmModule(std::unique_ptr<eqdm::Engine> engine, AccessPolicy* access)
      : engine_(std::move(engine)), access_(access) {}
  std::unique_ptr<ModuleSession> Attach(const SessionInfo& session) override {
    return std::make_unique<eqdm::EqdmSession>(*engine_, session, access_);
  }

 private:
  std::unique_ptr<eqdm::Engine> engine_;
  AccessPolicy* access_;
};

}  // namespace

std::unique_ptr<Module> MakeEqdmModule(const EqdmOptions& options, std::string* error) {
  std::string ignored;
  std::string* why = error ? error : &ignored;
  plat::Clock& clock = options.clock ? *options.clock : plat::Clock::Default();
  auto engine = eqdm::Engine::Create(options.db_dir, options.schema_dir, clock, why);
  if (!engine) return nullptr;
  return std::make_unique<EqdmModule>(std::move(engine), options.access);
}

}  // namespace quorbis
