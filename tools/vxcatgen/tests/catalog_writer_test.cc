// The catalog writer's grouped writes against the real server: what
// another session sees of a group, and what a session that ends mid-group
// leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "catalog_fixture.h"
#include "catalog_writer.h"
#include "recstub.h"

namespace catclient_test {
namespace {

constexpr std::int16_t kDataRecord = 10000;

// The data records that `session` sees (committed ones, for another session).
int DataRecords(std::int16_t session) {
  std::uint32_t db = OpenDb(session, "vxtpsdat", "r");
  if (db == 0) return -1;
  int count = 0;
  for (std::int16_t st = d_recfrst(kDataRecord, db); st == 0; st = d_recnext(db)) ++count;
  d_iclose(db);
  return count;
}

VXDBDataRecord Record(std::uint16_t session) {
  VXDBDataRecord r{};
  r.session_number = session;
  r.kind = 7;
  return r;
}

class CatalogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FreshCatalog());
    writer_session_ = Login();
    reader_session_ = Login();
    ASSERT_NE(writer_session_, 0);
    ASSERT_NE(reader_session_, 0);
  }
  void TearDown() override {
    s_logout(reader_session_);
    if (writer_session_) s_logout(writer_session_);
  }
  std::int16_t writer_session_ = 0, reader_session_ = 0;
};

TEST_F(CatalogWriterTest, GroupsBecomeVisibleAtTheirCommitAndEachRecordAloneOnceGroupingEnds) {
  vxcatgen::CatalogWriter writer(writer_session_);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer.GroupWrites(3));
  // {records written so far, what the other session sees}
  const std::pair<int, int> steps[] = {{1, 0}, {2, 0}, {3, 3}, {5, 3}, {6, 6}, {7, 6}};
  int written = 0;
  for (auto [total, seen] : steps) {
    for (; written < total; ++written) ASSERT_NE(writer.AddDataRecord(Record(1)), 0u);
    EXPECT_EQ(DataRecords(reader_session_), seen) << "after " << total;
  }
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(DataRecords(reader_session_), 7);
  ASSERT_NE(writer.AddDataRecord(Record(1)), 0u);  // on its own again
  EXPECT_EQ(DataRecords(reader_session_), 8);
  EXPECT_EQ(DataRecords(writer_session_), 8);
}

TEST_F(CatalogWriterTest, ASessionEndingMidGroupKeepsTheCommittedGroupsOnly) {
  {
    vxcatgen::CatalogWriter writer(writer_session_);
    ASSERT_TRUE(writer.GroupWrites(4));
    for (int i = 0; i < 6; ++i) ASSERT_NE(writer.AddDataRecord(Record(2)), 0u);
    // The names of the open group are the session's own until the commit.
    ASSERT_NE(writer.Name("a name long enough for continuation records"), 0u);
    s_logout(writer_session_);
    writer_session_ = 0;
    EXPECT_FALSE(writer.Commit());
  }
  EXPECT_EQ(DataRecords(reader_session_), 4);
  std::uint32_t db = OpenDb(reader_session_, "vxtpsdat", "r");
  EXPECT_EQ(VXDBGetNameIDOnly(db, "a name long enough for continuation records"), 0u);
  d_iclose(db);
}

TEST_F(CatalogWriterTest, ANewWriterContinuesAfterTheCatalogsTapesAndSessions) {
  {
    vxcatgen::CatalogWriter writer(writer_session_);
    EXPECT_EQ(writer.last_session(), 0);
    EXPECT_EQ(writer.AddTape("WEEK-001", 1, 0, false), 1);
    for (std::uint16_t number : {3, 7, 5}) {
      VXDBSessionRecord s{};
      s.session_number = number;
      s.tape_number = 1;
      ASSERT_NE(writer.AddSession(s, "ALPHA", "C:"), 0u);
    }
  }
  vxcatgen::CatalogWriter writer(writer_session_);
  EXPECT_EQ(writer.last_session(), 7);
  EXPECT_EQ(writer.AddTape("WEEK-001", 1, 0, false), 2);
}

}  // namespace
}  // namespace catclient_test
