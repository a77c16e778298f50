// What every Storage promises, on each storage: key and member order, that
// a walk sees what another connection committed meanwhile (PostgreSQL reads
// ahead), that a failed write fails its change and nothing else, and the
// read-only snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "shared_database.h"

namespace quorbis::eqdm {
namespace {

using namespace quorbis::eqdm::testing;

// Gives each test the database vxtape of the fixture's engine. Tests open their own connections to
// it, so a writer and a reader in one test are separate connections that learn of each other's
// changes only through the database.
class StorageTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    db_ = engine_->Find("vxtape");
    ASSERT_TRUE(db_);
  }

  std::unique_ptr<Storage> Connect() {
    std::string error;
    auto s = db_->Connect(&error);
    EXPECT_TRUE(s) << error;
    return s;
  }

  // Every entry of `field`, walked from one end.
  static std::vector<KeyEntry> Walk(Storage& s, uint32_t field, bool backward = false) {
    std::vector<KeyEntry> seen;
    KeyEntry e;
    // Each step starts from the entry just returned and excludes it, so equal keys are told apart
    // by address and no entry is seen twice. The walk has to end in kNotFound; another status
    // would otherwise pass for a short list.
    int16_t rc = backward ? s.LastKey(field, &e) : s.FirstKey(field, &e);
    while (rc == kOk) {
      seen.push_back(e);
      KeyEntry from = e;
      rc = backward ? s.PrevKey(field, from, false, &e) : s.NextKey(field, from, false, &e);
    }
    EXPECT_EQ(rc, kNotFound);
    return seen;
  }

  static std::vector<uint32_t> Members(Storage& s, uint16_t set, uint32_t owner, bool backward = false) {
    std::vector<uint32_t> seen;
    uint32_t m = 0;
    // The third argument is true for forward. Going backward, the walk starts at the member
    // connected last, and StepMember needs only the set and the current member, not the owner.
    int16_t rc = s.FirstMember(set, owner, !backward, &m);
    while (rc == kOk) {
      seen.push_back(m);
      rc = s.StepMember(set, m, !backward, &m);
    }
    EXPECT_EQ(rc, kNotFound);
    return seen;
  }

  // Belongs to engine_, so it has to be looked up again after a Restart.
  SharedDatabase* db_ = nullptr;
  std::string error_;
};

// The order that storages must keep: key first, then address among equal keys. std::string
// compares char as unsigned bytes, so "\xff" comes after every letter and "B" before "a".
bool Less(const KeyEntry& a, const KeyEntry& b) { return a.key != b.key ? a.key < b.key : a.address < b.address; }
bool Same(const std::vector<KeyEntry>& a, const std::vector<KeyEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const KeyEntry& x, const KeyEntry& y) { return x.key == y.key && x.address == y.address; });
}

TEST_P(StorageTest, KeysComeInByteOrderBothWaysAcrossManyBatches) {
  auto s = Connect();
  std::vector<KeyEntry> all;
  // Bytes a text collation would reorder, the empty key, equal keys of
  // several records, and enough entries for many read-ahead batches.
  for (std::string k : {std::string(), std::string("\0", 1), std::string("\xff"), std::string("B"),
                        std::string("a"), std::string("a\0", 2)})
    for (uint32_t a : {7u, 3u}) all.push_back({k, a});
  // Byte order is not number order here: "n10" comes before "n2". With the 12 entries above, field
  // 5 holds 1512.
  for (uint32_t i = 0; i < 1500; ++i) all.push_back({"n" + std::to_string(i), i + 100});
  ASSERT_EQ(s->Begin(), kOk);
  for (const KeyEntry& e : all) ASSERT_EQ(s->InsertKey(5, e.key, e.address), kOk);
  // An entry of another field, which must not turn up in the walks over field 5.
  ASSERT_EQ(s->InsertKey(6, "other", 1), kOk);
  ASSERT_EQ(s->Commit(), kOk);
  std::sort(all.begin(), all.end(), Less);
  EXPECT_TRUE(Same(Walk(*s, 5), all));
  std::vector<KeyEntry> back = Walk(*s, 5, true);
  std::reverse(back.begin(), back.end());
  EXPECT_TRUE(Same(back, all));

  // Positions for a single step. `from` need not be an entry: "a" followed by two zero bytes lies
  // after "a\0" and before "n0", so the next entry is n0 with address 100. `want` is compared only
  // when the step finds something.
  struct Case {
    const char* what;
    bool next, inclusive;
    KeyEntry from;
    int16_t rc;
    KeyEntry want;
  } cases[] = {
      {"next at an entry, inclusive", true, true, {"a", 3}, kOk, {"a", 3}},
      {"next after an entry", true, false, {"a", 3}, kOk, {"a", 7}},
      {"next between keys", true, false, {std::string("a\0\0", 3), 0}, kOk, {"n0", 100}},
      {"next past the end", true, false, {"\xff", 7}, kNotFound, {}},
      {"prev before an entry", false, false, {"a", 7}, kOk, {"a", 3}},
      {"prev at an entry, inclusive", false, true, {"B", 3}, kOk, {"B", 3}},
      {"prev before the start", false, false, {"", 3}, kNotFound, {}},
  };
  for (const Case& c : cases) {
    KeyEntry got;
    int16_t rc = c.next ? s->NextKey(5, c.from, c.inclusive, &got) : s->PrevKey(5, c.from, c.inclusive, &got);
    EXPECT_EQ(rc, c.rc) << c.what;
    if (rc == kOk) {
      EXPECT_TRUE(got.key == c.want.key && got.address == c.want.address) << c.what;
    }
  }
  // HasKey asks for the exact pair of key and address: "a" is there for 7 but not for 8.
  EXPECT_EQ(s->HasKey(5, "a", 7), kOk);
  EXPECT_EQ(s->HasKey(5, "a", 8), kNotFound);
  // KeyTaken asks whether a record other than the given one has the key. "B" belongs to 3 and 7,
  // so it is taken for 3; "other" belongs to 1 alone, so it is not taken for 1.
  EXPECT_EQ(s->KeyTaken(5, "B", 3), kOk);
  EXPECT_EQ(s->KeyTaken(6, "other", 1), kNotFound);
}

TEST_P(StorageTest, AWalkSeesWhatAnotherConnectionCommitsMeanwhile) {
  auto writer = Connect();
  auto reader = Connect();
  ASSERT_EQ(writer->Begin(), kOk);
  // Makes 20 keys, k100 to k138 in steps of two, for the records 1000 to 1038, which are also the
  // members of owner 1 in set 2, connected in that order.
  for (uint32_t i = 0; i < 40; i += 2) {
    ASSERT_EQ(writer->InsertKey(1, "k" + std::to_string(100 + i), 1000 + i), kOk);
    ASSERT_EQ(writer->InsertRecord(1000 + i, 1, "old"), kOk);
    ASSERT_EQ(writer->Connect(2, 1, 1000 + i), kOk);
  }
  ASSERT_EQ(writer->Commit(), kOk);

  KeyEntry e;
  // The reader steps to k102, reads record 1004 and finds the first member before the writer
  // changes anything. Whatever the storage fetched beyond these positions is out of date after the
  // second commit.
  ASSERT_EQ(reader->FirstKey(1, &e), kOk);
  ASSERT_EQ(reader->NextKey(1, e, false, &e), kOk);
  EXPECT_EQ(e.key, "k102");
  std::string data;
  ASSERT_EQ(reader->ReadRecord(1004, nullptr, &data), kOk);
  uint32_t member = 0;
  ASSERT_EQ(reader->FirstMember(2, 1, true, &member), kOk);
  EXPECT_EQ(member, 1000u);

  // Another connection adds the next key, removes the one after it,
  // changes a record and the chain.
  ASSERT_EQ(writer->Begin(), kOk);
  ASSERT_EQ(writer->InsertKey(1, "k103", 1003), kOk);
  ASSERT_EQ(writer->DeleteKey(1, "k104", 1004), kOk);
  ASSERT_EQ(writer->UpdateRecord(1004, "new"), kOk);
  ASSERT_EQ(writer->Disconnect(2, 1002), kOk);
  ASSERT_EQ(writer->Commit(), kOk);

  // e still stands at k102. The next key is the new k103, and after it k106, because k104 is gone.
  ASSERT_EQ(reader->NextKey(1, e, false, &e), kOk);
  EXPECT_EQ(e.key, "k103");
  ASSERT_EQ(reader->NextKey(1, e, false, &e), kOk);
  EXPECT_EQ(e.key, "k106");
  ASSERT_EQ(reader->ReadRecord(1004, nullptr, &data), kOk);
  EXPECT_EQ(data, "new");
  // member is still 1000. Its old neighbour 1002 was disconnected, so the step leads to 1004.
  ASSERT_EQ(reader->StepMember(2, member, true, &member), kOk);
  EXPECT_EQ(member, 1004u);
  // One key was added and one removed, which leaves 20; the chain only lost a member, which leaves
  // 19. The walk and CountMembers have to agree on that.
  EXPECT_EQ(Walk(*reader, 1).size(), 20u);
  EXPECT_EQ(Members(*reader, 2, 1).size(), 19u);
  uint32_t count = 0, owner = 0;
  ASSERT_EQ(reader->CountMembers(2, 1, &count), kOk);
  EXPECT_EQ(count, 19u);
  ASSERT_EQ(reader->OwnerOf(2, 1038, &owner), kOk);
  EXPECT_EQ(owner, 1u);
  EXPECT_EQ(reader->OwnerOf(2, 1002, &owner), kNotFound);
}

// Connection a reads the same things before and after its own writes and after a commit of b. An
// answer kept from an earlier read, even a kNotFound, must not outlive the change that makes it
// wrong.
TEST_P(StorageTest, OwnWritesReadBackAndLaterCommitsOfOthersAreSeen) {
  auto a = Connect();
  auto b = Connect();
  ASSERT_EQ(a->Begin(), kOk);
  ASSERT_EQ(a->InsertRecord(1, 1, "a"), kOk);
  ASSERT_EQ(a->InsertKey(1, "k", 1), kOk);
  ASSERT_EQ(a->InsertRecord(5, 2, "m"), kOk);
  uint32_t owner = 0;
  // Asked before the member is connected, so that the same question after Connect shows whether
  // the first answer was kept.
  EXPECT_EQ(a->OwnerOf(2, 5, &owner), kNotFound);
  ASSERT_EQ(a->Connect(2, 1, 5), kOk);
  ASSERT_EQ(a->OwnerOf(2, 5, &owner), kOk);
  EXPECT_EQ(owner, 1u);
  ASSERT_EQ(a->Commit(), kOk);
  KeyEntry e;
  std::string data;
  ASSERT_EQ(a->FirstKey(1, &e), kOk);
  ASSERT_EQ(a->ReadRecord(1, nullptr, &data), kOk);
  EXPECT_EQ(data, "a");
  ASSERT_EQ(a->Begin(), kOk);
  ASSERT_EQ(a->UpdateRecord(1, "b"), kOk);
  ASSERT_EQ(a->ReadRecord(1, nullptr, &data), kOk);
  EXPECT_EQ(data, "b");
  ASSERT_EQ(a->Commit(), kOk);
  ASSERT_EQ(a->ReadRecord(1, nullptr, &data), kOk);
  EXPECT_EQ(data, "b");
  // Another connection's commit after ours.
  ASSERT_EQ(b->Begin(), kOk);
  ASSERT_EQ(b->UpdateRecord(1, "c"), kOk);
  ASSERT_EQ(b->InsertKey(1, "j", 2), kOk);
  ASSERT_EQ(b->Disconnect(2, 5), kOk);
  ASSERT_EQ(b->Commit(), kOk);
  // a last read "b" here, its own committed value; b has replaced it since, so "c" can only come
  // from the database.
  ASSERT_EQ(a->ReadRecord(1, nullptr, &data), kOk);
  EXPECT_EQ(data, "c");
  ASSERT_EQ(a->FirstKey(1, &e), kOk);
  EXPECT_EQ(e.key, "j");
  EXPECT_EQ(a->OwnerOf(2, 5, &owner), kNotFound);
  // Its own new key, among stretches of keys read ahead before.
  EXPECT_EQ(a->NextKey(1, KeyEntry{"k", 1}, false, &e), kNotFound);
  // Address 0 comes before that of the entry ("j", 2), so this step finds it and leads a through
  // the stretch of keys where "m" is about to be added.
  ASSERT_EQ(a->NextKey(1, KeyEntry{"j", 0}, true, &e), kOk);
  ASSERT_EQ(a->Begin(), kOk);
  ASSERT_EQ(a->InsertKey(1, "m", 3), kOk);
  // The same question found nothing before the insert. a has to see "m" before its commit, b once
  // it is committed.
  ASSERT_EQ(a->NextKey(1, KeyEntry{"k", 1}, false, &e), kOk);
  EXPECT_EQ(e.key, "m");
  EXPECT_EQ(a->KeyTaken(1, "m", 0), kOk);
  ASSERT_EQ(a->Commit(), kOk);
  ASSERT_EQ(b->NextKey(1, KeyEntry{"k", 1}, false, &e), kOk);
  EXPECT_EQ(e.key, "m");
}

TEST_P(StorageTest, MembersComeInConnectionOrderAcrossBatchesBothWays) {
  auto s = Connect();
  std::vector<uint32_t> order;
  ASSERT_EQ(s->Begin(), kOk);
  for (uint32_t i = 0; i < 700; ++i) {
    // 389 and 700 have no common factor, so each address from 5000 to 5699 comes up exactly once:
    // 5000, 5389, 5078 and so on. A storage that sorted members by address would fail the
    // comparison with `order`.
    uint32_t m = 5000 + (i * 389) % 700;  // not in address order
    order.push_back(m);
    ASSERT_EQ(s->Connect(3, 9, m), kOk);
  }
  // A member of another owner in the same set, which must stay out of the chain of owner 9.
  ASSERT_EQ(s->Connect(3, 10, 1), kOk);
  ASSERT_EQ(s->Commit(), kOk);
  EXPECT_EQ(Members(*s, 3, 9), order);
  std::vector<uint32_t> back = Members(*s, 3, 9, true);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, order);
  EXPECT_EQ(Members(*s, 3, 10), std::vector<uint32_t>{1});
  EXPECT_EQ(Members(*s, 3, 11), std::vector<uint32_t>{});
  // Turning back in the middle of a walk.
  uint32_t m = 0;
  // Steps from the 301st member to the next and back. What was read ahead in one direction must
  // not be served in the other.
  ASSERT_EQ(s->StepMember(3, order[300], true, &m), kOk);
  EXPECT_EQ(m, order[301]);
  ASSERT_EQ(s->StepMember(3, m, false, &m), kOk);
  EXPECT_EQ(m, order[300]);
  ASSERT_EQ(s->Begin(), kOk);
  // Empties the whole chain of owner 9 in one call; afterwards it has no first member.
  ASSERT_EQ(s->DisconnectMembers(3, 9), kOk);
  ASSERT_EQ(s->Commit(), kOk);
  EXPECT_EQ(s->FirstMember(3, 9, true, &m), kNotFound);
}

// Three changes share one transaction, each in a savepoint, and the middle one fails. The storages
// may differ in when they report it and in what remains, but record 102 and its key must never be
// seen.
TEST_P(StorageTest, AFailedWriteLeavesNothingOfItsChange) {
  auto s = Connect();
  ASSERT_EQ(s->Begin(), kOk);
  ASSERT_EQ(s->InsertRecord(100, 1, "first"), kOk);
  ASSERT_EQ(s->Commit(), kOk);
  // A duplicate address inside a transaction. SQLite tells at the write,
  // and the transaction goes on without the change; PostgreSQL, which
  // sends a transaction's writes ahead, tells at the next answer or at the
  // commit, and keeps nothing of the transaction.
  ASSERT_EQ(s->Begin(), kOk);
  ASSERT_EQ(s->Savepoint("change"), kOk);
  ASSERT_EQ(s->InsertRecord(101, 1, "before"), kOk);
  ASSERT_EQ(s->Release("change"), kOk);
  ASSERT_EQ(s->Savepoint("change"), kOk);
  // Each step runs only while no failure has been reported. SQLite refuses the duplicate, so the
  // key is not tried and RollbackTo takes 102 back; on PostgreSQL rc may still be kOk after all
  // three.
  int16_t rc = s->InsertRecord(102, 1, "part of a failed change");
  if (rc == kOk) rc = s->InsertRecord(100, 1, "duplicate");
  if (rc == kOk) rc = s->InsertKey(1, "after", 102);
  if (rc != kOk) {
    EXPECT_EQ(s->RollbackTo("change"), kOk);
  }
  // The results from here to the commit are not checked, because on PostgreSQL the transaction may
  // already have failed and each of these calls may say so.
  s->Release("change");
  s->Savepoint("change");
  s->InsertRecord(105, 1, "after");
  s->Release("change");
  // A failed Commit also ends the transaction: the next Begin has to succeed without a Rollback in
  // between.
  const bool committed = s->Commit() == kOk;
  EXPECT_EQ(committed, GetParam() == StorageConfig::Kind::kSqlite);

  auto other = Connect();
  std::string data;
  EXPECT_EQ(other->ReadRecord(100, nullptr, &data), kOk);
  EXPECT_EQ(data, "first");
  EXPECT_EQ(other->ReadRecord(102, nullptr, &data), kNotFound);
  EXPECT_EQ(other->HasKey(1, "after", 102), kNotFound);
  // The changes before and after the failed one stand or fall with the commit, so 101 and 105 are
  // either both there or both missing.
  EXPECT_EQ(other->ReadRecord(101, nullptr, &data), committed ? kOk : kNotFound);
  EXPECT_EQ(other->ReadRecord(105, nullptr, &data), committed ? kOk : kNotFound);

  // A failure at the commit leaves nothing of the transaction.
  ASSERT_EQ(s->Begin(), kOk);
  // The duplicate may be reported at once or only by Commit. In the first case the test rolls back
  // itself; in both, 103 must be missing.
  rc = s->InsertRecord(103, 1, "x");
  if (rc == kOk) rc = s->InsertRecord(100, 1, "duplicate");
  if (rc == kOk)
    EXPECT_NE(s->Commit(), kOk);
  else
    EXPECT_EQ(s->Rollback(), kOk);
  EXPECT_EQ(other->ReadRecord(103, nullptr, &data), kNotFound);
  // And the connection serves on.
  ASSERT_EQ(s->Begin(), kOk);
  ASSERT_EQ(s->InsertRecord(104, 1, "y"), kOk);
  ASSERT_EQ(s->Commit(), kOk);
  EXPECT_EQ(other->ReadRecord(104, nullptr, &data), kOk);
}

// A write that finds no row answers kNotFound and does no harm to its transaction, unlike the
// duplicate insert above: the writes after it still work and the commit succeeds.
TEST_P(StorageTest, CountedWritesSayWhetherTheyFoundTheirRow) {
  auto s = Connect();
  ASSERT_EQ(s->Begin(), kOk);
  ASSERT_EQ(s->InsertRecord(7, 1, "r"), kOk);
  ASSERT_EQ(s->InsertKey(1, "k", 7), kOk);
  ASSERT_EQ(s->Connect(1, 2, 7), kOk);
  EXPECT_EQ(s->UpdateRecord(7, "s"), kOk);
  EXPECT_EQ(s->UpdateRecord(8, "s"), kNotFound);
  // The key exists, but for record 7. An entry is deleted only when key and address both match.
  EXPECT_EQ(s->DeleteKey(1, "k", 8), kNotFound);
  EXPECT_EQ(s->DeleteKey(1, "k", 7), kOk);
  EXPECT_EQ(s->Disconnect(1, 8), kNotFound);
  EXPECT_EQ(s->Disconnect(1, 7), kOk);
  EXPECT_EQ(s->DeleteRecord(7), kOk);
  EXPECT_EQ(s->DeleteRecord(7), kNotFound);
  ASSERT_EQ(s->Commit(), kOk);
}

// HighestSlot gives the larger of a type's mark and the highest slot among its records. The inner
// block closes the connection before Restart, so the values read afterwards come from what was
// stored.
TEST_P(StorageTest, SlotMarksOutliveTheirRecordsAndClearEndsThem) {
  {
    auto s = Connect();
    ASSERT_EQ(s->Begin(), kOk);
    ASSERT_EQ(s->MarkSlot(2, 40), kOk);
    ASSERT_EQ(s->MarkSlot(2, 30), kOk);  // never lowered
    // Type 3 in the top byte and slot 12 in the low 24 bits, with no MarkSlot call for that type.
    ASSERT_EQ(s->InsertRecord((3u << 24) | 12, 3, "r"), kOk);
    ASSERT_EQ(s->Commit(), kOk);
  }
  Restart();
  db_ = engine_->Find("vxtape");
  auto s = Connect();
  uint32_t slot = 0;
  ASSERT_EQ(s->HighestSlot(2, &slot), kOk);
  EXPECT_EQ(slot, 40u);
  ASSERT_EQ(s->HighestSlot(3, &slot), kOk);
  EXPECT_EQ(slot, 12u);  // a record without a mark counts too
  ASSERT_EQ(s->HighestSlot(4, &slot), kOk);
  EXPECT_EQ(slot, 0u);
  ASSERT_EQ(s->Begin(), kOk);
  ASSERT_EQ(s->Clear(), kOk);
  ASSERT_EQ(s->Commit(), kOk);
  ASSERT_EQ(s->HighestSlot(2, &slot), kOk);
  EXPECT_EQ(slot, 0u);
}

TEST_P(StorageTest, ATransactionsSlotMarksCountInsideItAndGoWithItsRollback) {
  auto s = Connect();
  uint32_t slot = 0;
  ASSERT_EQ(s->Begin(), kOk);
  // Read before the mark is set, so that a value remembered from this read would show up as a
  // wrong 0 below.
  ASSERT_EQ(s->HighestSlot(2, &slot), kOk);
  EXPECT_EQ(slot, 0u);
  ASSERT_EQ(s->MarkSlot(2, 7), kOk);
  ASSERT_EQ(s->HighestSlot(2, &slot), kOk);
  EXPECT_EQ(slot, 7u);
  ASSERT_EQ(s->Rollback(), kOk);
  // The mark of 7 went with the rollback, so the same connection has to read 0 again, not the
  // value it saw inside the lost transaction.
  ASSERT_EQ(s->Begin(), kOk);
  ASSERT_EQ(s->HighestSlot(2, &slot), kOk);
  EXPECT_EQ(slot, 0u);
  ASSERT_EQ(s->MarkSlot(2, 9), kOk);
  ASSERT_EQ(s->Commit(), kOk);
  ASSERT_EQ(s->WaitDurable(), kOk);
  auto other = Connect();
  ASSERT_EQ(other->Begin(), kOk);
  ASSERT_EQ(other->HighestSlot(2, &slot), kOk);
  EXPECT_EQ(slot, 9u);
  ASSERT_EQ(other->Rollback(), kOk);
}

TEST_P(StorageTest, AReaderKeepsItsSnapshotUntilRollback) {
  auto writer = Connect();
  ASSERT_EQ(writer->Begin(), kOk);
  ASSERT_EQ(writer->InsertRecord(1, 1, "before"), kOk);
  ASSERT_EQ(writer->Commit(), kOk);
  std::string error;
  // A second engine on the same data, opened with `true` for read-only. Its connection keeps a
  // snapshot although the test never calls Begin on it; Rollback is what lets go of the old state
  // and makes "after" visible.
  auto reader_engine = NewEngine(root_.clock(), &error, true);
  ASSERT_TRUE(reader_engine) << error;
  auto reader = reader_engine->Find("vxtape")->Connect(&error);
  ASSERT_TRUE(reader) << error;
  std::string data;
  ASSERT_EQ(reader->ReadRecord(1, nullptr, &data), kOk);
  ASSERT_EQ(writer->Begin(), kOk);
  ASSERT_EQ(writer->UpdateRecord(1, "after"), kOk);
  ASSERT_EQ(writer->InsertRecord(2, 1, "new"), kOk);
  ASSERT_EQ(writer->Commit(), kOk);
  ASSERT_EQ(reader->ReadRecord(1, nullptr, &data), kOk);
  EXPECT_EQ(data, "before");
  EXPECT_EQ(reader->ReadRecord(2, nullptr, &data), kNotFound);
  // Any failure will do here, as the storages need not agree on the status.
  EXPECT_NE(reader->InsertRecord(3, 1, "x"), kOk);
  ASSERT_EQ(reader->Rollback(), kOk);
  ASSERT_EQ(reader->ReadRecord(1, nullptr, &data), kOk);
  EXPECT_EQ(data, "after");
}

TEST_P(StorageTest, ScansGoThroughEverythingInOrderAndSizeCountsTheRecords) {
  auto s = Connect();
  ASSERT_EQ(s->Begin(), kOk);
  for (uint32_t i = 1; i <= 1200; ++i) {  // more than one batch of a scan
    ASSERT_EQ(s->InsertRecord(i, 1, "r" + std::to_string(i)), kOk);
    // Even numbers go to field 1 and odd ones to field 2; the owner is 1 + i % 3, so owner 1 gets
    // 3, 6, 9 and so on. Every scan thus crosses several groups.
    ASSERT_EQ(s->InsertKey(1 + i % 2, "k" + std::to_string(i), i), kOk);
    ASSERT_EQ(s->Connect(2, 1 + i % 3, i), kOk);
  }
  ASSERT_EQ(s->Commit(), kOk);
  auto reader = db_->ConnectReader(&error_);
  ASSERT_TRUE(reader) << error_;
  uint32_t last = 0, records = 0;
  ASSERT_EQ(reader->ScanRecords([&](uint32_t address, uint16_t, const std::string& data) {
    // Strictly rising addresses together with the count of 1200 show that no record is skipped or
    // given twice.
    EXPECT_GT(address, last);
    EXPECT_EQ(data, "r" + std::to_string(address));
    last = address;
    ++records;
    return true;
  }), kOk);
  EXPECT_EQ(records, 1200u);
  std::vector<std::pair<uint32_t, KeyEntry>> keys;
  ASSERT_EQ(reader->ScanKeys([&](uint32_t field, const KeyEntry& e) {
    keys.push_back({field, e});
    return true;
  }), kOk);
  ASSERT_EQ(keys.size(), 1200u);
  // Fields come first, then key and address within a field.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : Less(a.second, b.second);
  }));
  std::map<uint32_t, std::vector<uint32_t>> chains;
  ASSERT_EQ(reader->ScanLinks([&](uint16_t set, uint32_t owner, uint32_t member) {
    EXPECT_EQ(set, 2u);
    chains[owner].push_back(member);
    return true;
  }), kOk);
  // A scan has to give each owner's members in the same order as a walk along the chain does.
  for (uint32_t owner = 1; owner <= 3; ++owner) EXPECT_EQ(chains[owner], Members(*s, 2, owner));
  int visited = 0;
  // A callback that returns false ends the scan, and the scan still answers kOk. The fifth call is
  // the first to return false, so there are exactly five.
  ASSERT_EQ(reader->ScanRecords([&](uint32_t, uint16_t, const std::string&) { return ++visited < 5; }), kOk);
  EXPECT_EQ(visited, 5);
  uint64_t bytes = 0, held = 0;
  ASSERT_EQ(reader->Size(&bytes, &held), kOk);
  EXPECT_EQ(held, 1200u);
  EXPECT_GT(bytes, 0u);
}

QUORBIS_ON_EVERY_STORAGE(StorageTest);

}  // namespace
}  // namespace quorbis::eqdm
