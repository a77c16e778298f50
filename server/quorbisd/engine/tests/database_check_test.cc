// The engine's structure check and the storage's copy, on real database
// files: faults put in beside the engine are each found; a sound database
// and its copy have none.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "database_check.h"
#include "engine_fixture.h"

namespace quorbis::eqdm {
namespace {

using namespace quorbis::eqdm::testing;

// Record types 10000 and 10001 and the set 20000 of vxtpdrv, as the session calls take them; the
// texts the faults are checked for name the two types by these numbers.
constexpr uint16_t kDrive = 10000, kError = 10001, kErrors = 20000;
// The drive's key field. The faults add entries to its index directly, so the entries need not
// agree with what the drive records hold.
constexpr uint32_t kAddressField = 21;

class DatabaseCheckTest : public EngineFixture {
 protected:
  // vxtpdrv with two drives, the first owning two errors.
  void SetUp() override {
    EngineFixture::SetUp();
    uint16_t db = 0;
    auto s = OpenSession("vxtpdrv", &db);
    for (const char* name : {"D1", "D2"}) {
      ASSERT_EQ(s->FillNew(db, kDrive, Drive(name)), kOk);
      uint32_t a = 0;
      ASSERT_EQ(s->CrGet(db, &a), kOk);
      drives_.push_back(a);
    }
    // The loop left D2 current, and SetFromRecord takes the owner from the current record, so D1
    // is made current first. The owner then stays put while each new error becomes current and is
    // connected to it.
    ASSERT_EQ(s->CrSet(db, drives_[0]), kOk);
    ASSERT_EQ(s->SetFromRecord(db, kErrors, true), kOk);
    for (uint16_t tape : {1, 2}) {
      ASSERT_EQ(s->FillNew(db, kError, DriveError(tape)), kOk);
      uint32_t a = 0;
      ASSERT_EQ(s->CrGet(db, &a), kOk);
      errors_.push_back(a);
      ASSERT_EQ(s->Connect(db, kErrors), kOk);
    }
  }

  std::string Path() { return engine_->Find("vxtpdrv")->path(); }

  // Opens the file anew and runs both checks into one list, the file check first, so its findings
  // come before those of the structure check. A finding is not a failure of the call: both must
  // return kOk even on a faulty database, and only the list tells the two apart.
  std::vector<std::string> Check(const std::string& path) {
    std::string error;
    auto storage = OpenSqliteStorage(path, root_.clock(), false, &error, true);
    EXPECT_TRUE(storage) << error;
    std::vector<std::string> problems;
    if (!storage) return problems;
    EXPECT_EQ(storage->CheckFiles(&problems), kOk);
    EXPECT_EQ(CheckStructure(engine_->Find("vxtpdrv")->schema(), *storage, &problems), kOk);
    return problems;
  }

  std::vector<uint32_t> drives_, errors_;
};

TEST_F(DatabaseCheckTest, SoundDatabaseAndItsCopyHaveNoProblems) {
  EXPECT_EQ(Check(Path()), std::vector<std::string>{});
  std::string error;
  auto storage = engine_->Find("vxtpdrv")->ConnectReader(&error);
  ASSERT_TRUE(storage) << error;
  const std::string copy = root_.dir() + "/copy.db";
  ASSERT_EQ(storage->CopyTo(copy, &error), kOk) << error;
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  // Masks off the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(stat((copy + "-wal").c_str(), &st), 0) << "the copy must not need a WAL beside it";
  EXPECT_EQ(Check(copy), std::vector<std::string>{});
  uint64_t bytes = 0, records = 0;
  auto copied = OpenSqliteStorage(copy, root_.clock(), false, &error, true);
  ASSERT_EQ(copied->Size(&bytes, &records), kOk);
  // The two drives and two errors of SetUp.
  EXPECT_EQ(records, 4u);
  EXPECT_GT(bytes, 0u);
}

TEST_F(DatabaseCheckTest, FindsEachFaultPutInBesideTheEngine) {
  struct Fault {
    const char* name;
    std::function<void(Storage&)> put;
    const char* shows;
  };
  // 100 past the second drive, where SetUp has put no record.
  const uint32_t missing = drives_[1] + 100;
  const Fault faults[] = {
      {"dangling key entry", [&](Storage& s) { s.InsertKey(kAddressField, "ZZZZ", missing); },
       "the record does not exist"},
      {"key of the wrong value", [&](Storage& s) { s.InsertKey(kAddressField, "XXXX", drives_[1]); },
       "the key is not the record's value"},
      {"key entry on an error record", [&](Storage& s) { s.InsertKey(kAddressField, "D1", errors_[0]); },
       "is of type 10001, not 10000"},
      {"link to a missing owner", [&](Storage& s) { s.Connect(kErrors, missing, errors_[1] + 50); },
       "the owner does not exist"},
      {"link whose owner is an error", [&](Storage& s) {
         // SetUp connected errors_[1] to the first drive, so that link goes before the error is
         // placed under another error.
         s.Disconnect(kErrors, errors_[1]);
         s.Connect(kErrors, errors_[0], errors_[1]);
       },
       "the owner is of type 10001, not 10000"},
      {"record of a type the schema lacks", [&](Storage& s) { s.InsertRecord(missing, 4242, "x"); },
       "which the schema does not have"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    // Each on a fresh copy of the sound database.
    std::string error;
    const std::string copy = root_.dir() + "/fault.db";
    // Drops the file of the round before, so that its fault cannot show up in this one.
    std::remove(copy.c_str());
    ASSERT_EQ(engine_->Find("vxtpdrv")->ConnectReader(&error)->CopyTo(copy, &error), kOk) << error;
    {
      // The block closes this storage before Check opens the same file.
      auto s = OpenSqliteStorage(copy, root_.clock(), false, &error);
      ASSERT_TRUE(s) << error;
      f.put(*s);
    }
    std::vector<std::string> problems = Check(copy);
    ASSERT_FALSE(problems.empty());
    // Only the first finding is compared, since one fault may give rise to more than one.
    EXPECT_NE(problems[0].find(f.shows), std::string::npos) << problems[0];
  }
}

TEST_F(DatabaseCheckTest, ReportsAtMostTheLimitAndSaysHowManyMore) {
  std::string error;
  {
    auto s = OpenSqliteStorage(Path(), root_.clock(), false, &error);
    // Ten entries whose addresses have no record, each of them one problem. With a limit of 3,
    // three are listed and a fourth line counts the rest: 10 - 3 = 7.
    for (uint32_t i = 0; i < 10; ++i) s->InsertKey(kAddressField, "Q" + std::to_string(i), 0x00F00000 + i);
  }
  auto storage = OpenSqliteStorage(Path(), root_.clock(), false, &error, true);
  std::vector<std::string> problems;
  ASSERT_EQ(CheckStructure(engine_->Find("vxtpdrv")->schema(), *storage, &problems, 3), kOk);
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[3], "7 more problems not shown");
}

TEST_F(DatabaseCheckTest, SqlitesOwnCheckFindsADamagedIndexPage) {
  std::string error;
  const std::string copy = root_.dir() + "/damaged.db";
  ASSERT_EQ(engine_->Find("vxtpdrv")->ConnectReader(&error)->CopyTo(copy, &error), kOk) << error;
  // The cells of the key table's root page (an index b-tree, WITHOUT
  // ROWID) overwritten: the header still counts them.
  sqlite3* db = nullptr;
  // A plain SQLite connection is enough to learn where the index starts; it is closed before the
  // bytes are changed beneath it.
  ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT rootpage, (SELECT page_size FROM pragma_page_size()) FROM sqlite_schema"
                               " WHERE name = 'keys'",
                               -1, &s, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  const long page = sqlite3_column_int64(s, 0), size = sqlite3_column_int64(s, 1);
  sqlite3_finalize(s);
  sqlite3_close(db);
  {
    std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so page 4 of 4096 bytes starts at 12288 and its second half at
    // 14336. Cells fill a page from its end, so this hits them and leaves the header at the start
    // of the page as it was.
    file.seekp((page - 1) * size + size / 2);
    std::string junk(static_cast<size_t>(size / 2), '\x5a');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto storage = OpenSqliteStorage(copy, root_.clock(), false, &error, true);
  ASSERT_TRUE(storage) << error;
  std::vector<std::string> problems;
  int16_t files = storage->CheckFiles(&problems);
  int16_t structure = CheckStructure(engine_->Find("vxtpdrv")->schema(), *storage, &problems);
  // Reported either way: as SQLite's findings, or as a walk that fails.
  EXPECT_TRUE(!problems.empty() || files != kOk || structure != kOk);
  // CheckFiles ran first on the shared list, so what it found stands at the front.
  if (!problems.empty()) {
    EXPECT_NE(problems[0].find("SQLite: "), std::string::npos) << problems[0];
  }
}

}  // namespace
}  // namespace quorbis::eqdm
