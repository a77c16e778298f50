// Module 1, "_eqdm": one engine for the process, one EqdmSession per
// attached client session.
#include "eqdm_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "database_check.h"
#include "engine.h"
#include "plat/file.h"
#include "status.h"
#include "engine_session.h"
#include "eqdm_session.h"

namespace quorbis {
namespace {

namespace fs = std::filesystem;

// Serves two sides over one Engine: Module attaches client sessions, and EngineAdmin looks after
// whole databases. The administrative calls find a database by name for each call and keep no
// state of their own beyond the lock on changes.
class EqdmModule final : public Module, public EngineAdmin {
 public:
  EqdmModule(std::unique_ptr<eqdm::Engine> engine, AccessPolicy* access, std::string schema_dir)
      : engine_(std::move(engine)), access_(access), schema_dir_(std::move(schema_dir)) {}
  std::unique_ptr<ModuleSession> Attach(const SessionInfo& session) override {
    return std::make_unique<eqdm::EqdmSession>(*engine_, session, access_);
  }

  // Goes through a short-lived EngineSession of its own, without a client behind it. The database
  // is closed whether Initialize worked or not, and the result of Initialize is what the caller
  // gets.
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
    // Reader leaves the text empty only when the name is unknown, and that is how the two codes
    // are told apart. CheckDatabase and DatabaseSize depend on the same rule.
    if (!storage) return error->empty() ? eqdm::kNoDatabase : eqdm::kStorageFailed;
    return storage->CopyTo(path, error);
  }

  // Checks in two stages: first the storage's own files, then the records, keys and links against
  // the schema. If the first stage fails, the second is not tried.
  int16_t CheckDatabase(const std::string& name, std::vector<std::string>* problems) override {
    std::string error;
    std::unique_ptr<eqdm::Storage> storage = Reader(name, &error);
    if (!storage) {
      problems->push_back(error.empty() ? "no database " + name : error);
      return error.empty() ? eqdm::kNoDatabase : eqdm::kStorageFailed;
    }
    int16_t rc = storage->CheckFiles(problems);
    // A storage that has no check of its own answers kNotSupported. That is no failure, and the
    // structure check still runs.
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

  std::string SchemaFile(const std::string& name) override {
    std::error_code ec;
    const std::string file = Lower(name) + ".schema";
    // The made directory is searched first, so a schema there wins over one of the same name in
    // the installation's directory. File names are lower case: Stock is looked up as stock.schema.
    for (const std::string& dir : {MadeDir(), schema_dir_})
      if (fs::is_regular_file(dir + "/" + file, ec)) return dir + "/" + file;
    return "";
  }

  // Makes a new database with the source's schema; no records are copied here. The lock is held
  // from the first check to Add, so two calls cannot both find the target name free.
  int16_t CloneDatabase(const std::string& source, const std::string& target, std::string* error) override {
    std::lock_guard<std::mutex> lock(change_mu_);
    // Must come before the name is put into a path below.
    if (!ValidName(target)) return eqdm::kBadRequest;
    if (!engine_->Find(source)) return eqdm::kNoDatabase;
    // A schema file may exist for a database the engine has not loaded, so the disk is checked as
    // well as the engine; otherwise that file would be overwritten.
    if (engine_->Find(target) || !SchemaFile(target).empty()) return eqdm::kDuplicate;
    std::ifstream in(SchemaFile(source));
    if (!in) return eqdm::kNoDatabase;
    // The source's schema text with the database line naming the target.
    std::string text, line;
    bool named = false;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string first;
      words >> first;
      // Only the first line whose first word is database is replaced, and it is replaced whole.
      // Reading by word ignores leading blanks, so an indented line is found too.
      if (!named && first == "database") {
        line = "database " + target;
        named = true;
      }
      text += line + "\n";
    }
    eqdm::Schema schema;
    // The new text is parsed before it is written, so a schema that does not parse leaves no file
    // behind.
    if (!named || !eqdm::ParseSchema(text, &schema, error)) return eqdm::kStorageFailed;
    std::error_code ec;
    fs::create_directories(MadeDir(), ec);
    ::chmod(MadeDir().c_str(), 0700);  // the server's own, as the database directory
    const std::string path = MadeDir() + "/" + Lower(target) + ".schema";
    if (plat::WriteFileAtomic(path, text, 0600) != plat::kSuccess) {
      *error = path + ": cannot be written";
      return eqdm::kStorageFailed;
    }
    if (!engine_->Add(std::move(schema))) return eqdm::kDuplicate;
    return eqdm::kOk;
  }

  // Takes in a database whose schema file is already in one of the two directories, without a
  // restart.
  int16_t AddDatabase(const std::string& name, std::string* error) override {
    std::lock_guard<std::mutex> lock(change_mu_);
    if (engine_->Find(name)) return eqdm::kDuplicate;
    const std::string file = SchemaFile(name);
    eqdm::Schema schema;
    if (file.empty()) return eqdm::kNoDatabase;
    if (!eqdm::LoadSchema(file, &schema, error)) return eqdm::kStorageFailed;
    // The file was found by its name, but the engine is given the name inside it. The two must
    // agree, apart from case, or a database other than the one asked for would be added.
    if (Lower(schema.name) != Lower(name)) {
      *error = file + ": describes database " + schema.name;
      return eqdm::kStorageFailed;
    }
    return engine_->Add(std::move(schema)) ? eqdm::kOk : eqdm::kDuplicate;
  }

  // Nothing is erased: the files are moved to a directory under deleted, named after the database
  // and `now`, for example deleted/stock-100 for Stock and 100.
  int16_t DeleteDatabase(const std::string& name, int64_t now, std::string* error) override {
    std::lock_guard<std::mutex> lock(change_mu_);
    eqdm::SharedDatabase* db = engine_->Find(name);
    if (!db) return eqdm::kNoDatabase;
    // The installation's schemas are not the server's to remove: the
    // database would come back, empty, at the next start.
    const std::string schema = SchemaFile(name);
    // rfind with position 0 tests for a prefix. It works because SchemaFile builds its path from
    // the same MadeDir(), so the two must keep the same form.
    if (schema.rfind(MadeDir() + "/", 0) != 0) return eqdm::kReadOnly;
    if (engine_->storage().kind != eqdm::StorageConfig::Kind::kSqlite) return eqdm::kNotSupported;
    // Copied before Remove, since db must not be used once the engine has let go of the database.
    const std::string path = db->path();
    // The engine gives up the database before its files are moved. If it refuses, the files have
    // not been touched.
    if (int16_t rc = engine_->Remove(name); rc != eqdm::kOk) return rc;
    const std::string aside = engine_->db_dir() + "/deleted/" + Lower(name) + "-" + std::to_string(now);
    std::error_code ec;
    fs::create_directories(aside, ec);
    ::chmod((engine_->db_dir() + "/deleted").c_str(), 0700);
    ::chmod(aside.c_str(), 0700);
    // The -wal and -shm files are SQLite's companions to the database file and may be absent, so
    // missing files are skipped. They have to move along with it, because the -wal file can hold
    // committed changes. The schema goes last: if an earlier move fails, SchemaFile still finds
    // it.
    for (const std::string& from : {path, path + "-wal", path + "-shm", schema}) {
      if (!fs::exists(from, ec)) continue;
      if (std::rename(from.c_str(), (aside + "/" + fs::path(from).filename().string()).c_str()) != 0) {
        *error = from + ": cannot be moved into " + aside;
        return eqdm::kStorageFailed;
      }
    }
    return eqdm::kOk;
  }

  // Lists four things for each database: locks held, locks waited for, the session that has the
  // write turn and those queued for it. The last two values of an entry say whether it is
  // exclusive and whether it is still waiting.
  std::vector<LockView> Locks() override {
    std::vector<LockView> out;
    for (const std::string& name : engine_->Names()) {
      eqdm::SharedDatabase* db = engine_->Find(name);
      const eqdm::Schema& schema = db->schema();
      // The meaning of a target's id depends on its kind: a record address, a record type's file
      // number or a set number. If the schema does not know the number, the bare number is shown.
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
  static std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so each char is made unsigned
    // first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // A database name that is a plain file name (the engine names its files
  // after it).
  static bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 9) return false;  // the database record's 10-byte name
    // Letters, digits and underscores only: no slash or dot can get into the file names built from
    // it.
    for (char c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
  }
  std::string MadeDir() const { return engine_->db_dir() + "/" + eqdm::kMadeSchemas; }

  // A reading connection to the database, or null: `*error` stays empty
  // when there is no such database.
  std::unique_ptr<eqdm::Storage> Reader(const std::string& name, std::string* error) {
    // Cleared first because callers take an empty text to mean an unknown name; text left from
    // before would turn kNoDatabase into kStorageFailed.
    error->clear();
    eqdm::SharedDatabase* db = engine_->Find(name);
    if (!db) return nullptr;
    std::unique_ptr<eqdm::Storage> storage = db->ConnectReader(error);
    // Keeps that rule when the connection fails without saying why.
    if (!storage && error->empty()) *error = name + ": cannot be opened";
    return storage;
  }

  std::unique_ptr<eqdm::Engine> engine_;
  // Not owned: it is handed to each session at Attach and has to outlive them.
  AccessPolicy* access_;
  const std::string schema_dir_;
  // Clone, add and delete hold this from their first check to the end. The calls that only read do
  // not take it.
  std::mutex change_mu_;  // one database made or removed at a time
};

}  // namespace

// Returns null if the engine cannot be created, with the reason in *error when the caller gave
// one; *admin is then left unset.
std::unique_ptr<Module> MakeEqdmModule(const EqdmOptions& options, std::string* error, EngineAdmin** admin) {
  std::string ignored;
  std::string* why = error ? error : &ignored;
  plat::Clock& clock = options.clock ? *options.clock : plat::Clock::Default();
  auto engine = eqdm::Engine::Create(options.db_dir, options.schema_dir, clock, why, false, options.storage);
  if (!engine) return nullptr;
  // Set while the engine is still held here, before any session can attach.
  engine->SetSpaceGuard(options.space);
  auto module = std::make_unique<EqdmModule>(std::move(engine), options.access, options.schema_dir);
  // Points into the module that is returned and owns nothing, so it is valid only as long as that
  // module lives.
  if (admin) *admin = module.get();
  return module;
}

}  // namespace quorbis
