// What a program of the backup product written in C meets through
// libcatclient.so (catalog_caller): a daemon that forks its workers, a
// library that could not load, and the module calls as documented.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "callhub.h"
#include "catalog_fixture.h"
#include "catclient.h"
#include "plat/child_process.h"
#include "plat/file.h"
#include "plat/test_root.h"
#include "recstub.h"
#include "tbtool.h"

namespace {

const std::string& kRoot = quorbis_test::Root();

struct CallerRun {
  int exit_code = -1;
  std::set<std::string> lines;  // of its standard output
  std::string errors;
};

CallerRun Caller(const std::vector<std::string>& args, const plat::ChildOptions& given = {}) {
  plat::ChildOptions options = given;
  options.output_to_pipe = true;
  options.error_output = kRoot + "/caller.err";
  std::vector<std::string> argv = {quorbis_test::Bin() + "catalog_caller"};
  argv.insert(argv.end(), args.begin(), args.end());
  plat::ChildProcess caller;
  CallerRun run;
  if (!caller.Start(argv, options)) return run;
  std::string said = caller.ReadOutputUntil("\x01", 120000);  // all of it
  if (!caller.Wait(60000)) return run;
  run.exit_code = caller.exit_code();
  std::istringstream in(said);
  for (std::string line; std::getline(in, line);) run.lines.insert(line);
  run.errors = plat::TestRoot::Read(kRoot + "/caller.err");
  return run;
}

// The names of the tapes in vxtape.
std::set<std::string> TapeNames() {
  std::set<std::string> names;
  std::int16_t session = catclient_test::Login();
  std::uint32_t db = catclient_test::OpenDb(session, "vxtape", "r");
  for (int16_t st = d_keyfrst(32, db); st == 0; st = d_keynext(32, db)) {
    VXDBTapeRecord r{};
    EXPECT_EQ(d_recread(10000, &r, db), 0);
    names.insert(std::string(r.name, strnlen(r.name, sizeof r.name)));
  }
  s_logout(session);
  return names;
}

// The records of `record` in `database`.
int RecordCount(const char* database, std::int16_t record) {
  std::int16_t session = catclient_test::Login();
  std::uint32_t db = catclient_test::OpenDb(session, database, "r");
  int n = 0;
  for (int16_t st = d_recfrst(record, db); st == 0; st = d_recnext(db)) ++n;
  s_logout(session);
  return n;
}

TEST(CatalogCaller, AForkingDaemonsChildrenKeepWhatTheyRegister) {
  ASSERT_TRUE(catclient_test::FreshCatalog());
  CallerRun run = Caller({"fork-register", "FORKED1", "FORKED2"});
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  // This test is the new process that looks.
  std::set<std::string> tapes = TapeNames();
  EXPECT_EQ(tapes.count("FORKED1"), 1u);
  EXPECT_EQ(tapes.count("FORKED2"), 1u);
}

TEST(CatalogCaller, ALibraryThatDidNotLoadRefusesEveryCallAndStoresNothing) {
  ASSERT_TRUE(catclient_test::FreshCatalog());
  catclient_test::MapLibrary("VXLOG.DLL", "libvxlog_recorder.so");
  std::filesystem::remove(kRoot + "/vxlog-events.txt");
  // A drive record that a database initialisation would remove.
  {
    std::int16_t session = catclient_test::Login();
    std::uint32_t drives = catclient_test::OpenDb(session, "vxtpdrv");
    VXDBDriveRecord drive{};
    drive.address[0] = 1;
    ASSERT_EQ(d_fillnew(10000, &drive, drives), 0);
    s_logout(session);
  }
  // Its runtime directory has a plain file where the named objects' directory
  // belongs; the server's pipes are those of the test.
  const std::string runtime = kRoot + "/refused-run";
  std::filesystem::create_directories(runtime);
  ASSERT_EQ(plat::WriteFileAtomic(runtime + "/kobj", "not a directory"), plat::kSuccess);
  std::error_code ec;
  std::filesystem::create_directory_symlink(kRoot + "/run/pipe", runtime + "/pipe", ec);
  plat::ChildOptions options;
  options.env = {"VAULTRIX_RUNTIME=" + runtime};
  CallerRun run = Caller({"refused"}, options);
  ASSERT_EQ(run.exit_code, 0) << run.errors;

  const std::vector<std::string> expected = {
      "VXDBIsRunning 0",
      "VXDBConnectToDBServer 0",
      "VXDBLogin -1",
      "VXDBLoginToComputer -1",
      "VXDBShutDownServer -1",
      "VXDBGetDBSemaphoreHandle 0",
      "VXDBRaiseDBSemaphore 6",
      "VXDBLowerDBSemaphore 6",
      "VXDBGetNameID 0",
      "VXDBGetNameIDNoLock 0",
      "VXDBGetNameIDOnly 0",
      "VXDBGetName 0",
      "VXDBGetStringID 0",
      "VXDBGetStringIDOnly 0",
      "VXDBGetString 0",
      "VXDBRegisterTape -1",
      "VXDBFormatTape -1",
      "VXDBEraseTape -1",
      "VXDBUpdateTape -1",
      "VXDBGetTapeRecord -1",
      "VXDBGetTapeInfo -1",
      "VXDBRegisterTapeDrv -1",
      "VXDBHeadCleanTapeDrv -1",
      "VXDBGetHeadCleanTapeDrv -1",
      "VXDBUsageTimeTapeDrv -1",
      "VXDBRegisterTapeDrvErr -1",
      "VXDBGetCombinedPathID 0",
      "VXDBCombineHostIDPathID 0",
      "VXDBPutObject -1",
      "VXDBGetObject -1",
      "VXDBGetServerList null 0",
      "VXDBGetComputerList null 0",
      "VXDBGetVolumeList null 0",
      "VXDBGetDataList null 0",
      "VXDBGetTapeList null 0",
      "VXDBGetSessionList null 0",
      "VXDBGetVersionHistory null 0",
      "VXDBGetTapeSessionInfo null 0",
      "VXDBGetDBServerStatus 0",   // all four values zeroed
      "VXDBGetDBServerConfig 0",   // no setting passes for read
      "VXDBInitializeDatabase -1",
      "VXDBGetDatabaseAccessMode -1",
      "VXDBSetDatabaseAccessMode -1",
      "VXDBGetMinDiskFreeSpace 10485760",  // the value that stands for "not read"
      "VXDBSetMinDiskFreeSpace -1",
      "VXDBLoadEM -1",
      "VXDBLoadEM handle 0",
      "VXDBUnloadEM -1",
      "VXDBemPurgeCatUp -1",
      "VXDBemPurgeCatSession -1",
      "VXDBemGetDiskSpace -1",
      "VXDBemGetDataList null 0",
      "VXDBemGetDetailList null 0",
      "VXDBemGetVersionHistory null 0",
      "VXDBemGetVolumeVersionHistory null 0",
      "VXDBemGetServerList null 0",
      "VXDBemGetVolumeList null 0",
      "VXDBemGetTapeList null 0",
      "VXDBemGetSessionList null 0",
      "VXDBemGetJobRecList null 0",
      "VXDBemGetTapeRecList null 0",
      "VXDBemGetSessRecList null 0",
      "VXDBemGetFileByTapeView null 0",
  };
  for (const std::string& line : expected) EXPECT_EQ(run.lines.count(line), 1u) << line;

  // Nothing it was asked to store is there, and the server still runs.
  EXPECT_TRUE(TapeNames().empty());
  EXPECT_EQ(RecordCount("vxtpdrv", 10000), 1);
  EXPECT_EQ(RecordCount("vxtpdrv", 10001), 0);
  std::int16_t session = catclient_test::Login();
  ASSERT_NE(session, 0);
  std::uint32_t strings = catclient_test::OpenDb(session, "vxobject", "r");
  std::uint32_t data = catclient_test::OpenDb(session, "vxtpsdat", "r");
  EXPECT_EQ(VXDBGetStringIDOnly(strings, "REFUSEDSTRING"), 0u);
  EXPECT_EQ(VXDBGetNameIDOnly(data, "REFUSEDNAME"), 0u);
  d_iclose(strings);
  d_iclose(data);
  char value[16];
  EXPECT_NE(VXDBGetObject(session, 1, "REFUSEDOBJECT", value, sizeof value), 0);
  s_logout(session);
  EXPECT_EQ(TbToolReadDword(nullptr, "Database", nullptr, "PruningDays", 5), 5u);
  // The load's failure was logged.
  std::string logged = plat::TestRoot::Read(kRoot + "/vxlog-events.txt");
  EXPECT_EQ(logged.rfind("4002|CATCLIENT.DLL|", 0), 0u) << logged;
}

TEST(CatalogCaller, ModuleCallsAsDocumented) {
  ASSERT_TRUE(catclient_test::ServeAsCatalogModule("libqdsdll.so"));
  CallerRun run = Caller({"module"});
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  const std::vector<std::string> expected = {
      // A zero module handle returns 0 at once.
      "VXDBemPurgeCatUp 0 0",
      "VXDBemPurgeCatUp 0 value 0",
      "VXDBemPurgeCatSession 0 0",
      "VXDBemPurgeCatSession 0 value 0",
      // Nowhere to put the handle: nothing is loaded or attached.
      "VXDBLoadEM NULL -52",
      // Through a declaration with no text size: the text, four values,
      // and nothing written past the text's room.
      "VXDBemGetDiskSpace 0",
      "VXDBemGetDiskSpace text " + kRoot + "/db",
      "VXDBemGetDiskSpace measured 1",
      "VXDBemGetDiskSpace guard 1",
      "VXDBemGetDiskSpace 0 handle 0",
      "VXDBemGetDiskSpace 0 handle cleared 1",
      "VXDBemGetDiskSpace 0 session 0",
      "VXDBemGetDiskSpace 0 session cleared 1",
  };
  for (const std::string& line : expected) EXPECT_EQ(run.lines.count(line), 1u) << line;
}

}  // namespace
