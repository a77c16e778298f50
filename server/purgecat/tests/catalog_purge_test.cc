// The catalog's pruning against the real server, on a small catalog: a
// current tape, two erased ones, and a session on a tape that has no
// record.
#include "catalog_purge.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "catalog_fixture.h"
#include "catalog_writer.h"
#include "recstub.h"

namespace {

using catclient_test::FreshCatalog;
using catclient_test::Login;
using catclient_test::OpenDb;

// The session numbers double as indexes into address_, so they stay below its 8 elements. The
// expectations name sessions by these constants and tapes by the numbers AddTape gives out.
constexpr std::uint16_t kLiveSession = 1;      // on the current tape, 3 items
constexpr std::uint16_t kErasedSession = 2;    // on an erased tape, 2 items
constexpr std::uint16_t kEmptySession = 3;     // on the same erased tape, no items
constexpr std::uint16_t kLargeSession = 4;     // on the other erased tape, more items than a batch
constexpr std::uint16_t kOrphanSession = 5;    // on a tape number no tape record has, 1 item
// One item past a batch, so that pruning this session can't finish with a single full batch.
constexpr std::uint32_t kLargeItems = catalog_purge::kBatch + 1;

class CatalogPurgeTest : public ::testing::Test {
 protected:
  // Builds the catalog afresh for each test, so one test's pruning can't affect the other. The
  // tests expect the tapes to be numbered 1, 2 and 3 in the order they are added here: the erased
  // ones are looked for as 2 and 3, the current one as 1.
  void SetUp() override {
    ASSERT_TRUE(FreshCatalog());
    session_ = Login();
    ASSERT_NE(session_, 0);
    auto writer = std::make_unique<vxcatgen::CatalogWriter>(session_);
    ASSERT_TRUE(writer->ok());
    const std::uint16_t live = writer->AddTape("DAILY", 1, 0, false);
    const std::uint16_t erased = writer->AddTape("OLD", 2, 0, true);
    const std::uint16_t other = writer->AddTape("GONE", 3, 0, true);
    Session(*writer, kLiveSession, live, 3);
    Session(*writer, kErasedSession, erased, 2);
    Session(*writer, kEmptySession, erased, 0);
    Session(*writer, kLargeSession, other, kLargeItems);
    // Only three tapes were added, so no tape record has the number 77.
    Session(*writer, kOrphanSession, 77, 1);
    // The writer is gone before the tests' own database handles are opened.
    writer.reset();
    tape_db_ = OpenDb(session_, "vxtape");
    data_db_ = OpenDb(session_, "vxtpsdat");
    ASSERT_NE(tape_db_, 0u);
    ASSERT_NE(data_db_, 0u);
  }
  void TearDown() override {
    d_close(session_);
    s_logout(session_);
  }

  // Adds one session and its items, and keeps the session's address for the cases that look it up
  // by address. An address of 0 from the writer counts as failure.
  void Session(vxcatgen::CatalogWriter& writer, std::uint16_t number, std::uint16_t tape, std::uint32_t items) {
    VXDBSessionRecord s{};
    s.session_number = number;
    s.tape_number = tape;
    s.session_type = 10;
    address_[number] = writer.AddSession(s, "HOST", "C:\\");
    ASSERT_NE(address_[number], 0u);
    for (std::uint32_t i = 0; i < items; ++i) {
      VXDBDataRecord d{};
      d.session_number = number;
      d.path_low = static_cast<std::uint16_t>(i);  // spread over the key
      d.kind = 7;
      ASSERT_NE(writer.AddDataRecord(d), 0u);
    }
  }

  std::set<std::uint16_t> Sessions() { return catclient_test::SessionNumbers(tape_db_); }
  std::uint32_t Items(std::uint16_t session) { return catclient_test::DataRecordCount(data_db_, session); }

  std::int16_t session_ = 0;
  std::uint32_t tape_db_ = 0, data_db_ = 0;
  // Indexed by session number; element 0 stays unused.
  std::uint32_t address_[8] = {};
};

TEST_F(CatalogPurgeTest, PruningRemovesTheSessionsOfErasedTapesWithTheirDataRecords) {
  // Starts at a value other than success, so the 0 checked below must have been written by the
  // call.
  std::int16_t walk = -1;
  EXPECT_EQ(catalog_purge::ErasedTapes(tape_db_, &walk), (std::vector<std::uint16_t>{2, 3}));
  EXPECT_EQ(walk, 0);

  catalog_purge::Removed removed;
  ASSERT_EQ(catalog_purge::PurgeErasedTapes(session_, tape_db_, data_db_, &removed), 0);
  // Sessions 2, 3 and 4 go. Session 3 has no items, so the data records are the 2 of session 2 and
  // the kLargeItems of session 4.
  EXPECT_EQ(removed.sessions, 3u);
  EXPECT_EQ(removed.data_records, 2 + kLargeItems);
  // The orphan session stays: a missing tape record doesn't count as an erased tape.
  EXPECT_EQ(Sessions(), (std::set<std::uint16_t>{kLiveSession, kOrphanSession}));
  EXPECT_EQ(Items(kLiveSession), 3u);
  EXPECT_EQ(Items(kOrphanSession), 1u);
  EXPECT_EQ(Items(kLargeSession), 0u);
  // Set to 1 first, so that 0 shows the call has answered.
  std::int16_t open = 1;
  ASSERT_EQ(d_tractive(&open, session_), 0);
  EXPECT_EQ(open, 0) << "no transaction is left open";

  // Nothing is left to prune.
  removed = {};
  ASSERT_EQ(catalog_purge::PurgeErasedTapes(session_, tape_db_, data_db_, &removed), 0);
  EXPECT_EQ(removed.sessions + removed.data_records, 0u);
}

// The cases run in order on one catalog and build on each other: "already pruned" gets status 2
// only because "by number" removed the same session before it.
TEST_F(CatalogPurgeTest, OneSessionIsPrunedOnlyWhenItsTapeIsErased) {
  // The address of the current tape's record, for the case where an address leads to a record that
  // is no session. The key search makes the record current and d_crget reads its address. EXPECT
  // is used because ASSERT can't return from a lambda that yields a value.
  const std::uint32_t tape_record = [&] {
    std::uint16_t one = 1;
    std::uint32_t a = 0;
    EXPECT_EQ(d_keyfind(32, &one, tape_db_), 0);
    d_crget(&a, tape_db_);
    return a;
  }();
  // With address 0 the session is found by its number. Status 0 with zero counts means the session
  // exists but is kept; status 2 means that address and number lead to no such session.
  struct Case {
    const char* what;
    std::uint32_t address;
    std::uint16_t number;
    std::int16_t status;
    std::uint32_t sessions, data_records;
  };
  const Case cases[] = {
      {"by number", 0, kErasedSession, 0, 1, 2},
      {"a session without data records, by address", address_[kEmptySession], kEmptySession, 0, 1, 0},
      {"more data records than a batch", address_[kLargeSession], kLargeSession, 0, 1, kLargeItems},
      {"on the current tape", 0, kLiveSession, 0, 0, 0},
      {"on a tape without record", address_[kOrphanSession], kOrphanSession, 0, 0, 0},
      {"no such session", 0, 99, 2, 0, 0},
      {"already pruned", address_[kErasedSession], kErasedSession, 2, 0, 0},
      {"the address holds another session", address_[kLiveSession], kOrphanSession, 2, 0, 0},
      {"the address holds a tape", tape_record, kLiveSession, 2, 0, 0},
      {"the address names no record", 0x00FFFFFF, kLiveSession, 2, 0, 0},
  };
  for (const Case& c : cases) {
    catalog_purge::Removed removed;
    EXPECT_EQ(catalog_purge::PurgeErasedSession(session_, tape_db_, data_db_, c.address, c.number, &removed),
              c.status)
        << c.what;
    EXPECT_EQ(removed.sessions, c.sessions) << c.what;
    EXPECT_EQ(removed.data_records, c.data_records) << c.what;
  }
  // The refused cases must not have removed anything: the live session, named by several
  // mismatched addresses, still has its 3 items.
  EXPECT_EQ(Sessions(), (std::set<std::uint16_t>{kLiveSession, kOrphanSession}));
  EXPECT_EQ(Items(kLiveSession), 3u);
  EXPECT_EQ(Items(kOrphanSession), 1u);
}

}  // namespace
