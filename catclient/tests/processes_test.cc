// Several processes of the backup product at once, each with
// libcatclient.so loaded, and the pruning program it starts.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <signal.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "callhub.h"
#include "catalog_fixture.h"
#include "catclient.h"
#include "plat/child_process.h"
#include "plat/clock.h"
#include "plat/test_root.h"
#include "recstub.h"

namespace {

const std::string& kRoot = quorbis_test::Root();

// A helper program run as a separate process, so that locks are contested between real processes.
// The tests use its commands "register" with a start and a count, "hold-engine", and "erase" with
// a tape name.
std::string Worker() { return quorbis_test::Bin() + "catalog_worker"; }

struct Tape {
  std::uint16_t number;
  std::uint32_t registrations;  // S2
  std::uint16_t erase_date;
};

// Walks the tape records in key order on a read-only session of its own. Two records of one name
// would share one map entry, and the sum of registrations would then come out too low.
std::map<std::string, Tape> Tapes() {
  std::map<std::string, Tape> tapes;
  std::int16_t session = catclient_test::Login();
  std::uint32_t db = catclient_test::OpenDb(session, "vxtape", "r");
  for (int16_t st = d_keyfrst(32, db); st == 0; st = d_keynext(32, db)) {
    VXDBTapeRecord r{};
    EXPECT_EQ(d_recread(10000, &r, db), 0);
    // The name may fill its field without a closing NUL, so its length is bounded by the field
    // size.
    tapes[std::string(r.name, strnlen(r.name, sizeof r.name))] = {r.tape_number, r.since_format[1], r.erase_date};
  }
  s_logout(session);
  return tapes;
}

// Every login checks the password; the stored hash of the tests' user is
// made cheap, so that 1600 logins in a row take seconds, not minutes.
void QuickLogins() {
  std::vector<unsigned char> salt(16, 7), hash(32);
  // The iteration count here must equal the one written by the UPDATE below, and the salt must be
  // the stored one; otherwise the hash would not match at login.
  ASSERT_EQ(PKCS5_PBKDF2_HMAC("mantle", 6, salt.data(), static_cast<int>(salt.size()), 1000, EVP_sha256(),
                              static_cast<int>(hash.size()), hash.data()),
            1);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((kRoot + "/db/_catalog.db").c_str(), &db), SQLITE_OK);
  // Another connection may hold a lock on the file, so SQLite retries for up to five seconds
  // before giving up.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE users SET salt=?, hash=?, iterations=1000 WHERE name='admin'", -1, &s,
                               nullptr),
            SQLITE_OK);
  // SQLITE_STATIC makes SQLite use the buffers without copying, so salt and hash must stay
  // unchanged until the statement has run.
  sqlite3_bind_blob(s, 1, salt.data(), static_cast<int>(salt.size()), SQLITE_STATIC);
  sqlite3_bind_blob(s, 2, hash.data(), static_cast<int>(hash.size()), SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
  // An UPDATE that matches no row also ends with SQLITE_DONE; the change count proves that the
  // user was there.
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

TEST(CatalogProcesses, EightProcessesRegisterTapesWithOverlappingNames) {
  ASSERT_TRUE(catclient_test::FreshCatalog());
  QuickLogins();
  constexpr int kProcesses = 8, kTapes = 200;
  std::vector<std::unique_ptr<plat::ChildProcess>> workers;
  plat::ChildOptions options;
  options.output_to_pipe = true;
  // All workers are started before the first is waited for, so that their registrations overlap.
  for (int p = 0; p < kProcesses; ++p) {
    workers.push_back(std::make_unique<plat::ChildProcess>());
    ASSERT_TRUE(workers.back()->Start({Worker(), "register", std::to_string(p), std::to_string(kTapes)}, options));
  }
  int skipped = 0;
  for (auto& w : workers) {
    std::string said = w->ReadOutputUntil("\n", 280000);
    ASSERT_TRUE(w->Wait(10000));
    EXPECT_EQ(w->exit_code(), 0);
    ASSERT_EQ(said.rfind("skipped ", 0), 0u) << said;
    // The number begins after the eight characters of "skipped ", and the counts of all workers
    // are added up.
    skipped += std::stoi(said.substr(8));
  }
  // Process p registers TAPE(p*100) .. TAPE(p*100+199): 900 names, most of
  // them by two processes. A call that timed out on the lock (none, unless
  // the machine is very slow: a waiting process polls) did no work.
  std::map<std::string, Tape> tapes = Tapes();
  EXPECT_LT(skipped, kProcesses * kTapes / 10);
  EXPECT_LE(tapes.size(), 900u);
  // A skipped call can cost at most one name, so the names found and the skipped calls together
  // must reach 900.
  EXPECT_GE(tapes.size() + skipped, 900u);
  std::set<std::uint16_t> numbers;
  std::uint32_t registrations = 0;
  for (const auto& [name, tape] : tapes) {
    numbers.insert(tape.number);
    registrations += tape.registrations;
  }
  EXPECT_EQ(numbers.size(), tapes.size());  // unique
  EXPECT_EQ(*numbers.begin(), 1);
  // With unique numbers, a lowest of 1 and a highest equal to the number of tapes, there can be no
  // gaps.
  EXPECT_EQ(*numbers.rbegin(), tapes.size());
  // Each of the 1600 calls either raised a tape's registration count by one or was skipped. A lost
  // update between two processes would make the sum smaller.
  EXPECT_EQ(registrations + skipped, static_cast<std::uint32_t>(kProcesses * kTapes));  // none lost
}

TEST(CatalogProcesses, AHolderThatDiesDoesNotStopTheOthers) {
  ASSERT_TRUE(catclient_test::FreshCatalog());
  plat::ChildProcess holder;
  plat::ChildOptions options;
  options.output_to_pipe = true;
  ASSERT_TRUE(holder.Start({Worker(), "hold-engine"}, options));
  // The kill must wait for this word, since before it the holder may not have the mutex yet.
  ASSERT_NE(holder.ReadOutputUntil("holding", 60000).find("holding"), std::string::npos);
  holder.Stop(0);  // SIGKILL while it holds TapeEngineMutex
  plat::ChildProcess other;
  ASSERT_TRUE(other.Start({Worker(), "register", "0", "2"}));
  ASSERT_TRUE(other.Wait(20000));
  EXPECT_EQ(other.exit_code(), 0);
  // A registration that times out on the lock does no work, so finding both tapes shows that the
  // dead holder no longer blocked it.
  EXPECT_EQ(Tapes().size(), 2u);
}

// A backup session of `tape` with `data_records` data records.
void AddSession(std::uint16_t session_number, std::uint16_t tape, int data_records) {
  std::int16_t session = catclient_test::Login();
  std::uint32_t tapes = catclient_test::OpenDb(session, "vxtape");
  std::uint32_t data = catclient_test::OpenDb(session, "vxtpsdat");
  // Numbers are stored low byte first: the session at offset 0 and its tape at offset 4. Session
  // 50 gives the bytes 50 and 0.
  std::uint8_t record[56] = {};
  record[0] = static_cast<std::uint8_t>(session_number);
  record[1] = static_cast<std::uint8_t>(session_number >> 8);
  record[4] = static_cast<std::uint8_t>(tape);
  record[5] = static_cast<std::uint8_t>(tape >> 8);
  ASSERT_EQ(d_fillnew(10001, record, tapes), 0);
  for (int i = 0; i < data_records; ++i) {
    std::uint8_t item[40] = {};
    item[0] = record[0];
    item[1] = record[1];
    // The index tells the data records of a session apart. It is a single byte, so values repeat
    // beyond 256 records.
    item[2] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(d_fillnew(10000, item, data), 0);
  }
  s_logout(session);
}

// Sessions and data records left of `session_number`.
std::pair<int, int> Left(std::uint16_t session_number) {
  std::int16_t session = catclient_test::Login();
  std::uint32_t tapes = catclient_test::OpenDb(session, "vxtape", "r");
  std::uint32_t data = catclient_test::OpenDb(session, "vxtpsdat", "r");
  // Tells whether the session exists, not how often: the result is 1 or 0.
  int sessions = d_keyfind(1018, &session_number, tapes) == 0 ? 1 : 0;
  const std::uint16_t key[2] = {session_number, 0};
  int items = 0;
  for (int16_t st = d_pkeyfind(13, 1, 2, key, data); st == 0; st = d_pkeynext(13, 1, 2, key, data)) ++items;
  s_logout(session);
  return {sessions, items};
}

TEST(CatalogProcesses, AnEraseStartsThePruningProgramUnlessItIsDelayed) {
  ASSERT_TRUE(catclient_test::FreshCatalog());
  catclient_test::SetDatabaseDword("EnableDelayPruning", 0);
  plat::ChildProcess registrar;
  ASSERT_TRUE(registrar.Start({Worker(), "register", "0", "2"}));  // TAPE0 (1), TAPE1 (2)
  ASSERT_TRUE(registrar.Wait(20000));
  // The catalog is fresh, so TAPE0 has number 1 and TAPE1 number 2. Each gets one session, which
  // shows whether pruning stays with the erased tape.
  AddSession(50, 1, 3);
  AddSession(51, 2, 2);
  const std::string log = kRoot + "/log/purgecat.log";

  plat::ChildProcess eraser;
  ASSERT_TRUE(eraser.Start({Worker(), "erase", "TAPE0"}));
  ASSERT_TRUE(eraser.Wait(20000));
  EXPECT_EQ(eraser.exit_code(), 0);
  // The eraser does not wait for the pruning program, so its exit says nothing about the pruning;
  // the log is polled for the closing message instead.
  EXPECT_TRUE(plat::Clock::Default().WaitUntil(
      [&] { return plat::TestRoot::Read(log).find("pruning done") != std::string::npos; }, 20000));
  EXPECT_NE(plat::TestRoot::Read(log).find("tape 1: removed 1 sessions and 3 data records"), std::string::npos);
  EXPECT_EQ(Left(50), std::make_pair(0, 0));
  EXPECT_EQ(Left(51), std::make_pair(1, 2));

  catclient_test::SetDatabaseDword("EnableDelayPruning", 1);
  std::string before = plat::TestRoot::Read(log);
  plat::ChildProcess second;
  ASSERT_TRUE(second.Start({Worker(), "erase", "TAPE1"}));
  ASSERT_TRUE(second.Wait(20000));
  // The delay holds back the pruning alone: the tape is still marked as erased, while its session
  // and records remain.
  EXPECT_EQ(Tapes().at("TAPE1").erase_date != 0, true);
  plat::Clock::Default().Sleep(1500);  // time enough for a program that would have been started
  EXPECT_EQ(plat::TestRoot::Read(log), before);
  EXPECT_EQ(Left(51), std::make_pair(1, 2));
  catclient_test::SetDatabaseDword("EnableDelayPruning", 0);
}

TEST(CatalogProcesses, PruningProgramExitCodes) {
  struct Case {
    std::vector<std::string> args;
    bool server;
    int exit_code;
    const char* says;
  } cases[] = {
      {{"--help"}, false, 0, "usage: vxpurgecat"},
      {{"extra"}, false, 2, "takes no arguments"},
      {{}, false, 1, "cannot log in"},
      {{}, true, 0, ""},
  };
  // The first three cases run with the server stopped: help and the argument error need no login,
  // and the third must fail at it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit_code);
    if (c.server) {
      ASSERT_TRUE(catclient_test::EnsureServer());
    } else {
      catclient_test::StopServer();
    }
    plat::ChildProcess tool;
    plat::ChildOptions options;
    options.output_to_pipe = true;
    // Messages may go to either stream, so both are collected in one text for the search below.
    options.error_with_output = true;
    std::vector<std::string> argv = {quorbis_test::Bin() + "vxpurgecat"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(tool.Start(argv, options));
    // The program does not print this character, so reading goes on until the output ends or the
    // time is up.
    std::string said = tool.ReadOutputUntil("\x01", 30000);  // all of it
    ASSERT_TRUE(tool.Wait(30000));
    EXPECT_EQ(tool.exit_code(), c.exit_code) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

}  // namespace
