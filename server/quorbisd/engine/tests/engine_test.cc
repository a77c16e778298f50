/*
 * Drives the engine through sessions, making records in vxtape, vxtpdrv or vxobject and checking
 * both the status codes and what a key walk or a second session then sees. A session keeps a
 * current record, a current owner for a set and a position in a key, so the order of calls
 * matters: a FillNew or a lookup chooses the record that Connect, RecRead or Delete then works on.
 * TEST_P cases run on SQLite and PostgreSQL, TEST_F cases on SQLite alone. Time-outs pass on the
 * fixture's fake clock, except in the tests that call UseRealClock so that writers really wait.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "key_codec.h"

namespace quorbis::eqdm {
namespace {

using namespace quorbis::eqdm::testing;

// Record types of vxtape. The numbers repeat from schema to schema: 10000 is a tape here and a
// drive in vxtpdrv, so a type has a meaning only together with the database number passed beside
// it.
constexpr uint16_t kTape = 10000, kSession = 10001;
// The record types of vxtpdrv and its one set used here, in which a drive owns errors.
constexpr uint16_t kDrive = 10000, kError = 10001, kErrors = 20000;

class EngineTest : public EngineFixture {
 protected:
  // The values of `field` (as numbers, little-endian up to 4 bytes) met by
  // walking the key from one end.
  std::vector<std::string> KeyWalk(EngineSession& s, uint16_t db, uint32_t field, bool backward = false) {
    std::vector<std::string> seen;
    // Only the first step differs from the rest: it goes to one end of the key, and each later one
    // moves a single entry away from that end.
    int16_t rc = s.KeyWalk(db, field, backward ? Step::kLast : Step::kFirst);
    while (rc == kOk) {
      std::string v;
      EXPECT_EQ(s.KeyRead(db, field, &v), kOk);
      seen.push_back(v);
      rc = s.KeyWalk(db, field, backward ? Step::kPrev : Step::kNext);
    }
    // The walk must stop because the entries ran out. Any other status would otherwise pass for a
    // shorter list.
    EXPECT_EQ(rc, kNotFound);
    return seen;
  }
};

TEST_P(EngineTest, NumericAndCompoundKeysWalkInKeyOrder) {
  uint16_t db = 0;
  auto s = OpenSession("vxtape", &db);
  struct T {
    uint16_t number;
    const char* name;
    uint16_t a, b;
  };
  // Numbers that show whether the order is numeric. Stored little-endian, 256 is the bytes 00 01
  // and 1 is 01 00, so comparing raw bytes would put 256 first; compared as signed, 65535 would
  // come before 1.
  const T tapes[] = {{300, "B", 1, 1}, {2, "A", 2, 0}, {65535, "A", 1, 300}, {256, "A", 1, 5}, {1, "AA", 0, 0}};
  for (const T& t : tapes) ASSERT_EQ(s->FillNew(db, kTape, Tape(t.number, t.name, t.a, t.b)), kOk);

  std::vector<std::string> numbers = {Le(1, 2), Le(2, 2), Le(256, 2), Le(300, 2), Le(65535, 2)};
  EXPECT_EQ(KeyWalk(*s, db, 32), numbers);
  EXPECT_EQ(KeyWalk(*s, db, 32, true), std::vector<std::string>(numbers.rbegin(), numbers.rend()));
  // The compound key compares the name first, then each number in turn: "AA" follows every "A"
  // although its numbers are 0, and within "A" with 1 the last part puts 5 before 300.
  std::vector<std::string> identities = {TapeIdentity("A", 1, 5), TapeIdentity("A", 1, 300),
                                         TapeIdentity("A", 2, 0), TapeIdentity("AA", 0, 0),
                                         TapeIdentity("B", 1, 1)};
  EXPECT_EQ(KeyWalk(*s, db, 33), identities);
}

TEST_P(EngineTest, FindsAndMisses) {
  uint16_t db = 0;
  auto s = OpenSession("vxtape", &db);
  EXPECT_EQ(s->KeyWalk(db, 32, Step::kLast), kNotFound);  // an empty index
  EXPECT_EQ(s->KeyWalk(db, 32, Step::kFirst), kNotFound);
  for (uint16_t n : {10, 20, 30}) ASSERT_EQ(s->FillNew(db, kTape, Tape(n, "T", n, 0)), kOk);

  EXPECT_EQ(s->KeyFind(db, 32, Le(20, 2)), kOk);
  uint32_t found = 0;
  // CrGet returns kOk only because the lookup made the found tape the current record; RecRead then
  // reads that one.
  ASSERT_EQ(s->CrGet(db, &found), kOk);
  std::string rec;
  ASSERT_EQ(s->RecRead(db, kTape, &rec), kOk);
  EXPECT_EQ(rec, Tape(20, "T", 20, 0));
  // A miss leaves the position where the value would be.
  EXPECT_EQ(s->KeyFind(db, 32, Le(25, 2)), kNotFound);
  // 25 would stand between 20 and 30, so one step on gives 30 and the next finds the end.
  ASSERT_EQ(s->KeyWalk(db, 32, Step::kNext), kOk);
  ASSERT_EQ(s->RecRead(db, kTape, &rec), kOk);
  EXPECT_EQ(rec.substr(0, 2), Le(30, 2));
  EXPECT_EQ(s->KeyWalk(db, 32, Step::kNext), kNotFound);
  EXPECT_EQ(s->KeyWalk(db, 32, Step::kLast), kOk);
  std::string last;
  ASSERT_EQ(s->KeyRead(db, 32, &last), kOk);
  EXPECT_EQ(last, Le(30, 2));
}

TEST_P(EngineTest, UniqueKeyRefusesADuplicateAndKeepsNothingOfIt) {
  uint16_t db = 0;
  auto s = OpenSession("vxtape", &db);
  ASSERT_EQ(s->FillNew(db, kTape, Tape(7, "ONE", 1, 1)), kOk);
  EXPECT_EQ(s->FillNew(db, kTape, Tape(7, "TWO", 2, 2)), kDuplicate);
  // The unique number was refused, so the identity of the same record must not have been left in
  // the other index.
  EXPECT_EQ(s->KeyFind(db, 33, TapeIdentity("TWO", 2, 2)), kNotFound);
  // The same identity goes in under a free number, which shows that only the number was at fault.
  ASSERT_EQ(s->FillNew(db, kTape, Tape(8, "TWO", 2, 2)), kOk);
  // Rewriting a record onto a taken number is refused too; duplicates
  // keys take any number of equal values.
  EXPECT_EQ(s->RecWrite(db, kTape, Tape(7, "TWO", 2, 2)), kDuplicate);
  EXPECT_EQ(s->FillNew(db, kTape, Tape(9, "TWO", 2, 2)), kOk);
  // One entry for ONE and two equal ones for TWO, under numbers 8 and 9.
  EXPECT_EQ(KeyWalk(*s, db, 33).size(), 3u);
}

TEST_P(EngineTest, ARefusedRecordInsideATransactionLeavesNothingAndTheRestCommits) {
  uint16_t db = 0;
  auto s = OpenSession("vxtape", &db);
  ASSERT_EQ(s->TrBegin("t"), kOk);
  ASSERT_EQ(s->FillNew(db, kTape, Tape(7, "ONE", 1, 1)), kOk);
  // The refusal undoes this one record and leaves the transaction open, with tape 7 still in it
  // and tape 8 yet to come.
  EXPECT_EQ(s->FillNew(db, kTape, Tape(7, "GONE", 3, 3)), kDuplicate);
  ASSERT_EQ(s->FillNew(db, kTape, Tape(8, "TWO", 2, 2)), kOk);
  ASSERT_EQ(s->TrEnd(), kOk);

  uint16_t db2 = 0;
  // A second session sees only what was committed, not what the first may still hold for itself.
  auto other = OpenSession("vxtape", &db2);
  EXPECT_EQ(KeyWalk(*other, db2, 32), (std::vector<std::string>{Le(7, 2), Le(8, 2)}));
  EXPECT_EQ(KeyWalk(*other, db2, 33), (std::vector<std::string>{TapeIdentity("ONE", 1, 1), TapeIdentity("TWO", 2, 2)}));
  // Walks the records themselves, since a record left without key entries would not show in the
  // two key walks above.
  int records = 0;
  for (int16_t rc = other->RecFirst(db2, kTape, false); rc == kOk; rc = other->RecStep(db2, true)) ++records;
  EXPECT_EQ(records, 2);
}

TEST_P(EngineTest, PartialKeysMatchWholeComponentsAndAPrefixOfTheNext) {
  uint16_t db = 0;
  auto s = OpenSession("vxtape", &db);
  struct T {
    uint16_t number;
    const char* name;
    uint16_t a, b;
  };
  const T tapes[] = {{1, "T1", 1, 2}, {2, "T1", 2, 1}, {3, "T1", 1, 1}, {4, "T2", 1, 1}, {5, "T0", 1, 9}};
  for (const T& t : tapes) ASSERT_EQ(s->FillNew(db, kTape, Tape(t.number, t.name, t.a, t.b)), kOk);

  auto number = [&] {
    std::string rec;
    EXPECT_EQ(s->RecRead(db, kTape, &rec), kOk);
    // The low byte is the whole number here, as the tapes are numbered 1 to 5.
    return static_cast<int>(static_cast<uint8_t>(rec[0]));
  };
  // The last component is a filler: the searches below compare two components and do not look at
  // it.
  const std::string key = TapeIdentity("T1", 1, 0);
  // The two numbers after the field are how many components to use and how many bytes of the last
  // of them. Here that is the name and a full 2-byte number, so tapes 1 and 3 match; tape 3 comes
  // first because its last component is 1 and tape 1's is 2.
  ASSERT_EQ(s->PKey(db, 33, 2, 2, key, Step::kFirst), kOk);
  EXPECT_EQ(number(), 3);
  ASSERT_EQ(s->PKey(db, 33, 2, 2, key, Step::kNext), kOk);
  EXPECT_EQ(number(), 1);
  EXPECT_EQ(s->PKey(db, 33, 2, 2, key, Step::kNext), kNotFound);
  // The failed step left the position on tape 1, so stepping back gives tape 3.
  ASSERT_EQ(s->PKey(db, 33, 2, 2, key, Step::kPrev), kOk);
  EXPECT_EQ(number(), 3);
  EXPECT_EQ(s->PKey(db, 33, 2, 2, TapeIdentity("T3", 1, 0), Step::kFirst), kNotFound);
  EXPECT_EQ(s->PKey(db, 33, 3, 3, key, Step::kFirst), kBadRequest);  // B has 2 bytes

  // Host identifier only: the first 4 bytes of field 1021.
  ASSERT_EQ(s->FillNew(db, kSession, Session(1, 1, 0x200, 5)), kOk);
  ASSERT_EQ(s->FillNew(db, kSession, Session(2, 1, 0x100, 9)), kOk);
  ASSERT_EQ(s->FillNew(db, kSession, Session(3, 1, 0x100, 4)), kOk);
  // The second four bytes only fill up the key; with one component of 4 bytes they are not
  // compared.
  const std::string host = Le(0x100, 4) + Le(0, 4);
  std::vector<int> sessions;
  for (int16_t rc = s->PKey(db, 1021, 1, 4, host, Step::kFirst); rc == kOk;
       rc = s->PKey(db, 1021, 1, 4, host, Step::kNext)) {
    std::string v;
    // Reads one field of the record the partial search has just made current.
    ASSERT_EQ(s->CrRead(db, 1018, &v), kOk);
    sessions.push_back(static_cast<uint8_t>(v[0]));
  }
  // Both sessions have host 0x100, and the rest of the key orders them: path 4 of session 3 before
  // path 9 of session 2.
  EXPECT_EQ(sessions, (std::vector<int>{3, 2}));
}

TEST_P(EngineTest, SetMembersComeInConnectionOrder) {
  uint16_t db = 0;
  auto s = OpenSession("vxtpdrv", &db);
  ASSERT_EQ(s->FillNew(db, kDrive, Drive("D1")), kOk);
  uint32_t drive = 0;
  ASSERT_EQ(s->CrGet(db, &drive), kOk);
  // Makes the drive the set's current owner. It stays the owner while the errors made below become
  // current one after the other.
  ASSERT_EQ(s->SetFromRecord(db, kErrors, true), kOk);
  EXPECT_EQ(s->Find(db, kErrors, Step::kFirst), kEndOfSet);  // empty set
  // Starts at a value that is not the answer, so that 0 must have been written by Members.
  uint32_t members = 9;
  ASSERT_EQ(s->Members(db, kErrors, &members), kOk);
  EXPECT_EQ(members, 0u);

  std::vector<uint32_t> errors;
  for (uint16_t tape : {1, 2, 3}) {
    ASSERT_EQ(s->FillNew(db, kError, DriveError(tape)), kOk);
    uint32_t a = 0;
    ASSERT_EQ(s->CrGet(db, &a), kOk);
    errors.push_back(a);
  }
  // Connects in an order other than that of creation, so that a set sorted by address would be
  // noticed.
  for (int i : {2, 0, 1}) {
    ASSERT_EQ(s->CrSet(db, errors[i]), kOk);
    ASSERT_EQ(s->Connect(db, kErrors), kOk);
  }
  // Walks the set from one end and demands kEndOfSet at the other, so that a failing step is not
  // taken for the end.
  auto walk = [&](Step first, Step next) {
    std::vector<uint32_t> seen;
    int16_t rc = s->Find(db, kErrors, first);
    for (; rc == kOk; rc = s->Find(db, kErrors, next)) {
      uint32_t a = 0;
      EXPECT_EQ(s->CrGet(db, &a), kOk);
      seen.push_back(a);
    }
    EXPECT_EQ(rc, kEndOfSet);
    return seen;
  };
  // Connected as third, first, second error; the walk gives that order, and the backward walk
  // below the reverse.
  EXPECT_EQ(walk(Step::kFirst, Step::kNext), (std::vector<uint32_t>{errors[2], errors[0], errors[1]}));
  EXPECT_EQ(walk(Step::kLast, Step::kPrev), (std::vector<uint32_t>{errors[1], errors[0], errors[2]}));
  ASSERT_EQ(s->Members(db, kErrors, &members), kOk);
  EXPECT_EQ(members, 3u);

  // The owner through a member; a second connect is refused.
  ASSERT_EQ(s->CrSet(db, errors[0]), kOk);
  EXPECT_EQ(s->Connect(db, kErrors), kAlreadyConnected);
  // Moves from the member to its owner, which becomes the current record that CrGet reports.
  ASSERT_EQ(s->FindOwner(db, kErrors), kOk);
  uint32_t owner = 0;
  ASSERT_EQ(s->CrGet(db, &owner), kOk);
  EXPECT_EQ(owner, drive);
  EXPECT_EQ(s->IsOwner(db, kErrors), kOk);
}

TEST_P(EngineTest, DeleteNeedsDisconnectedRecordsAndDisdelDisconnects) {
  uint16_t db = 0;
  auto s = OpenSession("vxtpdrv", &db);
  ASSERT_EQ(s->FillNew(db, kDrive, Drive("D1")), kOk);
  uint32_t drive = 0, e1 = 0, e2 = 0;
  ASSERT_EQ(s->CrGet(db, &drive), kOk);
  ASSERT_EQ(s->SetFromRecord(db, kErrors, true), kOk);
  // Both errors go into the drive's set, so that one can be removed while the other keeps the set
  // from being empty.
  for (uint32_t* e : {&e1, &e2}) {
    ASSERT_EQ(s->FillNew(db, kError, DriveError(1)), kOk);
    ASSERT_EQ(s->CrGet(db, e), kOk);
    ASSERT_EQ(s->Connect(db, kErrors), kOk);
  }
  ASSERT_EQ(s->CrSet(db, e1), kOk);
  // Delete refuses a record that is linked in a set and leaves it there; DisDel takes it out of
  // its sets and then removes it.
  EXPECT_EQ(s->Delete(db), kConnected);
  EXPECT_EQ(s->DisDel(db), kOk);
  EXPECT_EQ(s->CrSet(db, e1), kNotFound);
  // Sets the owner by address, so the walk below does not rest on what the removal left behind as
  // current.
  ASSERT_EQ(s->SetFromAddress(db, kErrors, true, drive), kOk);
  ASSERT_EQ(s->Find(db, kErrors, Step::kFirst), kOk);
  uint32_t first = 0;
  ASSERT_EQ(s->CrGet(db, &first), kOk);
  EXPECT_EQ(first, e2);
  EXPECT_EQ(s->Find(db, kErrors, Step::kNext), kEndOfSet);

  // The owner goes, its member stays, unconnected; its key entry goes.
  ASSERT_EQ(s->CrSet(db, drive), kOk);
  // An owner with members counts as connected too, although it is a member of nothing here.
  EXPECT_EQ(s->Delete(db), kConnected);
  EXPECT_EQ(s->DisDel(db), kOk);
  // The key is the first four bytes of the drive's address.
  EXPECT_EQ(s->KeyFind(db, 21, Drive("D1").substr(0, 4)), kNotFound);
  ASSERT_EQ(s->CrSet(db, e2), kOk);
  // kEndOfSet is the answer for a record without an owner, so this shows e2 was let go; the plain
  // Delete below works for the same reason.
  EXPECT_EQ(s->IsMember(db, kErrors), kEndOfSet);
  EXPECT_EQ(s->Delete(db), kOk);
}

TEST_P(EngineTest, AWriteLockMakesAnotherSessionWaitUntilItsTimeout) {
  uint16_t db1 = 0, db2 = 0;
  auto s1 = OpenSession("vxtape", &db1);
  auto s2 = OpenSession("vxtape", &db2);
  ASSERT_EQ(s1->FillNew(db1, kTape, Tape(1, "T", 1, 1)), kOk);
  uint32_t tape = 0;
  ASSERT_EQ(s1->CrGet(db1, &tape), kOk);
  ASSERT_EQ(s1->Lock(db1, LockItem::kCurrentRecord, 0, "w"), kOk);
  // A set lock needs the number of a set, and 0 is none.
  ASSERT_EQ(s1->Lock(db1, LockItem::kSet, 0, "w"), kBadSet);
  // Three seconds, which the loop below checks as 3000 ms on the test's clock.
  ASSERT_EQ(s2->SetTimeout(3), kOk);
  ASSERT_EQ(s2->CrSet(db2, tape), kOk);

  struct Case {
    const char* what;
    std::function<int16_t()> call;
  };
  // Kept as functions so that each call runs inside the loop, between the two clock readings, and
  // not while the array is built.
  const Case cases[] = {
      {"read lock", [&] { return s2->Lock(db2, LockItem::kCurrentRecord, 0, "r"); }},
      {"write lock by address", [&] { return s2->Lock(db2, LockItem::kAddress, tape, "w"); }},
      {"rewrite", [&] { return s2->RecWrite(db2, kTape, Tape(1, "U", 1, 1)); }},
      {"field write", [&] { return s2->CrWrite(db2, 29, Le(5, 2)); }},
      {"delete", [&] { return s2->Delete(db2); }},
  };
  for (const Case& c : cases) {
    uint64_t before = root_.clock().MonotonicMs();
    EXPECT_EQ(c.call(), kLockTimeout) << c.what;
    EXPECT_GE(root_.clock().MonotonicMs() - before, 3000u) << c.what;
  }
  std::string rec;
  // RecRead takes no lock and so is not held up by the write lock; the values also show that none
  // of the refused changes got through.
  ASSERT_EQ(s2->RecRead(db2, kTape, &rec), kOk);
  EXPECT_EQ(rec, Tape(1, "T", 1, 1));

  ASSERT_EQ(s1->Free(db1, LockItem::kCurrentRecord, 0), kOk);
  EXPECT_EQ(s2->Lock(db2, LockItem::kCurrentRecord, 0, "r"), kOk);
  EXPECT_EQ(s1->Lock(db1, LockItem::kCurrentRecord, 0, "r"), kOk);  // readers share
  // A record-type lock covers the type's records: not while s2 reads one.
  EXPECT_EQ(s1->Lock(db1, LockItem::kRecordType, kTape, "w"), kLockTimeout);
  ASSERT_EQ(s2->Free(db2, LockItem::kCurrentRecord, 0), kOk);
  // s1 still holds its own read lock on the tape, which does not stand in the way of its write
  // lock on the whole type.
  EXPECT_EQ(s1->Lock(db1, LockItem::kRecordType, kTape, "w"), kOk);
  EXPECT_EQ(s2->Lock(db2, LockItem::kRecordType, kTape, "r"), kLockTimeout);
  EXPECT_EQ(s2->FillNew(db2, kTape, Tape(2, "T", 2, 2)), kLockTimeout);  // a new record of the type
  EXPECT_EQ(s2->FillNew(db2, kSession, Session(1, 1, 1, 1)), kOk);       // another type
  // Ending a session frees its locks.
  s1.reset();
  // This would time out if s1's lock on the type had outlived it.
  EXPECT_EQ(s2->Lock(db2, LockItem::kRecordType, kTape, "w"), kOk);
}

TEST_P(EngineTest, LocksAreTheSessionsAcrossItsOpensOfADatabase) {
  uint16_t first = 0, second = 0;
  auto s = OpenSession("vxtape", &first);
  ASSERT_EQ(s->Open("vxtape", "s", &second), kOk);
  ASSERT_EQ(s->FillNew(first, kTape, Tape(1, "T", 1, 1)), kOk);
  ASSERT_EQ(s->Lock(first, LockItem::kRecordType, kTape, "w"), kOk);
  // Puts the current record of the second open on the tape; each open has its own.
  ASSERT_EQ(s->KeyFind(second, 32, Le(1, 2)), kOk);
  // The lock was taken through the first open, but it belongs to the session, so a write through
  // the second is not held back.
  EXPECT_EQ(s->CrWrite(second, 29, Le(7, 2)), kOk);
  ASSERT_EQ(s->Close(second), kOk);
  uint16_t other = 0;
  auto s2 = OpenSession("vxtape", &other);
  // With a time-out of 0 a lock that is not free is refused at once.
  ASSERT_EQ(s2->SetTimeout(0), kOk);
  EXPECT_EQ(s2->Lock(other, LockItem::kRecordType, kTape, "r"), kLockTimeout);  // still held
  // The last open of the database goes, and the session's locks in it with it.
  ASSERT_EQ(s->Close(first), kOk);
  EXPECT_EQ(s2->Lock(other, LockItem::kRecordType, kTape, "r"), kOk);
}

TEST_P(EngineTest, AGroupLockIsGrantedWholeOrNotAtAll) {
  uint16_t tape1 = 0, drv1 = 0, tape2 = 0, drv2 = 0;
  auto s1 = OpenSession("vxtape", &tape1);
  ASSERT_EQ(s1->Open("vxtpdrv", "s", &drv1), kOk);
  auto s2 = OpenSession("vxtape", &tape2);
  ASSERT_EQ(s2->Open("vxtpdrv", "s", &drv2), kOk);
  ASSERT_EQ(s1->Lock(drv1, LockItem::kSet, kErrors, "w"), kOk);
  ASSERT_EQ(s2->SetTimeout(1), kOk);
  // The tape type is free and the set is not. Waiting for the set runs out after a second, and the
  // part that could have been had must be given back.
  EXPECT_EQ(s2->GroupLock({{tape2, LockItem::kRecordType, kTape, "w"}, {drv2, LockItem::kSet, kErrors, "r"}}),
            kLockTimeout);
  // s2 keeps nothing of it: the tape record type is free.
  EXPECT_EQ(s1->Lock(tape1, LockItem::kRecordType, kTape, "w"), kOk);
  // Both locks of s1 must go before the same request can be granted whole.
  ASSERT_EQ(s1->Free(drv1, LockItem::kSet, kErrors), kOk);
  ASSERT_EQ(s1->Free(tape1, LockItem::kRecordType, kTape), kOk);
  EXPECT_EQ(s2->GroupLock({{tape2, LockItem::kRecordType, kTape, "w"}, {drv2, LockItem::kSet, kErrors, "r"}}),
            kOk);
}

TEST_P(EngineTest, AbortedTransactionLeavesNothing) {
  uint16_t db = 0;
  auto s = OpenSession("vxtpdrv", &db);
  ASSERT_EQ(s->FillNew(db, kDrive, Drive("KEEP")), kOk);
  ASSERT_EQ(s->TrBegin("t1"), kOk);
  // Transactions do not nest; the refused begin leaves t1 open.
  EXPECT_EQ(s->TrBegin("t2"), kInTransaction);
  ASSERT_EQ(s->FillNew(db, kDrive, Drive("GONE")), kOk);
  ASSERT_EQ(s->SetFromRecord(db, kErrors, true), kOk);
  ASSERT_EQ(s->FillNew(db, kError, DriveError(1)), kOk);
  ASSERT_EQ(s->Connect(db, kErrors), kOk);
  // Makes the older drive current, so the transaction holds a removal as well as new records and a
  // link.
  ASSERT_EQ(s->KeyFind(db, 21, "KEEP"), kOk);
  ASSERT_EQ(s->DisDel(db), kOk);
  ASSERT_EQ(s->TrAbort(), kOk);
  EXPECT_EQ(s->TrAbort(), kNoTransaction);

  // The removed drive is back and the new one is gone. "KEEP" fills the four bytes of the key, so
  // it needs no padding.
  EXPECT_EQ(KeyWalk(*s, db, 21), (std::vector<std::string>{"KEEP"}));
  EXPECT_EQ(s->RecFirst(db, kError, false), kNotFound);
  // A committed one stays.
  ASSERT_EQ(s->TrBegin("t3"), kOk);
  ASSERT_EQ(s->FillNew(db, kDrive, Drive("NEW")), kOk);
  ASSERT_EQ(s->TrEnd(), kOk);
  EXPECT_EQ(KeyWalk(*s, db, 21).size(), 2u);
}

// SQLite's files through a VFS whose writes fail while `fail` is set, as
// on a full disk. Registered as the default while it lives.
class FailingWrites {
 public:
  // Starts from a copy of the default VFS and changes only what is needed to get between SQLite
  // and its files: the name, the size of a file object and the open call. Each file then carries
  // the method table below, which hands every call to the real file.
  FailingWrites() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "failing_writes";
    // SQLite allocates this many bytes for each file before it calls xOpen, so it must be the size
    // of the wrapper's struct.
    vfs_.szOsFile = sizeof(File);
    vfs_.pAppData = this;
    vfs_.xOpen = &Open;
    // Version 3 of the table, in the order SQLite declares it. The shared-memory calls have to be
    // passed on for WAL mode and the fetch calls for mapped reads. The lambdas capture nothing,
    // since they must convert to plain C function pointers; they find their object through the
    // file.
    methods_ = sqlite3_io_methods{
        3,
        [](sqlite3_file* f) {
          // The real file is closed before its memory goes, as Open allocated that memory and
          // SQLite knows nothing of it.
          int rc = Real(f)->pMethods->xClose(Real(f));
          sqlite3_free(Real(f));
          return rc;
        },
        [](sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), p, n, o); },
        [](sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
          // Refused before the real file is touched. Reads, syncs and locks still work, as on a
          // disk that is merely full.
          if (Self(f)->fail) return SQLITE_FULL;
          return Real(f)->pMethods->xWrite(Real(f), p, n, o);
        },
        [](sqlite3_file* f, sqlite3_int64 n) { return Real(f)->pMethods->xTruncate(Real(f), n); },
        [](sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* n) { return Real(f)->pMethods->xFileSize(Real(f), n); },
        [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); },
        [](sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); },
        [](sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); },
        [](sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
        [](sqlite3_file* f, int i, int sz, int e, void volatile** p) {
          return Real(f)->pMethods->xShmMap(Real(f), i, sz, e, p);
        },
        [](sqlite3_file* f, int o, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), o, n, flags); },
        [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
        [](sqlite3_file* f, int d) { return Real(f)->pMethods->xShmUnmap(Real(f), d); },
        [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return Real(f)->pMethods->xFetch(Real(f), o, n, p); },
        [](sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); },
    };
    // The 1 makes it the default, so connections opened without naming a VFS go through it.
    // Connections that are already open keep the one they have.
    sqlite3_vfs_register(&vfs_, 1);
  }
  // Must run after the last connection that uses it has closed, since open files point into this
  // object.
  ~FailingWrites() { sqlite3_vfs_unregister(&vfs_); }

  // Atomic, as the test sets it while SQLite may be writing from another thread.
  std::atomic<bool> fail{false};

 private:
  // What SQLite takes for its file object. `base` must stay first, because SQLite passes a pointer
  // to it and the functions below cast that back to File.
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    FailingWrites* self;
  };
  static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
  static FailingWrites* Self(sqlite3_file* f) { return reinterpret_cast<File*>(f)->self; }
  // Opens the real file in memory of its own and links it to the wrapper.
  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* self = static_cast<FailingWrites*>(vfs->pAppData);
    File* file = reinterpret_cast<File*>(f);
    // SQLite calls xClose on a file whose method table is set, even if the open failed. It stays
    // null until the open has worked, so a failed one is not closed through `real`.
    file->base.pMethods = nullptr;
    file->self = self;
    // Allocated apart, since the real VFS tells the size of its file object only at run time.
    file->real = static_cast<sqlite3_file*>(sqlite3_malloc(self->real_->szOsFile));
    if (!file->real) return SQLITE_NOMEM;
    std::memset(file->real, 0, self->real_->szOsFile);
    int rc = self->real_->xOpen(self->real_, name, file->real, flags, out);
    // A file without methods cannot be passed calls, so it is turned into a failed open. Either
    // way the real file's memory is freed here, as no xClose will come for it.
    if (rc != SQLITE_OK || !file->real->pMethods) {
      if (rc == SQLITE_OK) rc = SQLITE_CANTOPEN;
      sqlite3_free(file->real);
      return rc;
    }
    file->base.pMethods = &self->methods_;
    return SQLITE_OK;
  }

  sqlite3_vfs* real_ = nullptr;
  // SQLite keeps the pointer it was given when registering, not a copy, so this must stay in place
  // as long as it is registered.
  sqlite3_vfs vfs_{};
  // Each open file points to this table, so it has to outlast them.
  sqlite3_io_methods methods_{};
};

// A transaction larger than a connection's page cache has SQLite write
// pages before the commit; when that fails (a full disk), SQLite rolls back
// the whole transaction. Nothing the session does until it ends may then be
// committed on its own, and the end must say that the transaction is lost.
TEST_F(EngineTest, ATransactionSqliteLosesFailsToItsEndAndKeepsNothing) {
  // Must exist before Restart, as the engine's connections have to be opened while it is the
  // default VFS.
  FailingWrites writes;
  Restart();  // connections through the failing VFS
  uint16_t db = 0;
  auto s = OpenSession("vxtape", &db);
  ASSERT_EQ(s->FillNew(db, kTape, Tape(1, "BEFORE", 1, 1)), kOk);
  ASSERT_EQ(s->TrBegin("t"), kOk);
  // A change that worked before the disk filled up; it must be lost along with the ones that did
  // not.
  ASSERT_EQ(s->FillNew(db, kTape, Tape(2, "IN", 1, 1)), kOk);
  writes.fail = true;
  int16_t rc = kOk;
  uint16_t n = 3;
  // Each record has its own number and name, so the pages in use keep growing until SQLite must
  // write some of them. The ++n also runs after the failing call: a failure at 500 leaves n at
  // 501, a number that has not been tried.
  for (; rc == kOk && n < 60000; ++n) rc = s->FillNew(db, kTape, Tape(n, "IN" + std::to_string(n), 1, 1));
  EXPECT_EQ(rc, kStorageFailed) << "no write failed in " << n << " records";
  // Writes work again from here on, so the failures below come from the lost transaction and not
  // from the disk.
  writes.fail = false;
  // Later changes are not made on their own, nor kept for the commit.
  EXPECT_EQ(s->FillNew(db, kTape, Tape(n, "AFTER", 1, 1)), kStorageFailed);
  EXPECT_NE(s->TrMark("m"), kOk);
  // The end reports the loss, and it also ends the transaction, so that t2 can begin below.
  EXPECT_EQ(s->TrEnd(), kStorageFailed);

  uint16_t db2 = 0;
  auto other = OpenSession("vxtape", &db2);
  // Neither the records made before the failure nor the one tried after it were kept.
  EXPECT_EQ(KeyWalk(*other, db2, 32), (std::vector<std::string>{Le(1, 2)}));
  // The session serves on.
  ASSERT_EQ(s->TrBegin("t2"), kOk);
  // Number 2 is free again, since the tape that had it went with the lost transaction.
  ASSERT_EQ(s->FillNew(db, kTape, Tape(2, "NEXT", 1, 1)), kOk);
  ASSERT_EQ(s->TrEnd(), kOk);
  EXPECT_EQ(KeyWalk(*other, db2, 32), (std::vector<std::string>{Le(1, 2), Le(2, 2)}));
  // Sessions and engine hold files opened through `writes`, which ends with this function, whereas
  // engine_ belongs to the fixture and would outlive it.
  s.reset();
  other.reset();
  engine_.reset();  // before the VFS goes
}

// A new record's writes run without a savepoint inside a transaction. In a
// damaged file a key entry may already stand where the record's would go:
// its write fails after the record's, and the transaction is lost rather
// than committed with half a record.
TEST_F(EngineTest, ARecordFailingAfterItsFirstWriteLosesTheTransaction) {
  uint16_t db = 0;
  auto s = OpenSession("vxtape", &db);
  ASSERT_EQ(s->FillNew(db, kTape, Tape(1, "BEFORE", 1, 1)), kOk);
  uint32_t first = 0;
  // New records of a type take the next address, so tape 2 gets first + 1 and tape 3 first + 2,
  // where the stray entry points.
  ASSERT_EQ(s->CrGet(db, &first), kOk);
  {
    // The stray entry of the identity key (duplicates allowed, so no check
    // finds it) for the address the third record will take.
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open((root_.dir() + "/db/vxtape.db").c_str(), &file), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    // Written straight into the index table, so no record stands behind the entry.
    ASSERT_EQ(sqlite3_prepare_v2(file, "INSERT INTO keys(field, key, address) VALUES(33, ?1, ?2)", -1, &insert, nullptr),
              SQLITE_OK);
    const std::string identity = Tape(3, "STRAY", 1, 1);
    const FieldDef& f = *s->SchemaOf(db)->Field(33);
    // Encodes the field from the bytes of a whole record at the field's offset, so that the entry
    // is the very one the engine will try to write for tape 3.
    const std::string key = EncodeKey(f, reinterpret_cast<const uint8_t*>(identity.data()) + f.offset);
    sqlite3_bind_blob(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, first + 2);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(file);
  }
  ASSERT_EQ(s->TrBegin("t"), kOk);
  ASSERT_EQ(s->FillNew(db, kTape, Tape(2, "IN", 1, 1)), kOk);
  // Number 3 is free, so the unique check lets the record pass. Only the write of its identity
  // entry meets the stray one, when the record itself has already been written.
  EXPECT_EQ(s->FillNew(db, kTape, Tape(3, "STRAY", 1, 1)), kStorageFailed);
  // This record has no fault of its own; it is refused because the transaction is already lost.
  EXPECT_EQ(s->FillNew(db, kTape, Tape(4, "AFTER", 1, 1)), kStorageFailed);
  EXPECT_EQ(s->TrEnd(), kStorageFailed);

  uint16_t db2 = 0;
  auto other = OpenSession("vxtape", &db2);
  EXPECT_EQ(KeyWalk(*other, db2, 32), (std::vector<std::string>{Le(1, 2)}));
  // The record written ahead of the failing entry is gone as well.
  EXPECT_EQ(other->CrSet(db2, first + 2), kNotFound);
  // The failed end has closed the transaction, and a change made on its own works again.
  ASSERT_EQ(s->FillNew(db, kTape, Tape(5, "NEXT", 1, 1)), kOk);
  EXPECT_EQ(KeyWalk(*other, db2, 32), (std::vector<std::string>{Le(1, 2), Le(5, 2)}));
}

TEST_P(EngineTest, TransactionMarksRollBackToTheMark) {
  uint16_t db = 0;
  auto s = OpenSession("vxtpdrv", &db);
  ASSERT_EQ(s->TrBegin("t"), kOk);
  ASSERT_EQ(s->FillNew(db, kDrive, Drive("A")), kOk);
  ASSERT_EQ(s->TrMark("m"), kOk);
  ASSERT_EQ(s->FillNew(db, kDrive, Drive("B")), kOk);
  // Undoes B, made after the mark, and keeps A, made before it; the transaction itself stays open.
  ASSERT_EQ(s->TrRollback("m"), kOk);
  // An unknown mark is refused and costs the transaction nothing, as the commit below shows.
  EXPECT_EQ(s->TrRollback("other"), kBadTransactionId);
  ASSERT_EQ(s->TrEnd(), kOk);
  // The key is four bytes wide, so "A" comes back with three zero bytes after it.
  EXPECT_EQ(KeyWalk(*s, db, 21), (std::vector<std::string>{Padded("A", 4)}));
}

TEST_P(EngineTest, SessionEndingMidTransactionRollsBackAndFreesLocks) {
  uint16_t db1 = 0, db2 = 0;
  auto s1 = OpenSession("vxtape", &db1);
  ASSERT_EQ(s1->TrBegin("t"), kOk);
  ASSERT_EQ(s1->FillNew(db1, kTape, Tape(1, "T", 1, 1)), kOk);
  ASSERT_EQ(s1->Lock(db1, LockItem::kRecordType, kTape, "w"), kOk);
  // Ends the session with its transaction open and its lock held; neither TrEnd nor Free is
  // called.
  s1.reset();
  auto s2 = OpenSession("vxtape", &db2);
  EXPECT_EQ(s2->RecFirst(db2, kTape, false), kNotFound);
  EXPECT_EQ(s2->Lock(db2, LockItem::kRecordType, kTape, "w"), kOk);
  // The same number goes in again, so no entry of the rolled back tape is left in the unique key.
  EXPECT_EQ(s2->FillNew(db2, kTape, Tape(1, "T", 1, 1)), kOk);
}

TEST_P(EngineTest, AnotherSessionsTransactionHoldsBackWritesUntilTimeout) {
  uint16_t db1 = 0, db2 = 0;
  auto s1 = OpenSession("vxtape", &db1);
  auto s2 = OpenSession("vxtape", &db2);
  ASSERT_EQ(s1->TrBegin("t"), kOk);
  ASSERT_EQ(s1->FillNew(db1, kTape, Tape(1, "T", 1, 1)), kOk);
  ASSERT_EQ(s2->SetTimeout(1), kOk);
  // The two tapes have nothing in common and no lock was asked for: what s2 waits for is the turn
  // to write, which the open transaction holds.
  EXPECT_EQ(s2->FillNew(db2, kTape, Tape(2, "T", 1, 1)), kLockTimeout);
  // Reading needs no turn and returns at once with the last committed state.
  EXPECT_EQ(s2->KeyFind(db2, 32, Le(1, 2)), kNotFound);  // not committed yet
  ASSERT_EQ(s1->TrEnd(), kOk);
  EXPECT_EQ(s2->KeyFind(db2, 32, Le(1, 2)), kOk);
  EXPECT_EQ(s2->FillNew(db2, kTape, Tape(2, "T", 1, 1)), kOk);
}

// Two opens of one database in one session share its transaction: neither
// waits for the other's write lock, each sees the other's changes, locks
// taken through either hold off another session, an abort leaves nothing,
// and closing one leaves the other working. Nothing sleeps on the clock.
TEST_P(EngineTest, ADatabaseOpenTwiceInOneSessionNeverWaitsForItself) {
  struct Case {
    const char* name;
    const char* first_mode;
    const char* second_mode;
    bool second_inside;  // opened after d_trbegin
  };
  // Covers the orders in which two opens can join a transaction: the second one made before it or
  // inside it, and the reader being the first or the second of them.
  const Case cases[] = {
      {"both shared, opened before", "s", "sn", false},
      {"both shared, second opened inside", "s", "s", true},
      {"reader first, writer opened before", "r", "s", false},
      {"reader first, writer opened inside", "r", "s", true},
      {"writer first, reader opened inside", "s", "r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t first = 0, second = 0, other = 0;
    auto outsider = OpenSession("vxtape", &other);
    // The cases share one database. Without emptying it, tape 3 committed in one round would make
    // the next round's a duplicate.
    ASSERT_EQ(outsider->Initialize(other), kOk);
    ASSERT_EQ(outsider->SetTimeout(0), kOk);
    // Taken before the session starts its work and compared at the end of the round: had one open
    // waited for the other, the fake clock would show the sleep.
    const uint64_t slept = root_.clock().slept_ms();
    auto s = OpenSession("vxtape", &first, c.first_mode);
    if (!c.second_inside) {
      ASSERT_EQ(s->Open("vxtape", c.second_mode, &second), kOk);
    }
    ASSERT_EQ(s->TrBegin("t1"), kOk);
    if (c.second_inside) {
      ASSERT_EQ(s->Open("vxtape", c.second_mode, &second), kOk);
    }
    const bool both_write = c.first_mode[0] == 's' && c.second_mode[0] == 's';
    // The open that may write makes the changes and the other watches them. For modes "r" and "s"
    // the writer is the second open, for "s" and "r" the first.
    const uint16_t writer = c.first_mode[0] == 's' ? first : second;
    const uint16_t peer = writer == first ? second : first;

    ASSERT_EQ(s->FillNew(writer, kTape, Tape(1, "T", 1, 1)), kOk);
    // Not committed yet, but visible to the other open, as both are in the same transaction.
    ASSERT_EQ(s->KeyFind(peer, 32, Le(1, 2)), kOk);
    if (both_write) {
      // A write through the other open must neither wait for the first one's turn nor go unseen by
      // it.
      ASSERT_EQ(s->CrWrite(peer, 29, Le(7, 2)), kOk);
      std::string value;
      ASSERT_EQ(s->CrRead(writer, 29, &value), kOk);
      EXPECT_EQ(value, Le(7, 2));
    }
    uint32_t address = 0;
    ASSERT_EQ(s->CrGet(peer, &address), kOk);
    // Taken through the open that did not make the record, to show that the lock holds for the
    // whole session.
    ASSERT_EQ(s->Lock(peer, LockItem::kCurrentRecord, 0, "w"), kOk);
    EXPECT_EQ(outsider->Lock(other, LockItem::kAddress, address, "r"), kLockTimeout);
    EXPECT_EQ(outsider->KeyFind(other, 32, Le(1, 2)), kNotFound);  // not committed
    ASSERT_EQ(s->TrMark("m"), kOk);
    ASSERT_EQ(s->FillNew(writer, kTape, Tape(2, "T", 2, 2)), kOk);
    ASSERT_EQ(s->TrRollback("m"), kOk);
    // The rollback was asked of the session, so it must show in both opens.
    EXPECT_EQ(s->KeyFind(peer, 32, Le(2, 2)), kNotFound);
    ASSERT_EQ(s->TrAbort(), kOk);
    EXPECT_EQ(s->KeyFind(writer, 32, Le(1, 2)), kNotFound);
    EXPECT_EQ(s->KeyFind(peer, 32, Le(1, 2)), kNotFound);
    // Granted at once, so the abort has also ended the lock the session took inside the
    // transaction.
    EXPECT_EQ(outsider->Lock(other, LockItem::kAddress, address, "w"), kOk);
    ASSERT_EQ(outsider->Free(other, LockItem::kAddress, address), kOk);

    ASSERT_EQ(s->TrBegin("t2"), kOk);
    ASSERT_EQ(s->FillNew(writer, kTape, Tape(3, "T", 3, 3)), kOk);
    // A database cannot be closed while the transaction covers it; after TrEnd the same call
    // works.
    EXPECT_EQ(s->Close(second), kInTransaction);
    ASSERT_EQ(s->TrEnd(), kOk);
    EXPECT_EQ(outsider->KeyFind(other, 32, Le(3, 2)), kOk);
    ASSERT_EQ(s->Close(second), kOk);
    EXPECT_EQ(s->KeyFind(first, 32, Le(3, 2)), kOk);
    // If the first open is the reader, the only one that could write has just been closed, so
    // there is nothing to try.
    if (c.first_mode[0] == 's') {
      ASSERT_EQ(s->TrBegin("t3"), kOk);
      ASSERT_EQ(s->FillNew(first, kTape, Tape(4, "T", 4, 4)), kOk);
      ASSERT_EQ(s->TrEnd(), kOk);
      EXPECT_EQ(outsider->KeyFind(other, 32, Le(4, 2)), kOk);
    }
    EXPECT_EQ(root_.clock().slept_ms(), slept);
  }
}

TEST_P(EngineTest, TheRecordALookupFoundIsReadAsCommittedJustBeforeTheRead) {
  uint16_t db = 0, cdb = 0;
  auto reader = OpenSession("vxtape", &db);
  auto checker = OpenSession("vxtape", &cdb);  // reads by address only, never after a lookup
  ASSERT_EQ(reader->FillNew(db, kTape, Tape(1, "T", 0, 0)), kOk);
  uint32_t address = 0;
  ASSERT_EQ(reader->CrGet(db, &address), kOk);
  // Gives the checker a current record by address, which it keeps for every round.
  ASSERT_EQ(checker->CrSet(cdb, address), kOk);
  constexpr int kWriters = 8;
  std::vector<std::unique_ptr<EngineSession>> writers;
  std::vector<uint16_t> wdb(kWriters);
  for (int i = 0; i < kWriters; ++i) writers.push_back(OpenSession("vxtape", &wdb[i]));
  std::string rec, want;
  // Found (and read), then rewritten by a batch of sessions at once before
  // it is read again: the read gives the last of their commits.
  for (uint16_t round = 1; round <= 10; ++round) {
    ASSERT_EQ(reader->KeyFind(db, 32, Le(1, 2)), kOk);
    ASSERT_EQ(reader->RecRead(db, kTape, &rec), kOk);
    // Looks the record up again, so that the batch's commits fall between a lookup and the read
    // that follows it. What the lookup may have seen is out of date by then.
    ASSERT_EQ(reader->KeyFind(db, 32, Le(1, 2)), kOk);
    std::vector<std::thread> batch;
    // Starts at a value that is not kOk, so that a writer that stored no result would be noticed.
    std::vector<int16_t> got(kWriters, -1);
    for (int i = 0; i < kWriters; ++i)
      batch.emplace_back([&, i] {
        int16_t rc = writers[i]->KeyFind(wdb[i], 32, Le(1, 2));
        // On the fake clock a wait for the write turn runs out at once.
        if (rc == kOk) {
          do {
            // Each write carries the round and the writer, which tells the commits apart.
            rc = writers[i]->RecWrite(wdb[i], kTape, Tape(1, "T", round, i));
          } while (rc == kLockTimeout);
        }
        got[i] = rc;
      });
    for (std::thread& t : batch) t.join();
    for (int i = 0; i < kWriters; ++i) ASSERT_EQ(got[i], kOk) << "writer " << i;
    // Which writer commits last is not known beforehand, so the wanted record is taken from the
    // checker. Only the round in it is certain.
    ASSERT_EQ(checker->RecRead(cdb, kTape, &want), kOk);
    EXPECT_EQ(want.substr(28, 2), Le(round, 2));
    ASSERT_EQ(reader->RecRead(db, kTape, &rec), kOk);
    EXPECT_EQ(rec, want) << "round " << round;
  }
  // Its own change, outside and inside a transaction.
  ASSERT_EQ(reader->KeyFind(db, 32, Le(1, 2)), kOk);
  ASSERT_EQ(reader->RecWrite(db, kTape, Tape(1, "OWN", 1, 1)), kOk);
  ASSERT_EQ(reader->RecRead(db, kTape, &rec), kOk);
  EXPECT_EQ(rec, Tape(1, "OWN", 1, 1));
  ASSERT_EQ(reader->TrBegin("t"), kOk);
  ASSERT_EQ(reader->KeyFind(db, 32, Le(1, 2)), kOk);
  ASSERT_EQ(reader->RecWrite(db, kTape, Tape(1, "OWN", 2, 2)), kOk);
  ASSERT_EQ(reader->RecRead(db, kTape, &rec), kOk);
  EXPECT_EQ(rec, Tape(1, "OWN", 2, 2));
  ASSERT_EQ(reader->TrEnd(), kOk);
  if (storage_.kind == StorageConfig::Kind::kSqlite) {
    // A tool writing the file from another process, unknown to the engine.
    ASSERT_EQ(reader->KeyFind(db, 32, Le(1, 2)), kOk);
    const std::string path = engine_->Find("vxtape")->path();
    const std::string tool = Tape(1, "TOOL", 3, 3);
    // The change has to come from another process, so that nothing inside this engine hears of it.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      sqlite3* file = nullptr;
      sqlite3_stmt* s = nullptr;
      // The child opens a connection of its own and counts it as a success only if exactly one
      // record was changed.
      bool ok = sqlite3_open_v2(path.c_str(), &file, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(file, "UPDATE records SET data = ?1 WHERE address = ?2", -1, &s, nullptr) ==
                    SQLITE_OK &&
                sqlite3_bind_blob(s, 1, tool.data(), static_cast<int>(tool.size()), SQLITE_STATIC) == SQLITE_OK &&
                sqlite3_bind_int64(s, 2, address) == SQLITE_OK && sqlite3_step(s) == SQLITE_DONE &&
                sqlite3_changes(file) == 1;
      // Leaves without running destructors on the child's copies of the parent's objects, and
      // hands the result over as the exit status.
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(reader->RecRead(db, kTape, &rec), kOk);
    EXPECT_EQ(rec, tool);
  }
  // Removed by another session between the lookup and the read.
  ASSERT_EQ(reader->KeyFind(db, 32, Le(1, 2)), kOk);
  // The checker still has the record as its current one and can remove it without a lookup.
  ASSERT_EQ(checker->Delete(cdb), kOk);
  // The lookup's success is no longer enough: the record must still be there when it is read.
  EXPECT_EQ(reader->RecRead(db, kTape, &rec), kNoCurrent);
}

TEST_P(EngineTest, AcknowledgedChangesSurviveTheProcessDyingWithoutClose) {
  // A child process makes the changes and dies at once after the last one
  // is acknowledged: no close, no destructor, as with kill -9.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EngineSession s(*engine_, nullptr);
    uint16_t db = 0;
    // One chain of calls that stops at the first failure. It covers a new record, a second record
    // connected to it, and a rewritten key field, so that records, links and key entries are all
    // put to the test.
    bool ok = s.Open("vxobject", "sn", &db) == kOk &&
              s.FillNew(db, 10000, Padded(Le(3014, 4) + "abc", 44)) == kOk &&
              s.SetFromRecord(db, 20000, true) == kOk && s.FillNew(db, 10001, Padded("more", 44)) == kOk &&
              s.Connect(db, 20000) == kOk && s.KeyFind(db, 2, Le(3014, 4)) == kOk &&
              s.CrWrite(db, 2, Le(3015, 4)) == kOk;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Exit status 0 means that every call was acknowledged, so everything checked below is owed.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Restart();
  uint16_t db = 0;
  auto s = OpenSession("vxobject", &db, "rn");
  // Finds the record by the value of the last change, 3015, and not by the 3014 it was made with.
  ASSERT_EQ(s->KeyFind(db, 2, Le(3015, 4)), kOk);
  ASSERT_EQ(s->SetFromRecord(db, 20000, true), kOk);
  ASSERT_EQ(s->Find(db, 20000, Step::kFirst), kOk);
  std::string rec;
  ASSERT_EQ(s->RecRead(db, 10001, &rec), kOk);
  EXPECT_EQ(rec, Padded("more", 44));
  // Opened for reading, the session is refused a write although the record's size is right.
  EXPECT_EQ(s->FillNew(db, 10000, Padded("", 44)), kReadOnly);
}

TEST_P(EngineTest, RefusesWhatTheDictionaryDoesNotHave) {
  uint16_t db = 0;
  auto s = OpenSession("vxtape", &db);
  std::string out;
  struct Case {
    const char* what;
    int16_t got, want;
  };
  // The calls run from top to bottom while the array is built. The record calls that come first
  // are refused, so there is still no current record when the entries for it are reached. The
  // address 0x7F000001 names file 127 in its top byte, which the database does not have.
  const Case cases[] = {
      {"record selector", s->FillNew(db, 12345, Tape(1, "T", 1, 1)), kBadRecord},
      {"short record", s->FillNew(db, kTape, std::string(139, '\0')), kShortValue},
      {"field selector", s->KeyFind(db, 99, "xx"), kBadField},
      {"not a key", s->KeyFind(db, 29, "xx"), kNotKey},
      {"short key", s->KeyFind(db, 33, "short"), kShortValue},
      {"set selector", s->Find(db, 1, Step::kFirst), kBadSet},
      {"no current record", s->RecRead(db, kTape, &out), kNoCurrent},
      {"no walk", s->RecStep(db, true), kNoCurrent},
      {"database number", s->RecFirst(7, kTape, false), kBadDatabase},
      {"address of no file", s->CrSet(db, 0x7F000001), kBadAddress},
      {"lock type", s->Lock(db, LockItem::kRecordType, kTape, "q"), kBadRequest},
      {"negative timeout", s->SetTimeout(-1), kBadRequest},
      {"end without begin", s->TrEnd(), kNoTransaction},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// A guard the test opens and closes; it keeps what it was asked.
class FakeSpaceGuard : public SpaceGuard {
 public:
  // Notes the size before it answers, so that refused requests are kept too.
  bool Allows(uint64_t bytes) override {
    asked.push_back(bytes);
    return allow;
  }
  bool allow = true;
  std::vector<uint64_t> asked;
};

TEST_P(EngineTest, AChangeTheSpaceGuardRefusesChangesNothing) {
  FakeSpaceGuard guard;
  engine_->SetSpaceGuard(&guard);
  uint16_t db = 0;
  auto s = OpenSession("vxtpdrv", &db);
  uint32_t drive = 0, error = 0;
  ASSERT_EQ(s->FillNew(db, kDrive, Drive("D1")), kOk);
  // One request for one new drive, whose record is 88 bytes long.
  EXPECT_EQ(guard.asked, std::vector<uint64_t>{88}) << "the record's size";
  ASSERT_EQ(s->CrGet(db, &drive), kOk);
  ASSERT_EQ(s->SetFromRecord(db, kErrors, true), kOk);
  ASSERT_EQ(s->FillNew(db, kError, DriveError(1)), kOk);
  ASSERT_EQ(s->CrGet(db, &error), kOk);

  guard.allow = false;
  struct Case {
    const char* what;
    std::function<int16_t()> change;
  };
  // Kept as functions, as the guard must already be closed when they run. Those that work on the
  // current record set it first, so that one case does not depend on what the one before left
  // behind.
  const Case cases[] = {
      {"fillnew", [&] { return s->FillNew(db, kDrive, Drive("D2")); }},
      {"makenew", [&] { return s->MakeNew(db, kError); }},
      {"recwrite", [&] { s->CrSet(db, drive); return s->RecWrite(db, kDrive, Drive("D9")); }},
      {"crwrite", [&] { s->CrSet(db, drive); return s->CrWrite(db, 21, Drive("D9").substr(0, 4)); }},
      {"insertkey", [&] { return s->InsertKey(db, 21, Drive("D7").substr(0, 4), drive); }},
      {"connect", [&] { s->CrSet(db, error); return s->Connect(db, kErrors); }},
      {"in a transaction", [&] {
         // The refusal inside a transaction does not spoil it: it still ends with kOk and has
         // nothing to commit.
         EXPECT_EQ(s->TrBegin("t1"), kOk);
         int16_t rc = s->FillNew(db, kDrive, Drive("D3"));
         EXPECT_EQ(s->TrEnd(), kOk);
         return rc;
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.change(), kNoSpace) << c.what;

  // Reads go on, and everything is as it was.
  std::string rec;
  ASSERT_EQ(s->KeyFind(db, 21, Drive("D1").substr(0, 4)), kOk);
  ASSERT_EQ(s->RecRead(db, kDrive, &rec), kOk);
  EXPECT_EQ(rec, Drive("D1"));
  // D9 stands for both kinds of rewriting, and D7 for an entry added to the key alone.
  for (const char* gone : {"D2", "D3", "D7", "D9"}) EXPECT_EQ(s->KeyFind(db, 21, Drive(gone).substr(0, 4)), kNotFound) << gone;
  uint32_t members = 9;
  ASSERT_EQ(s->SetFromAddress(db, kErrors, true, drive), kOk);
  ASSERT_EQ(s->Members(db, kErrors, &members), kOk);
  // The refused connect left no link behind.
  EXPECT_EQ(members, 0u);
  // Exactly one error record, the one made before the guard closed, so the refused MakeNew added
  // none.
  ASSERT_EQ(s->RecFirst(db, kError, false), kOk);
  EXPECT_EQ(s->RecStep(db, true), kNotFound) << "a second error record";

  // Removals make room and go on.
  ASSERT_EQ(s->CrSet(db, error), kOk);
  // The guard still refuses everything at this point, so a removal that asked it would fail.
  EXPECT_EQ(s->Delete(db), kOk);
  ASSERT_EQ(s->CrSet(db, drive), kOk);
  EXPECT_EQ(s->KeyDel(db, 21), kOk);

  guard.allow = true;
  EXPECT_EQ(s->FillNew(db, kDrive, Drive("D2")), kOk);
  EXPECT_EQ(s->KeyFind(db, 21, Drive("D2").substr(0, 4)), kOk);
}

TEST_P(EngineTest, OpenModesAndNames) {
  auto s1 = NewSession();
  auto s2 = NewSession();
  uint16_t db = 0;
  struct Case {
    const char* name;
    const char* mode;
    int16_t want;
  };
  // A mode must begin with a known letter and may not go on with just anything. Names are looked
  // up among the known databases, regardless of case, so one with a path in it is simply not
  // found.
  const Case cases[] = {
      {"vxtape", "q", kBadMode},     {"vxtape", "", kBadMode},    {"vxtape", "sx", kBadMode},
      {"nosuch", "s", kNoDatabase},  {"../vxtape", "s", kNoDatabase}, {"VXTAPE", "rn", kOk},
  };
  // The last case succeeds and leaves vxtape open in s1, which the exclusive open below runs into.
  for (const Case& c : cases) EXPECT_EQ(s1->Open(c.name, c.mode, &db), c.want) << c.name << " " << c.mode;
  EXPECT_EQ(s2->Open("vxtape", "x", &db), kExclusive);  // s1 has it open
  uint16_t exclusive = 0;
  ASSERT_EQ(s2->Open("vxtpdrv", "xn", &exclusive), kOk);
  // Exclusive works the other way round as well: it keeps out those who come later, until it is
  // closed.
  EXPECT_EQ(s1->Open("vxtpdrv", "s", &db), kExclusive);
  ASSERT_EQ(s2->Close(exclusive), kOk);
  EXPECT_EQ(s1->Open("vxtpdrv", "s", &db), kOk);
  // Database numbers are counted within the session; the opens that were refused used up none.
  EXPECT_EQ(db, 2);  // the second database of s1
}

TEST_P(EngineTest, MakeNewTakesTheKeysSetBefore) {
  uint16_t db = 0;
  auto s = OpenSession("vxtape", &db);
  // There is no record yet. The value is kept aside for the next MakeNew, which uses it up.
  ASSERT_EQ(s->SetKey(db, 32, Le(42, 2)), kOk);
  ASSERT_EQ(s->MakeNew(db, kTape), kOk);
  EXPECT_EQ(s->KeyFind(db, 32, Le(42, 2)), kOk);
  // Without a value set before, the number is 0. It does not clash with the unique 42.
  EXPECT_EQ(s->MakeNew(db, kTape), kOk);  // number 0 this time
  EXPECT_EQ(s->KeyFind(db, 32, Le(0, 2)), kOk);
}

TEST_P(EngineTest, RecordWalkAndCurrencyTable) {
  uint16_t db = 0;
  auto s = OpenSession("vxtape", &db);
  std::vector<uint32_t> addresses;
  for (uint16_t n : {5, 3, 9}) {
    ASSERT_EQ(s->FillNew(db, kTape, Tape(n, "T", n, 0)), kOk);
    uint32_t a = 0;
    ASSERT_EQ(s->CrGet(db, &a), kOk);
    addresses.push_back(a);
  }
  EXPECT_EQ(addresses, (std::vector<uint32_t>{1, 2, 3}));  // file 0, slots 1..3
  // A deleted record's address is not given to the next one.
  ASSERT_EQ(s->CrSet(db, 3), kOk);
  ASSERT_EQ(s->Delete(db), kOk);
  // Number 9 can be used again after the removal, but slot 3 cannot, so this record gets address
  // 4.
  ASSERT_EQ(s->FillNew(db, kTape, Tape(9, "T", 9, 0)), kOk);
  ASSERT_EQ(s->CrGet(db, &addresses[2]), kOk);
  EXPECT_EQ(addresses[2], 4u);
  // Asks for address 100. Even after that record is removed, the next one follows it and gets 101.
  ASSERT_EQ(s->FillNew(db, kTape, Tape(10, "T", 10, 0), 100), kOk);  // d_fillnewat
  ASSERT_EQ(s->Delete(db), kOk);
  ASSERT_EQ(s->FillNew(db, kTape, Tape(11, "T", 11, 0)), kOk);
  uint32_t after = 0;
  ASSERT_EQ(s->CrGet(db, &after), kOk);
  EXPECT_EQ(after, 101u);
  ASSERT_EQ(s->Delete(db), kOk);
  ASSERT_EQ(s->FillNew(db, kSession, Session(1, 5, 1, 1)), kOk);
  uint32_t session = 0;
  ASSERT_EQ(s->CrGet(db, &session), kOk);
  // The top byte of an address is the file and the lower three are the slot, so file 1, slot 1 is
  // 0x01000001.
  EXPECT_EQ(session, (1u << 24) + 1);  // file 1

  std::vector<uint32_t> walked;
  for (int16_t rc = s->RecFirst(db, kTape, false); rc == kOk; rc = s->RecStep(db, true)) {
    uint32_t a = 0;
    ASSERT_EQ(s->CrGet(db, &a), kOk);
    walked.push_back(a);
  }
  // The walk goes by address over the records of one type: 1, 2 and 4. Those at 100 and 101 are
  // removed, and the session record is of another type.
  EXPECT_EQ(walked, addresses);

  std::string table;
  // The step that ended the walk left the last record current, so the saved table holds address 4.
  ASSERT_EQ(s->ReadCurrency(db, &table), kOk);
  EXPECT_EQ(table.size(), 4u);  // vxtape has no sets
  // Moves to another record first, so that the current one can only be right again if
  // WriteCurrency restored it.
  ASSERT_EQ(s->CrSet(db, session), kOk);
  ASSERT_EQ(s->WriteCurrency(db, table), kOk);
  uint32_t back = 0;
  ASSERT_EQ(s->CrGet(db, &back), kOk);
  EXPECT_EQ(back, addresses.back());
  // The table must be exactly as long as the schema needs; a longer one is refused like a short
  // one.
  EXPECT_EQ(s->WriteCurrency(db, table + "x"), kShortValue);
}

TEST_P(EngineTest, ManySessionsWriteAtOnceAndEveryWriteIsThere) {
  UseRealClock();
  constexpr int kThreads = 8, kEach = 25;
  // One slot for each thread, so that they need no lock between them.
  std::vector<int> failures(kThreads, 0);
  WritersAtOnce(kThreads, [&](EngineSession& s, uint16_t db, int t) {
    for (int i = 0; i < kEach; ++i) {
      // Gives each writer a range of its own: writer 2 has 51 to 75, so its fourth record is 1 +
      // 50 + 3 = 54. No write can be refused as a duplicate.
      uint16_t number = static_cast<uint16_t>(1 + t * kEach + i);
      if (s.FillNew(db, kTape, Tape(number, "T", static_cast<uint16_t>(t), 0)) != kOk) ++failures[t];
      // An acknowledged record can be found at once by the session that wrote it.
      if (s.KeyFind(db, 32, Le(number, 2)) != kOk) ++failures[t];
    }
  });
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EngineSession s(*engine_, nullptr);
  uint16_t db = 0;
  ASSERT_EQ(s.Open("vxtape", "r", &db), kOk);
  // 8 writers with 25 records each make 200.
  EXPECT_EQ(KeyWalk(s, db, 32).size(), static_cast<size_t>(kThreads * kEach));
}

TEST_P(EngineTest, WritersWhoseKeysClashKeepWhatWasAcknowledgedAndNothingOfWhatWasRefused) {
  // Two writers try each number, many writing at once, so refused and
  // acknowledged changes of different sessions are made together. Each
  // new record is also rewritten onto a number that is taken: a refusal
  // that comes after the old key entry was already removed.
  UseRealClock();
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::vector<int16_t>> results(kThreads, std::vector<int16_t>(kEach, 0));
  std::vector<int> wrong_current(kThreads, 0), wrong_rewrites(kThreads, 0);
  WritersAtOnce(kThreads, [&](EngineSession& s, uint16_t db, int t) {
    for (int i = 0; i < kEach; ++i) {
      // Dividing by 2 makes neighbours share a range: writers 2 and 3 both try 46 as their sixth
      // number (1 + 40 + 5). The identity holds the writer's own number, so it shows later which
      // of the two got the record.
      const std::string tape = Tape(static_cast<uint16_t>(1 + (t / 2) * kEach + i), "W", static_cast<uint16_t>(t),
                                    static_cast<uint16_t>(i));
      results[t][i] = s.FillNew(db, kTape, tape);
      // A refused insert leaves no new record to check or to rewrite.
      if (results[t][i] != kOk) continue;
      // The new record is this session's current one.
      std::string current;
      if (s.RecRead(db, kTape, &current) != kOk || current != tape) ++wrong_current[t];
      // The pair's first number is surely taken by now: this writer has tried it, and either got
      // it or was refused because the other had. It is left out for i = 0, where the record would
      // be rewritten onto its own number.
      if (i > 0 && s.RecWrite(db, kTape, Tape(static_cast<uint16_t>(1 + (t / 2) * kEach), "W", 0, 0)) != kDuplicate)
        ++wrong_rewrites[t];
    }
  });
  EXPECT_EQ(wrong_current, std::vector<int>(kThreads, 0));
  EXPECT_EQ(wrong_rewrites, std::vector<int>(kThreads, 0));
  EngineSession s(*engine_, nullptr);
  uint16_t db = 0;
  ASSERT_EQ(s.Open("vxtape", "r", &db), kOk);
  size_t acknowledged = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      const int16_t rc = results[t][i];
      // With the real clock every writer gets its turn, so a time-out would be a fault and not bad
      // luck.
      ASSERT_TRUE(rc == kOk || rc == kDuplicate) << "writer " << t << " insert " << i << ": " << rc;
      // Exactly one of the two writers of each number got it.
      EXPECT_NE(rc == kOk, results[t ^ 1][i] == kOk) << "writer " << t << " insert " << i;
      const int16_t found = s.KeyFind(db, 33, TapeIdentity("W", static_cast<uint16_t>(t), static_cast<uint16_t>(i)));
      // The refused writer's identity must be missing, even if its change was made together with
      // others that were acknowledged.
      EXPECT_EQ(found, rc == kOk ? kOk : kNotFound) << "writer " << t << " insert " << i;
      if (rc == kOk) {
        // Found by its own number still, as it was written.
        std::string record;
        EXPECT_EQ(s.KeyFind(db, 32, Le(static_cast<uint32_t>(1 + (t / 2) * kEach + i), 2)), kOk);
        EXPECT_EQ(s.RecRead(db, kTape, &record), kOk);
        EXPECT_EQ(record, Tape(static_cast<uint16_t>(1 + (t / 2) * kEach + i), "W", static_cast<uint16_t>(t),
                               static_cast<uint16_t>(i)));
      }
      acknowledged += rc == kOk;
    }
  }
  // Four pairs of writers with 40 numbers each, every number acknowledged once: 160.
  EXPECT_EQ(acknowledged, static_cast<size_t>(kThreads / 2 * kEach));
  // Both indexes hold exactly that many entries, so the refused inserts and rewrites neither left
  // any nor took any away.
  EXPECT_EQ(KeyWalk(s, db, 32).size(), acknowledged);
  EXPECT_EQ(KeyWalk(s, db, 33).size(), acknowledged);
}

TEST_F(EngineTest, TheWriteAheadLogOfManyWritersIsMovedIntoTheDatabase) {
  // The server's connections copy the log into the database themselves,
  // after their commits are durable: alone and in batches the log stays
  // near its checkpoint size (4 MB) where it would grow past 20 MB.
  UseRealClock();
  constexpr int kThreads = 8, kEach = 150, kAlone = 1000;
  std::vector<int> failures(kThreads, 0);
  // First a single writer, whose commits come one by one, then eight together. The two phases use
  // separate numbers, 1 to 1000 and 1001 to 2200.
  WritersAtOnce(1, [&](EngineSession& s, uint16_t db, int) {
    for (int i = 0; i < kAlone; ++i)
      ASSERT_EQ(s.FillNew(db, kTape, Tape(static_cast<uint16_t>(1 + i), "A", 0, static_cast<uint16_t>(i))), kOk);
  });
  WritersAtOnce(kThreads, [&](EngineSession& s, uint16_t db, int t) {
    for (int i = 0; i < kEach; ++i) {
      uint16_t number = static_cast<uint16_t>(1 + kAlone + t * kEach + i);
      if (s.FillNew(db, kTape, Tape(number, "B", static_cast<uint16_t>(t), static_cast<uint16_t>(i))) != kOk)
        ++failures[t];
    }
  });
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  struct stat st {};
  // Looked at while the engine is still open, since SQLite removes the log when the last
  // connection closes.
  ASSERT_EQ(stat((root_.dir() + "/db/vxtape.db-wal").c_str(), &st), 0);
  // 8 MiB, which leaves room above the checkpoint size but is well below what the log would reach
  // if nobody copied it.
  EXPECT_LT(st.st_size, 8 << 20);
}

// Gives the TEST_P cases their two storages; the TEST_F cases have no parameter and stay outside
// it.
QUORBIS_ON_EVERY_STORAGE(EngineTest);

}  // namespace
}  // namespace quorbis::eqdm
