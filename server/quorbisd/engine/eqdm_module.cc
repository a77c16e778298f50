// Module 1, "_eqdm": one engine for the process, one EqdmSession per
// attached client session.
#include "eqdm_module.h"

#include "database_check.h"
#include "engine.h"
#include "status.h"
#include "engine_session.h"
#include "eqdm_session.h"

namespace quorbis {
namespace {

class EqdmModule final : public Module, public EngineAdmin {
 public:
  EqdmModule(std::unique_ptr<eqdm::Engine> engine, AccessPolicy* access)
      : engine_(std::move(engine)), access_(access) {}
  std::unique_ptr<ModuleSession> Attach(const SessionInfo& session) override {
    return std::make_unique<eqdm::EqdmSession>(*engine_, session, access_);
  }

  int16_t InitializeDatabase(const std::string& name) override {
    eqdm::EngineSession session(*engine_, nullptr);
    uint16_t db = 0;
    int16_t rc = session.Open(name, "s", &db);
    if (rc != 0) return rc;
    rc = session.Initialize(db);
    session.Close(db);
    return rc;
  }

  std::vector<std::string> Databases() override { return engine_->Names(); }

  int16_t CopyDatabase(const std::string& name, const std::string& path, std::string* error) override {
    std::unique_ptr<eqdm::Storage> storage = Reader(name, error);
    if (!storage) return error->empty() ? eqdm::kNoDatabase : eqdm::kStorageFailed;
    return storage->CopyTo(path, error);
  }

  int16_t CheckDatabase(const std::string& name, std::vector<std::string>* problems) override {
    std::string error;
    std::unique_ptr<eqdm::Storage> storage = Reader(name, &error);
    if (!storage) {
      problems->push_back(error.empty() ? "no database " + name : error);
      return error.empty() ? eqdm::kNoDatabase : eqdm::kStorageFailed;
    }
    int16_t rc = storage->CheckFiles(problems);
    if (rc != eqdm::kOk && rc != eqdm::kNotSupported) {
      problems->push_back("the storage's own check failed (" + std::to_string(rc) + ")");
      return rc;
    }
    rc = eqdm::CheckStructure(engine_->Find(name)->schema(), *storage, problems);
    if (rc != eqdm::kOk) problems->push_back("the records, keys and links cannot be read (" + std::to_string(rc) + ")");
    return rc;
  }

  int16_t DatabaseSize(const std::string& name, uint64_t* bytes, uint64_t* records) override {
    std::string error;
    std::unique_ptr<eqdm::Storage> storage = Reader(name, &error);
    if (!storage) return error.empty() ? eqdm::kNoDatabase : eqdm::kStorageFailed;
    return storage->Size(bytes, records);
  }

  std::vector<LockView> Locks() override {
    std::vector<LockView> out;
    for (const std::string& name : engine_->Names()) {
      eqdm::SharedDatabase* db = engine_->Find(name);
      const eqdm::Schema& schema = db->schema();
      auto what = [&](const eqdm::LockTarget& t) -> std::string {
        switch (t.kind) {
          case eqdm::LockKind::kRecord:
            return "record " + eqdm::AddressText(t.id);
          case eqdm::LockKind::kRecordType: {
            const eqdm::RecordDef* rec = schema.RecordOfFile(static_cast<uint8_t>(t.id));
            return "record type " + (rec ? rec->name : std::to_string(t.id));
          }
          case eqdm::LockKind::kSet: {
            int index = schema.SetIndex(static_cast<uint16_t>(t.id));
            return "set " + (index >= 0 ? schema.sets[static_cast<size_t>(index)].name : std::to_string(t.id));
          }
        }
        return "?";
      };
      for (const auto& held : db->locks().Held()) out.push_back({held.owner, name, what(held.target), held.write, false});
      for (const auto& wait : db->locks().Waiting()) out.push_back({wait.owner, name, what(wait.target), wait.write, true});
      if (const void* writer = db->Writer()) out.push_back({writer, name, "write turn", true, false});
      for (const void* waiter : db->TurnWaiters()) out.push_back({waiter, name, "write turn", true, true});
    }
    return out;
  }

 private:
  // A reading connection to the database, or null: `*error` stays empty
  // when there is no such database.
  std::unique_ptr<eqdm::Storage> Reader(const std::string& name, std::string* error) {
    error->clear();
    eqdm::SharedDatabase* db = engine_->Find(name);
    if (!db) return nullptr;
    std::unique_ptr<eqdm::Storage> storage = db->ConnectReader(error);
    if (!storage && error->empty()) *error = name + ": cannot be opened";
    return storage;
  }

  std::unique_ptr<eqdm::Engine> engine_;
  AccessPolicy* access_;
};

}  // namespace

std::unique_ptr<Module> MakeEqdmModule(const EqdmOptions& options, std::string* error, EngineAdmin** admin) {
  std::string ignored;
  std::string* why = error ? error : &ignored;
  plat::Clock& clock = options.clock ? *options.clock : plat::Clock::Default();
  auto engine = eqdm::Engine::Create(options.db_dir, options.schema_dir, clock, why, false, options.storage);
  if (!engine) return nullptr;
  engine->SetSpaceGuard(options.space);
  auto module = std::make_unique<EqdmModule>(std::move(engine), options.access);
  if (admin) *admin = module.get();
  return module;
}

}  // namespace quorbis
