// Module 1, "_eqdm": one engine for the process, one EqdmSession per
// attached client session.
#include "eqdm_module.h"

#include "engine.h"
#include "engine_session.h"
#include "eqdm_session.h"

namespace quorbis {
namespace {

class EqdmModule final : public Module, public EngineAdmin {
 public:
  EqdmModule(std::unique_ptr<eqdm::Engine> engine, AccessPolicy* access)
      : engine_(std::move(engine)), access_(access) {}
  std::unique_ptr<ModuleSession> Attach(const SessionInfo& session) override {
    // Each session keeps a reference to the one engine, so all clients work on the same engine
    // state.
    return std::make_unique<eqdm::EqdmSession>(*engine_, session, access_);
  }

  int16_t InitializeDatabase(const std::string& name) override {
    // A short-lived session with its own open, given null where EqdmSession passes itself as the
    // access check. It ends with this method.
    eqdm::EngineSession session(*engine_, nullptr);
    uint16_t db = 0;
    int16_t rc = session.Open(name, "s", &db);
    if (rc != 0) return rc;
    rc = session.Initialize(db);
    // Close comes after Initialize whether that succeeded or not, and its own status is dropped so
    // that the caller gets the removal's.
    session.Close(db);
    return rc;
  }

  std::vector<std::string> Databases() override { return engine_->Names(); }

 private:
  std::unique_ptr<eqdm::Engine> engine_;
  AccessPolicy* access_;
};

}  // namespace

std::unique_ptr<Module> MakeEqdmModule(const EqdmOptions& options, std::string* error, EngineAdmin** admin) {
  std::string ignored;
  std::string* why = error ? error : &ignored;
  plat::Clock& clock = options.clock ? *options.clock : plat::Clock::Default();
  auto engine = eqdm::Engine::Create(options.db_dir, options.schema_dir, clock, why);
  if (!engine) return nullptr;
  engine->SetSpaceGuard(options.space);
  auto module = std::make_unique<EqdmModule>(std::move(engine), options.access);
  // The raw pointer is taken before the return hands over ownership. Moving a unique_ptr does not
  // move the object, so the pointer stays good.
  if (admin) *admin = module.get();
  return module;
}

}  // namespace quorbis
