// The server with its engine under hard conditions: a client killed in the
// middle of a transaction, the server killed while a writer writes, and
// many clients reading and writing at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "callhub.h"
#include "object_record.h"
#include "plat/child_process.h"
#include "plat/clock.h"
#include "plat/test_root.h"
#include "recstub.h"
#include "pg_cluster.h"
#include "server_fixture.h"

namespace {

using namespace quorbis_test;

constexpr const char* kServer = "VAULTRIX";

// Puts the program first and the login arguments after the command: {"hold", "7"} becomes program,
// hold, VAULTRIX, admin, mantle, 7. `args` must hold at least the command, or the second insert
// would be past the end.
std::vector<std::string> Client(std::vector<std::string> args) {
  args.insert(args.begin(), {Bin() + "quorbis_test_client"});
  args.insert(args.begin() + 2, {kServer, "admin", "mantle"});
  return args;
}

// The keys a writer client has had acknowledged, as it lists them in `file`.
std::set<std::uint32_t> AcknowledgedKeys(const std::string& file) {
  std::set<std::uint32_t> keys;
  std::ifstream in(file);
  for (std::uint32_t k; in >> k;) keys.insert(k);
  return keys;
}

// A session of this process on vxobject.
class Db {
 public:
  // Uses EXPECT because ASSERT returns from the function, which a constructor does not allow. A
  // failed login therefore shows up as further failures in the test.
  Db() {
    EXPECT_EQ(s_login(kServer, "admin", "mantle", &session_), 0);
    EXPECT_EQ(d_open("vxobject", "s", session_, &db_), 0);
  }
  ~Db() {
    d_close(session_);
    s_logout(session_);
  }
  uint32_t db() const { return db_; }
  int16_t session() const { return session_; }
  // The head stored under `key`, or a status.
  int16_t Read(std::uint32_t key, ObjectHead* out) {
    // The lookup makes the record current and d_recread then reads the current one, so the two
    // belong together.
    if (int16_t rc = d_keyfind(kObjectKey, &key, db_); rc != 0) return rc;
    return d_recread(kObjectHead, out->data(), db_);
  }
  // The number of heads, by a walk over their key.
  std::size_t Count() {
    // Ends at the first status other than 0, so an error in the walk shows as a count that is too
    // low.
    std::size_t n = 0;
    for (int16_t rc = d_keyfrst(kObjectKey, db_); rc == 0; rc = d_keynext(kObjectKey, db_)) ++n;
    return n;
  }

 private:
  int16_t session_ = 0;
  uint32_t db_ = 0;
};

class QuorbisDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    AddUser("admin", "mantle");
    UseShippedSchemas();
    ASSERT_TRUE(server_.Start()) << server_.Errors();
  }
  ServerProcess server_;
};

TEST_F(QuorbisDatabase, AClientKilledInATransactionLeavesNoLockBehind) {
  {
    // The inner scope closes this session before the holder starts, so the record is stored and no
    // session of this process is left on it.
    Db db;
    ObjectHead head = MakeHead(7);
    ASSERT_EQ(d_fillnew(kObjectHead, head.data(), db.db()), 0);
  }
  plat::ChildProcess holder;
  plat::ChildOptions options;
  options.output_to_pipe = true;
  ASSERT_TRUE(holder.Start(Client({"hold", "7"}), options));
  // The holder prints "held" once it is ready; trying the lock earlier could win it and fail the
  // test.
  ASSERT_NE(holder.ReadOutputUntil("held", 60000).find("held"), std::string::npos);

  Db db;
  ASSERT_EQ(d_timeout(1, db.session()), 0);
  uint32_t key = 7;
  // d_crlock works on the current record, so the record has to be found first.
  ASSERT_EQ(d_keyfind(kObjectKey, &key, db.db()), 0);
  EXPECT_EQ(d_crlock("w", db.db()), -12) << "the holder's lock did not exclude";

  holder.Stop(0);  // SIGKILL: no logout, no rollback from the client
  int16_t rc = -12;
  // The server learns of the death only after a while, so the lock is tried again and again. `rc`
  // keeps the last status for the message below.
  plat::Clock::Default().WaitUntil([&] { return (rc = d_crlock("w", db.db())) == 0; }, 10000, 50);
  EXPECT_EQ(rc, 0) << "the dead client's lock stayed";
  ObjectHead got{};
  ASSERT_EQ(db.Read(7, &got), 0);
  EXPECT_EQ(got, MakeHead(7)) << "the dead client's change was not rolled back";
}

TEST_F(QuorbisDatabase, EveryAcknowledgedRecordSurvivesKillingTheServer) {
  const std::string acks = Root() + "/acks";
  plat::ChildProcess writer;
  plat::ChildOptions options;
  options.error_output = Root() + "/writer.err";
  ASSERT_TRUE(writer.Start(Client({"write", acks}), options));
  auto acknowledged = [&] { return AcknowledgedKeys(acks); };
  std::size_t seen = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Let the writer get some records acknowledged, then kill the server
    // in the middle of its writes.
    ASSERT_TRUE(plat::Clock::Default().WaitUntil([&] { return acknowledged().size() >= seen + 20; }, 20000))
        << plat::TestRoot::Read(Root() + "/writer.err");
    server_.child().Stop(0);
    ASSERT_TRUE(server_.Start()) << server_.Errors();
    std::set<std::uint32_t> keys = acknowledged();
    seen = keys.size();
    Db db;
    for (std::uint32_t k : keys) {
      ObjectHead got{};
      ASSERT_EQ(db.Read(k, &got), 0) << "acknowledged record " << k << " is lost";
      EXPECT_EQ(got, MakeHead(k));
    }
  }
  EXPECT_TRUE(writer.running()) << plat::TestRoot::Read(Root() + "/writer.err");
}

// With the databases on PostgreSQL (VAULTRIX_TEST_STORAGE=postgresql, on a
// cluster of the test's own): the PostgreSQL server dies as in a crash
// while the writer writes, and comes back; quorbisd serves on.
TEST_F(QuorbisDatabase, EveryAcknowledgedRecordSurvivesKillingPostgres) {
  if (!OnPostgres()) GTEST_SKIP() << "runs with the databases on PostgreSQL";
  PgCluster* cluster = PgCluster::Get(nullptr);
  ASSERT_TRUE(cluster);
  const std::string acks = Root() + "/acks-pg";
  plat::ChildProcess writer;
  plat::ChildOptions options;
  options.error_output = Root() + "/writer-pg.err";
  ASSERT_TRUE(writer.Start(Client({"write", acks}), options));
  auto acknowledged = [&] { return AcknowledgedKeys(acks); };
  auto all_there = [&](const std::set<std::uint32_t>& keys) {
    Db db;
    for (std::uint32_t k : keys) {
      ObjectHead got{};
      ASSERT_EQ(db.Read(k, &got), 0) << "acknowledged record " << k << " is lost";
      EXPECT_EQ(got, MakeHead(k));
    }
  };
  std::size_t seen = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(plat::Clock::Default().WaitUntil([&] { return acknowledged().size() >= seen + 20; }, 30000))
        << plat::TestRoot::Read(Root() + "/writer-pg.err");
    ASSERT_TRUE(cluster->StopImmediate());
    ASSERT_TRUE(cluster->Start());
    std::set<std::uint32_t> keys = acknowledged();
    seen = keys.size();
    // The same quorbisd, its connections made again.
    all_there(keys);
  }
  // And after quorbisd itself starts again.
  server_.child().Stop(0);
  ASSERT_TRUE(server_.Start()) << server_.Errors();
  all_there(acknowledged());
  EXPECT_TRUE(writer.running()) << plat::TestRoot::Read(Root() + "/writer-pg.err");
}

// QUORBIS_LOAD_SECONDS sets how long the clients work (default 3).
TEST_F(QuorbisDatabase, SixtyFourClientsReadAndWriteAtOnce) {
  const char* env = std::getenv("QUORBIS_LOAD_SECONDS");
  // An empty variable counts as unset.
  const std::string seconds = env && *env ? env : "3";
  constexpr int kClients = 64;
  std::vector<std::unique_ptr<plat::ChildProcess>> clients;
  for (int i = 0; i < kClients; ++i) {
    plat::ChildOptions options;
    options.error_output = Root() + "/load" + std::to_string(i) + ".err";
    auto child = std::make_unique<plat::ChildProcess>();
    // Each client gets its own number, 1 to 64, and its own file for the number of its writes.
    ASSERT_TRUE(child->Start(
        Client({"load", seconds, std::to_string(i + 1), Root() + "/load" + std::to_string(i) + ".out"}), options));
    clients.push_back(std::move(child));
  }
  std::size_t writes = 0;
  for (int i = 0; i < kClients; ++i) {
    // The working time plus a minute: 3 seconds give 63000 ms.
    ASSERT_TRUE(clients[i]->Wait(std::atoi(seconds.c_str()) * 1000 + 60000)) << "client " << i << " hangs";
    EXPECT_EQ(clients[i]->exit_code(), 0)
        << "client " << i << ": " << plat::TestRoot::Read(Root() + "/load" + std::to_string(i) + ".err");
    std::ifstream in(Root() + "/load" + std::to_string(i) + ".out");
    std::size_t n = 0;
    in >> n;
    writes += n;
  }
  EXPECT_GT(writes, 0u);
  Db db;
  // The walk must find exactly as many heads as the clients reported, so a lost write and a
  // surplus record both fail.
  EXPECT_EQ(db.Count(), writes);
}

}  // namespace
