/*
 * Keeps one real server process for the whole test program and gives tests sessions, databases,
 * record counts and settings to use with it. The process is held by Server(): EnsureServer()
 * starts it when it is not running, and FreshCatalog() stops it, deletes the databases and starts
 * it again. Settings are written to the registry and files under the test root, which the server
 * and the library under test share. Tests therefore share the server and must undo settings that
 * others would notice.
 */
#include "catalog_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "callhub.h"
#include "login_settings.h"
#include "plat/file.h"
#include "plat/library.h"
#include "plat/registry.h"
#include "plat/root.h"
#include "recstub.h"
#include "tbtool.h"

namespace catclient_test {

namespace {

// Stopped by the test environment's tear-down, not at exit, when the
// clocks its stop waits on may already be gone.
std::unique_ptr<quorbis_test::ServerProcess>& Server() {
  static auto* server = new std::unique_ptr<quorbis_test::ServerProcess>;
  return *server;
}

class StopServerAtTheEnd : public ::testing::Environment {
 public:
  void TearDown() override { StopServer(); }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here. Registering it in
// a static initialiser puts it in place before the tests run.
const auto* const kStopServer = ::testing::AddGlobalTestEnvironment(new StopServerAtTheEnd);

plat::Registry ProcessRegistry() { return plat::Registry(plat::Root::At(quorbis_test::Root()).RegistryDir()); }

plat::RegKey CreateKey(const std::string& path) {
  plat::RegKey key;
  // EXPECT is used because ASSERT needs a function returning void; after a failure the caller
  // still gets a key, though not an opened one.
  EXPECT_EQ(ProcessRegistry().CreateKey(plat::Hive::kLocalMachine, path, "", 0, plat::KEY_ALL_ACCESS, &key,
                                        nullptr),
            plat::kSuccess);
  return key;
}

bool StartServer() {
  Server() = std::make_unique<quorbis_test::ServerProcess>();
  return Server()->Start();
}

}  // namespace

bool EnsureServer() {
  // Runs once per process and before the first start; later restarts rely on the same schemas and
  // user.
  static bool prepared = [] {
    quorbis_test::UseShippedSchemas();
    quorbis_test::AddUser("admin", "mantle");
    return true;
  }();
  // A server that ended by itself, as after a shutdown test, is still held but not running, so a
  // new one is started.
  if (Server() && Server()->child().running()) return prepared;
  return StartServer();
}

bool FreshCatalog() {
  // Called first for its one-time preparation, even though the server is stopped again at once:
  // the databases must not be deleted under a running server.
  EnsureServer();
  StopServer();
  quorbis_test::RemoveDatabases({"vxtape", "vxtpsdat", "vxtpdrv", "vxobject"});
  return StartServer();
}

void StopServer() {
  if (Server()) Server()->child().Stop();
  Server().reset();
}

bool ServeAsCatalogModule(const std::string& library) {
  const std::string modules = quorbis_test::Root() + "/modules-" + library;
  std::filesystem::create_directories(modules);
  // Whichever module is chosen, it is copied under the one name the catalog loads. The directory
  // setting is written before the restart, so the new server starts with it.
  std::filesystem::copy_file(quorbis_test::TestModuleDirectory() + "/" + library, modules + "/libqdsdll.so",
                             std::filesystem::copy_options::overwrite_existing);
  quorbis_test::SetServerString("ModuleDirectory", modules);
  return FreshCatalog();
}

std::int16_t Login() {
  std::int16_t session = 0;
  return s_login("VAULTRIX", "admin", "mantle", &session) == 0 ? session : 0;
}

std::uint32_t OpenDb(std::int16_t session, const char* name, const char* mode) {
  std::uint32_t db = 0;
  return d_open(name, mode, session, &db) == 0 ? db : 0;
}

std::set<std::uint16_t> SessionNumbers(std::uint32_t tape_db) {
  std::set<std::uint16_t> numbers;
  // An error ends the walk just as the end of the keys does, so a failed read shows up as a
  // smaller set.
  for (std::int16_t st = d_keyfrst(1018, tape_db); st == 0; st = d_keynext(1018, tape_db)) {
    std::uint16_t n = 0;
    if (d_keyread(1018, &n, tape_db) == 0) numbers.insert(n);
  }
  return numbers;
}

std::uint32_t DataRecordCount(std::uint32_t data_db, std::uint16_t session) {
  const std::uint16_t key[2] = {session, 0};
  std::uint32_t n = 0;
  for (std::int16_t st = d_pkeyfind(13, 1, 2, key, data_db); st == 0; st = d_pkeynext(13, 1, 2, key, data_db)) ++n;
  return n;
}

void SetPassword(const std::string& password) {
  plat::Platform platform(plat::Root::At(quorbis_test::Root()), plat::Clock::Default(),
                          plat::Platform::Default().events());
  std::string path = catclient::PasswordPath(platform);
  if (password.empty()) {
    plat::DeleteFile(path);
    return;
  }
  plat::CreateDirectories(quorbis_test::Root() + "/catclient", 0700);
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(plat::WriteFileAtomic(path, password, 0600), plat::kSuccess);
}

void SetLoginString(const std::string& name, const std::string& value) {
  plat::RegKey key = CreateKey(catclient::kLoginKey);
  if (value.empty()) {
    key.DeleteValue(name);
  } else {
    ASSERT_EQ(key.SetString(name, value), plat::kSuccess);
  }
}

void SetDatabaseDword(const std::string& name, std::uint32_t value) {
  ASSERT_EQ(CreateKey(std::string(TBTOOL_SETTINGS_KEY) + "\\Database").SetDword(name, value), plat::kSuccess);
}

void ClearDatabaseDword(const std::string& name) {
  CreateKey(std::string(TBTOOL_SETTINGS_KEY) + "\\Database").DeleteValue(name);
}

void MapLibrary(const std::string& windows_name, const std::string& file) {
  ASSERT_EQ(CreateKey(plat::kLibraryMapKey).SetString(windows_name, std::string(VAULTRIX_BINARY_DIR) + "/lib/" + file),
            plat::kSuccess);
}

}  // namespace catclient_test
