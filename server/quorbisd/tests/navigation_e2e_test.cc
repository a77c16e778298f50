// Navigation through the database stubs against the real server, over its
// pipe: key order, partial keys, sets, deletion, locks between sessions and
// transactions, in the native and in the portable representation.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "plat/clock.h"
#include "plat/root.h"
#include "recstub.h"
#include "server_fixture.h"

namespace {

using quorbis_test::AddUser;
using quorbis_test::ServerProcess;

// A server whose sessions use the portable form, reached as a mapped host.
constexpr uint32_t kPortableType = 3;
constexpr const char* kPortableHost = "xdrhost";

// Selectors of the catalog schemas.
constexpr int16_t kTape = 10000;
// Both this key and key 33 go through Walk; the field passed there picks which of them is
// followed.
constexpr int32_t kTapeNumber = 32;
constexpr int32_t kTapeIdentity = 33;
// d_recread and d_fillnew take no length, so a tape buffer must span the whole record.
constexpr std::size_t kTapeSize = 140;
constexpr int16_t kDrive = 10000;
constexpr int16_t kDriveError = 10001;
constexpr int16_t kDriveErrors = 20000;
constexpr std::size_t kDriveSize = 88;

using Tape = std::array<unsigned char, kTapeSize>;
using DriveRecord = std::array<unsigned char, kDriveSize>;

// The 28-byte tape identity: name, identifier A, identifier B.
std::array<unsigned char, 28> Identity(const char* name, uint16_t a, uint16_t b) {
  // The zero fill pads the name up to byte 24, so two identities built from the same values
  // compare equal byte for byte. The name goes in without its terminator and must stay within 24
  // bytes, or the identifiers overwrite its tail.
  std::array<unsigned char, 28> id{};
  std::memcpy(id.data(), name, std::strlen(name));
  std::memcpy(id.data() + 24, &a, 2);
  std::memcpy(id.data() + 26, &b, 2);
  return id;
}

// Puts the number in bytes 0-1 and the identity in bytes 4-31, and leaves the rest zero. The
// integers are in host order in both test forms; any conversion for the portable form happens
// below the stubs.
Tape MakeTape(uint16_t number, const char* name = "", uint16_t a = 0, uint16_t b = 0) {
  Tape t{};
  std::memcpy(t.data(), &number, 2);
  auto id = Identity(name, a, b);
  std::memcpy(t.data() + 4, id.data(), id.size());
  return t;
}

// Copies the bytes out because the array gives no alignment for a 16-bit read.
uint16_t NumberOf(const Tape& t) {
  uint16_t n;
  std::memcpy(&n, t.data(), 2);
  return n;
}

// The marker in byte 0 is what the set scenarios read back to tell records apart. It serves for
// drives and drive errors alike, since both are passed as 88-byte buffers.
DriveRecord Marked(unsigned char marker) {
  DriveRecord r{};
  r[0] = marker;
  return r;
}

// Two sessions of one client, each with vxtape and vxtpdrv open, on empty
// databases.
struct World {
  // The suffix names the session that opened a handle: tape_a and drive_a belong to a, tape_b and
  // drive_b to b. Transactions and time-outs are set on the session, record and lock calls on a
  // database handle.
  int16_t a = 0, b = 0;
  uint32_t tape_a = 0, tape_b = 0, drive_a = 0, drive_b = 0;
};

// The tape numbers met walking key 32 with `step` from where `start` put us.
std::vector<uint16_t> Walk(const World& w, int16_t start, int16_t (*step)(int32_t, uint32_t), int32_t field) {
  // The caller's d_keyfrst or d_keylast runs before this and leaves the position that the first
  // read uses, so `field` must be the key it was called with. A nonzero status of any kind ends
  // the walk, so an error shows up as a list that is too short.
  std::vector<uint16_t> seen;
  for (int16_t rc = start; rc == 0; rc = step(field, w.tape_a)) {
    Tape t{};
    if (d_recread(kTape, t.data(), w.tape_a) != 0) break;
    seen.push_back(NumberOf(t));
  }
  return seen;
}

// One case of the table. An ASSERT that fails inside `run` returns from that function alone, so
// the scenarios after it still run.
struct Scenario {
  const char* name;
  std::function<void(World&)> run;
};

// All of these run in order on the same two sessions. Scenarios that depend on how long b waits
// for a lock set its time-out themselves, and those that take locks or begin transactions end them
// before returning.
const Scenario kScenarios[] = {
    {"numeric key order",
     [](World& w) {
       // The four tapes share the default identity, so key 33 has to accept duplicates. The values
       // tell numeric order from byte order: on a little-endian host 300 is 2C 01 and 255 is FF
       // 00, so comparing bytes would put 300 before 255.
       for (uint16_t n : {300, 20, 255, 7})
         ASSERT_EQ(d_fillnew(kTape, MakeTape(n).data(), w.tape_a), 0);
       EXPECT_EQ(Walk(w, d_keyfrst(kTapeNumber, w.tape_a), d_keynext, kTapeNumber),
                 (std::vector<uint16_t>{7, 20, 255, 300}));
       EXPECT_EQ(Walk(w, d_keylast(kTapeNumber, w.tape_a), d_keyprev, kTapeNumber),
                 (std::vector<uint16_t>{300, 255, 20, 7}));
       uint16_t key = 255;
       // The find positions the index and d_keyread then returns the key at that position, which
       // proves that the find landed on 255 itself.
       ASSERT_EQ(d_keyfind(kTapeNumber, &key, w.tape_a), 0);
       uint16_t read = 0;
       ASSERT_EQ(d_keyread(kTapeNumber, &read, w.tape_a), 0);
       EXPECT_EQ(read, 255);
       // 21 falls between the stored 20 and 255, so a find that settled for the next higher key
       // would return 0 here instead of 2.
       key = 21;
       EXPECT_EQ(d_keyfind(kTapeNumber, &key, w.tape_a), 2);
       EXPECT_EQ(d_fillnew(kTape, MakeTape(20).data(), w.tape_a), -10);  // unique
     }},
    {"compound key order",
     [](World& w) {
       // Numbers follow the expected order: component by component, each
       // integer compared as a number.
       ASSERT_EQ(d_fillnew(kTape, MakeTape(4, "B", 1, 0).data(), w.tape_a), 0);
       // On a little-endian host 256 is stored as 00 01 and 2 as 02 00. Comparing bytes would put
       // this tape ahead of tape 2, and the walk would not come out as 0 to 4.
       ASSERT_EQ(d_fillnew(kTape, MakeTape(3, "A", 256, 0).data(), w.tape_a), 0);
       ASSERT_EQ(d_fillnew(kTape, MakeTape(2, "A", 2, 0).data(), w.tape_a), 0);
       ASSERT_EQ(d_fillnew(kTape, MakeTape(1, "A", 1, 5).data(), w.tape_a), 0);
       ASSERT_EQ(d_fillnew(kTape, MakeTape(0, "A", 1, 0).data(), w.tape_a), 0);
       EXPECT_EQ(Walk(w, d_keyfrst(kTapeIdentity, w.tape_a), d_keynext, kTapeIdentity),
                 (std::vector<uint16_t>{0, 1, 2, 3, 4}));
       std::array<unsigned char, 28> key{};
       // The last entry is tape 4, and the whole 28-byte key has to come back, zero padding and
       // host-order integers included, in the portable form too.
       ASSERT_EQ(d_keylast(kTapeIdentity, w.tape_a), 0);
       ASSERT_EQ(d_keyread(kTapeIdentity, key.data(), w.tape_a), 0);
       EXPECT_EQ(key, Identity("B", 1, 0));
     }},
    {"last key of an empty index",
     [](World& w) {
       EXPECT_EQ(d_keylast(kTapeNumber, w.tape_a), 2);
       EXPECT_EQ(d_keyfrst(kTapeIdentity, w.tape_a), 2);
     }},
    {"partial key on name and identifier A",
     [](World& w) {
       ASSERT_EQ(d_fillnew(kTape, MakeTape(1, "TAPE1", 7, 2).data(), w.tape_a), 0);
       ASSERT_EQ(d_fillnew(kTape, MakeTape(2, "TAPE1", 8, 1).data(), w.tape_a), 0);
       ASSERT_EQ(d_fillnew(kTape, MakeTape(3, "TAPE1", 7, 1).data(), w.tape_a), 0);
       ASSERT_EQ(d_fillnew(kTape, MakeTape(4, "TAPE2", 7, 1).data(), w.tape_a), 0);
       ASSERT_EQ(d_fillnew(kTape, MakeTape(5, "TAPE", 7, 1).data(), w.tape_a), 0);
       // Identifier B is 0 here, which no tape has, so a match shows that B is left out of the
       // comparison. Tapes 1 and 3 match and come in order of B, giving 3 and then 1. Tape 2
       // differs in A, tape 4 in the name, and tape 5 checks that the shorter name TAPE does not
       // pass for TAPE1.
       auto key = Identity("TAPE1", 7, 0);
       std::vector<uint16_t> seen;
       for (int16_t rc = d_pkeyfind(kTapeIdentity, 2, 2, key.data(), w.tape_a); rc == 0;
            rc = d_pkeynext(kTapeIdentity, 2, 2, key.data(), w.tape_a)) {
         Tape t{};
         ASSERT_EQ(d_recread(kTape, t.data(), w.tape_a), 0);
         seen.push_back(NumberOf(t));
       }
       EXPECT_EQ(seen, (std::vector<uint16_t>{3, 1}));
       auto other = Identity("TAPE3", 7, 0);
       EXPECT_EQ(d_pkeyfind(kTapeIdentity, 2, 2, other.data(), w.tape_a), 2);
     }},
    {"set members in connection order",
     [](World& w) {
       ASSERT_EQ(d_fillnew(kDrive, Marked(9).data(), w.drive_a), 0);
       // d_fillnew leaves the new drive current, and d_setor makes that record the owner of the
       // set. Without this step the d_connect calls below would have no owner to attach members
       // to.
       ASSERT_EQ(d_setor(kDriveErrors, w.drive_a), 0);
       // The markers are neither ascending nor descending, so a set sorted either way would fail
       // the comparison below. Each d_connect attaches the record that was just added.
       for (unsigned char m : {3, 1, 2}) {
         ASSERT_EQ(d_fillnew(kDriveError, Marked(m).data(), w.drive_a), 0);
         ASSERT_EQ(d_connect(kDriveErrors, w.drive_a), 0);
       }
       int32_t count = 0;
       ASSERT_EQ(d_members(kDriveErrors, &count, w.drive_a), 0);
       EXPECT_EQ(count, 3);
       std::vector<int> seen;
       for (int16_t rc = d_findfm(kDriveErrors, w.drive_a); rc == 0; rc = d_findnm(kDriveErrors, w.drive_a)) {
         DriveRecord r{};
         ASSERT_EQ(d_recread(kDriveError, r.data(), w.drive_a), 0);
         seen.push_back(r[0]);
       }
       EXPECT_EQ(seen, (std::vector<int>{3, 1, 2}));
       // Asking again past the last member repeats status 1. The end of a set is 1, whereas a key
       // that is not found gives 2.
       EXPECT_EQ(d_findnm(kDriveErrors, w.drive_a), 1);
     }},
    {"first member of an empty set",
     [](World& w) {
       ASSERT_EQ(d_fillnew(kDrive, Marked(1).data(), w.drive_a), 0);
       ASSERT_EQ(d_setor(kDriveErrors, w.drive_a), 0);
       EXPECT_EQ(d_findfm(kDriveErrors, w.drive_a), 1);
     }},
    {"delete with disconnection",
     [](World& w) {
       ASSERT_EQ(d_fillnew(kDrive, Marked(1).data(), w.drive_a), 0);
       ASSERT_EQ(d_setor(kDriveErrors, w.drive_a), 0);
       for (unsigned char m : {5, 6}) {
         ASSERT_EQ(d_fillnew(kDriveError, Marked(m).data(), w.drive_a), 0);
         ASSERT_EQ(d_connect(kDriveErrors, w.drive_a), 0);
       }
       // Makes member 5 current; its address is saved before d_disdel so that the last check can
       // try to return to it.
       ASSERT_EQ(d_findfm(kDriveErrors, w.drive_a), 0);
       uint32_t gone = 0;
       ASSERT_EQ(d_crget(&gone, w.drive_a), 0);
       ASSERT_EQ(d_disdel(w.drive_a), 0);
       int32_t count = 0;
       ASSERT_EQ(d_members(kDriveErrors, &count, w.drive_a), 0);
       // Of members 5 and 6 one is left, and 6 must have moved up to first, so the deletion also
       // repaired the set's chain.
       EXPECT_EQ(count, 1);
       ASSERT_EQ(d_findfm(kDriveErrors, w.drive_a), 0);
       DriveRecord r{};
       ASSERT_EQ(d_recread(kDriveError, r.data(), w.drive_a), 0);
       EXPECT_EQ(r[0], 6);
       EXPECT_NE(d_crset(&gone, w.drive_a), 0);  // the deleted record is no more
     }},
    {"write lock against another session",
     [](World& w) {
       ASSERT_EQ(d_rtlock(kTape, "w", w.tape_a), 0);
       // Session b gives up after one second. The elapsed time is checked against 900 ms, which
       // leaves some slack for timing while still proving that the lock call waited instead of
       // failing at once.
       ASSERT_EQ(d_timeout(1, w.b), 0);
       auto start = std::chrono::steady_clock::now();
       EXPECT_LT(d_rtlock(kTape, "w", w.tape_b), 0);
       EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
       ASSERT_EQ(d_rtfree(kTape, w.tape_a), 0);
       EXPECT_EQ(d_rtlock(kTape, "w", w.tape_b), 0);
       EXPECT_EQ(d_rtfree(kTape, w.tape_b), 0);
     }},
    {"group lock against another session",
     [](World& w) {
       // Kinds: 0 a record type, 1 a set.
       const DbGroupLock requests[] = {{kTape, 0, 0, w.tape_a, 0, 'w'},
                                       {kDriveErrors, 1, 0, w.drive_a, 0, 'w'}};
       ASSERT_EQ(d_grplock(requests, 2, w.a), 0);
       ASSERT_EQ(d_timeout(0, w.b), 0);  // fail at once
       EXPECT_LT(d_rtlock(kTape, "w", w.tape_b), 0);
       EXPECT_LT(d_stlock(kDriveErrors, "w", w.drive_b), 0);
       ASSERT_EQ(d_rtfree(kTape, w.tape_a), 0);
       ASSERT_EQ(d_stfree(kDriveErrors, w.drive_a), 0);
       EXPECT_EQ(d_rtlock(kTape, "w", w.tape_b), 0);
       EXPECT_EQ(d_rtfree(kTape, w.tape_b), 0);
     }},
    {"current-record table restored",
     [](World& w) {
       ASSERT_EQ(d_fillnew(kTape, MakeTape(1).data(), w.tape_a), 0);
       uint32_t first = 0, now = 0;
       ASSERT_EQ(d_crget(&first, w.tape_a), 0);
       unsigned char table[400] = {};
       int16_t length = 0;
       ASSERT_EQ(d_rdcurr(table, sizeof table, &length, w.tape_a), 0);
       ASSERT_GE(length, 4);
       // Adding a second tape moves the current record away from the first; otherwise restoring
       // the table would have nothing to undo.
       ASSERT_EQ(d_fillnew(kTape, MakeTape(2).data(), w.tape_a), 0);
       ASSERT_EQ(d_wrcurr(table, static_cast<uint16_t>(length), w.tape_a), 0);
       ASSERT_EQ(d_crget(&now, w.tape_a), 0);
       EXPECT_EQ(now, first);
     }},
    {"aborted transaction",
     [](World& w) {
       ASSERT_EQ(d_trbegin("t1", w.a), 0);
       ASSERT_EQ(d_fillnew(kTape, MakeTape(77, "GONE", 1, 1).data(), w.tape_a), 0);
       uint16_t key = 77;
       EXPECT_EQ(d_keyfind(kTapeNumber, &key, w.tape_a), 0);
       // The abort has to take the tape out of both indexes and out of the record scan, and for
       // both sessions. As the database started empty, any entry found afterwards is left over
       // from the transaction.
       ASSERT_EQ(d_trabort(w.a), 0);
       EXPECT_EQ(d_keyfind(kTapeNumber, &key, w.tape_a), 2);
       EXPECT_EQ(d_keyfind(kTapeNumber, &key, w.tape_b), 2);
       EXPECT_EQ(d_keyfrst(kTapeIdentity, w.tape_b), 2);
       EXPECT_NE(d_recfrst(kTape, w.tape_a), 0);
     }},
    {"one database open twice in a transaction",
     [](World& w) {
       // The second open shares the session's transaction: neither waits for
       // the write lock the other holds (that wait would end after 30 s).
       plat::Clock& clock = plat::Clock::Default();
       const uint64_t start = clock.MonotonicMs();
       uint32_t again = 0;
       ASSERT_EQ(d_iopen("vxtape", "s", w.a, &again), 0);
       // Session b must not wait, so its refused lock below adds nothing to the elapsed time
       // checked at the end.
       ASSERT_EQ(d_timeout(0, w.b), 0);
       ASSERT_EQ(d_trbegin("t1", w.a), 0);
       ASSERT_EQ(d_fillnew(kTape, MakeTape(5, "TWICE", 1, 1).data(), w.tape_a), 0);
       uint16_t key = 5;
       ASSERT_EQ(d_keyfind(kTapeNumber, &key, again), 0);
       const uint16_t formats = 9;  // field 29
       ASSERT_EQ(d_crwrite(29, &formats, again), 0);
       Tape t{};
       // Reads through the first handle what the second one wrote. The first is still on the tape
       // it added, so it needs no new find.
       ASSERT_EQ(d_recread(kTape, t.data(), w.tape_a), 0);
       // Field 29 starts at byte 132, and 9 fits in one byte, so comparing the low byte is enough
       // on a little-endian host.
       EXPECT_EQ(t[132], formats);
       ASSERT_EQ(d_crlock("w", again), 0);
       EXPECT_LT(d_rtlock(kTape, "r", w.tape_b), 0);
       EXPECT_EQ(d_keyfind(kTapeNumber, &key, w.tape_b), 2);  // not committed
       ASSERT_EQ(d_trabort(w.a), 0);
       EXPECT_EQ(d_keyfind(kTapeNumber, &key, w.tape_a), 2);
       EXPECT_EQ(d_keyfind(kTapeNumber, &key, again), 2);
       EXPECT_EQ(d_rtlock(kTape, "r", w.tape_b), 0);  // the lock ended with it
       EXPECT_EQ(d_rtfree(kTape, w.tape_b), 0);

       ASSERT_EQ(d_trbegin("t2", w.a), 0);
       // This time the tape is added through the second handle and committed, so session b must
       // see it once the transaction has ended.
       ASSERT_EQ(d_fillnew(kTape, MakeTape(6).data(), again), 0);
       EXPECT_LT(d_iclose(again), 0);  // not inside a transaction
       ASSERT_EQ(d_trend(w.a), 0);
       ASSERT_EQ(d_iclose(again), 0);
       key = 6;
       EXPECT_EQ(d_keyfind(kTapeNumber, &key, w.tape_b), 0);
       ASSERT_EQ(d_fillnew(kTape, MakeTape(7).data(), w.tape_a), 0);  // the first open works on
       key = 7;
       EXPECT_EQ(d_keyfind(kTapeNumber, &key, w.tape_b), 0);
       // The limit lies far below the 30 seconds that a wait between the two handles would take,
       // so even one such wait fails the scenario.
       EXPECT_LT(clock.MonotonicMs() - start, 5000u);
     }},
};

// The parameter is true for the portable form and false for the native one.
class Navigation : public ::testing::TestWithParam<bool> {};

// Users, schemas, settings and the host mapping are written before Start, so the server finds them
// in place when it comes up.
TEST_P(Navigation, Scenarios) {
  const bool portable = GetParam();
  AddUser("admin", "mantle");
  quorbis_test::UseShippedSchemas();
  // Both forms use the same process root, so the native run writes 0 explicitly and does not
  // inherit the 3 of a portable run.
  quorbis_test::SetServerDword("SystemType", portable ? kPortableType : 0);
  quorbis_test::MapPipeHost(kPortableHost, kPortableType);
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  const std::string name = portable ? std::string("VAULTRIX@") + kPortableHost : "VAULTRIX";
  World w;
  ASSERT_EQ(s_login(name.c_str(), "admin", "mantle", &w.a), 0);
  ASSERT_EQ(s_login(name.c_str(), "admin", "mantle", &w.b), 0);
  int16_t type = -1;
  // Checks the form the session really uses; without this the portable run could pass while merely
  // repeating the native one.
  ASSERT_EQ(rpc_getRemSysType(rpc_remoteSess(w.a), &type), 0);
  ASSERT_EQ(type != 0, portable);
  ASSERT_EQ(d_open("vxtape", "s", w.a, &w.tape_a), 0);
  ASSERT_EQ(d_open("vxtape", "s", w.b, &w.tape_b), 0);
  ASSERT_EQ(d_open("vxtpdrv", "s", w.a, &w.drive_a), 0);
  ASSERT_EQ(d_open("vxtpdrv", "s", w.b, &w.drive_b), 0);
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    // Emptying both databases lets each scenario count on finding just its own records. It goes
    // through session a's handles, while b keeps the same databases open.
    ASSERT_EQ(d_initialize(w.tape_a), 0);
    ASSERT_EQ(d_initialize(w.drive_a), 0);
    s.run(w);
  }
  EXPECT_EQ(d_close(w.a), 0);
  EXPECT_EQ(d_close(w.b), 0);
  EXPECT_EQ(s_logout(w.a), 0);
  EXPECT_EQ(s_logout(w.b), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, Navigation, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Portable" : "Native"; });

}  // namespace
