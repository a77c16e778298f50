// The administrator's maintenance through the real vxqdb and quorbisd:
// an online backup while writers write, restored into a fresh root; the
// check finding faults put into a copy; who holds and who waits for a lock.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plat/byte_order.h"
#include "plat/child_process.h"
#include "plat/clock.h"
#include "plat/test_root.h"
#include "server_fixture.h"

namespace {

using quorbis_test::Bin;
using quorbis_test::Root;

// Runs the built programs as child processes and judges them by exit code, printed text and the
// SQLite files they leave. Each test first adds the administrator and the schemas, then starts a
// server on the test's own root and lets clients write or hold locks. Copies are restored into a
// second root below it, where ServerIn runs another server. Clients note acknowledged keys in
// files, which the tests poll, since the processes share no memory with them.
constexpr const char* kAdmin = "mantle\n";
constexpr int kWriters = 8;
constexpr std::uint32_t kWriterBase = 1000000;  // writer i writes keys i * base + 1, + 2, ...

// The exit code stays -1 when the program could not be started, so such a run fails a comparison
// with 0 and with 1.
struct Result {
  int exit_code = -1;
  std::string out;
};

// Runs a program of the build in `root` with `input`; output and errors together.
Result RunIn(const std::string& root, const std::string& program, const std::vector<std::string>& args,
           const std::string& input = kAdmin) {
  // Counts the runs of this process so that each one has its own input and output files. They lie
  // in the test's root even when the program works in another one.
  static int runs = 0;
  const std::string base = Root() + "/run" + std::to_string(++runs);
  // The temporary stream is closed at the end of the statement, so the input is complete on disk
  // before the child starts.
  std::ofstream(base + ".in") << input;
  // The shell is there to redirect standard input; exec then replaces it, so the child waited for
  // or stopped is the program itself. Arguments are put in single quotes and must not contain one.
  std::string command = "exec '" + Bin() + program + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " < '" + base + ".in'";
  plat::ChildOptions options;
  options.output = base + ".out";
  options.error_with_output = true;
  options.env = {"VAULTRIX_ROOT=" + root};
  plat::ChildProcess child;
  if (!child.Start({"/bin/sh", "-c", command}, options)) return {};
  // A program that hangs is stopped after two minutes, and what it printed up to then is still
  // returned for the failure message.
  if (!child.Wait(120000)) child.Stop(0);
  return {child.exit_code(), plat::TestRoot::Read(base + ".out")};
}

// The default input is the administrator's password line. Tests that act as another user pass that
// user's line instead.
Result Vxqdb(const std::string& root, const std::vector<std::string>& args, const std::string& input = kAdmin) {
  return RunIn(root, "vxqdb", args, input);
}

// quorbisd in the foreground in another root than the test's own.
class ServerIn {
 public:
  // The root must exist before Start, because the error file is created in it. The destructor
  // stops the server, so a test that ends early leaves none running.
  explicit ServerIn(const std::string& root) : root_(root) {}
  ~ServerIn() { child_.Stop(); }
  bool Start() {
    plat::ChildOptions options;
    options.output_to_pipe = true;
    options.error_output = root_ + "/quorbisd.err";
    options.end_with_parent = true;
    options.env = {"VAULTRIX_ROOT=" + root_};
    if (!child_.Start({Bin() + "quorbisd", "--foreground"}, options)) return false;
    // Returns once the server reports that it serves, so a test may connect at once. The text is
    // searched again because reading can also end without the word, at the time limit or when the
    // server exits.
    return child_.ReadOutputUntil("serving", 60000).find("serving") != std::string::npos;
  }
  std::string Errors() const { return plat::TestRoot::Read(root_ + "/quorbisd.err"); }

 private:
  std::string root_;
  plat::ChildProcess child_;
};

// Starts a client and returns while it is still running. Ask for the pipe when the test has to
// wait for a word the client prints; a database name is handed over through the environment.
std::unique_ptr<plat::ChildProcess> StartClient(const std::vector<std::string>& args, const std::string& errors,
                                                bool output_to_pipe = false, const std::string& database = "") {
  plat::ChildOptions options;
  if (!database.empty()) options.env = {"QUORBIS_TEST_DATABASE=" + database};
  options.error_output = errors;
  options.output_to_pipe = output_to_pipe;
  options.end_with_parent = true;
  std::vector<std::string> argv = {Bin() + "quorbis_test_client"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = std::make_unique<plat::ChildProcess>();
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and so work only in
  // void functions.
  EXPECT_TRUE(child->Start(argv, options));
  return child;
}

// A writer's acknowledgements: key and monotonic milliseconds, in order.
std::vector<std::pair<std::uint32_t, std::uint64_t>> Acks(const std::string& file) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> acks;
  // A file that does not exist yet gives an empty list, so callers can poll from the start. A last
  // line that has only its key so far is not counted.
  std::ifstream in(file);
  std::uint32_t key = 0;
  std::uint64_t ms = 0;
  while (in >> key >> ms) acks.emplace_back(key, ms);
  return acks;
}

// The keys of the object heads in a vxobject database file.
std::set<std::uint32_t> HeadKeys(const std::string& path) {
  std::set<std::uint32_t> keys;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM records WHERE type = 10000", -1, &s, nullptr), SQLITE_OK);
  // If the statement could not be prepared, s is null and the loop is skipped; finalizing a null
  // statement does nothing.
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
    // The key is in the first four bytes of the record, so a shorter blob is passed over instead
    // of being read past its end.
    if (p && sqlite3_column_bytes(s, 0) >= 4) keys.insert(plat::GetU32(p));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return keys;
}

// Runs several statements in one call; the first that fails ends the rest. The ASSERT leaves only
// this function, not the test that called it.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

std::string Client(int i) { return Root() + "/writer" + std::to_string(i); }

// Must run before the server is started in each test. The password is the one that kAdmin feeds to
// vxqdb.
void PrepareServer() {
  quorbis_test::AddUser("admin", "mantle");
  quorbis_test::UseShippedSchemas();
}

// Takes a backup under load and compares its keys with the acknowledgements, then restores it
// twice: into an empty root and over files already there.
TEST(VxqdbBackup, CopyWhileEightWritersWriteHoldsExactlyWhatWasAcknowledged) {
  PrepareServer();
  quorbis_test::ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  std::vector<std::unique_ptr<plat::ChildProcess>> writers;
  for (int i = 1; i <= kWriters; ++i)
    writers.push_back(StartClient({"write", "VAULTRIX", "admin", "mantle", Client(i) + ".acks",
                                   std::to_string(i * kWriterBase)},
                                  Client(i) + ".err"));
  plat::Clock& clock = plat::Clock::Default();
  // Reads every writer's file again at each call, so it can serve as the condition of a wait.
  // Twenty keys each make sure that there is something the backup must contain.
  auto each_has = [&](std::size_t n) {
    for (int i = 1; i <= kWriters; ++i)
      if (Acks(Client(i) + ".acks").size() < n) return false;
    return true;
  };
  ASSERT_TRUE(clock.WaitUntil([&] { return each_has(20); }, 60000)) << plat::TestRoot::Read(Client(1) + ".err");

  const std::string backup = Root() + "/backup";
  // Taken before the backup is asked for, from the same kind of monotonic clock as the
  // acknowledgements, so the two times can be compared below.
  const std::uint64_t before = clock.MonotonicMs();
  Result made = Vxqdb(Root(), {"backup", backup});
  std::map<int, std::size_t> acked_before_end;
  ASSERT_EQ(made.exit_code, 0) << made.out;
  EXPECT_NE(made.out.find("backup VXQ0001 made in " + backup), std::string::npos) << made.out;
  // The writers went on through the backup and after it.
  std::vector<std::size_t> at_end;
  for (int i = 1; i <= kWriters; ++i) at_end.push_back(Acks(Client(i) + ".acks").size());
  // Each writer must get five more acknowledgements than it had when the backup returned, which
  // shows that none was left blocked.
  ASSERT_TRUE(clock.WaitUntil([&] {
    for (int i = 1; i <= kWriters; ++i)
      if (Acks(Client(i) + ".acks").size() < at_end[i - 1] + 5) return false;
    return true;
  }, 60000));
  for (auto& w : writers) {
    // A writer that has ended by itself met an error during the backup, so this is checked before
    // it is stopped.
    EXPECT_TRUE(w->running());
    w->Stop();
  }

  // Per writer, the copy holds a beginning of its keys without a gap (one
  // committed state), at least every key acknowledged before the backup
  // was asked for, and nothing it never wrote (at most the one in flight).
  std::set<std::uint32_t> copied = HeadKeys(backup + "/vxobject.db");
  std::size_t total = 0;
  for (int i = 1; i <= kWriters; ++i) {
    SCOPED_TRACE("writer " + std::to_string(i));
    auto acks = Acks(Client(i) + ".acks");
    const std::uint32_t base = static_cast<std::uint32_t>(i) * kWriterBase;
    // Selects one writer's range of keys: for writer 2 from 2000000 up to but not including
    // 3000000. This works as long as no writer reaches a million keys.
    auto from = copied.lower_bound(base), to = copied.lower_bound(base + kWriterBase);
    std::vector<std::uint32_t> mine(from, to);
    // The keys 1000001, 1000002, 1000004 fail at k = 2, where 1000003 is expected.
    for (std::size_t k = 0; k < mine.size(); ++k) ASSERT_EQ(mine[k], base + 1 + k) << "a gap in the copy";
    std::size_t before_count = 0;
    // An acknowledgement in the same millisecond as the start is not counted, since its order is
    // unknown.
    for (const auto& [key, ms] : acks) before_count += ms < before ? 1 : 0;
    EXPECT_GE(mine.size(), before_count) << "an acknowledged record is missing from the copy";
    EXPECT_LE(mine.size(), acks.size() + 1);
    total += mine.size();
  }
  // The sum over the writers' ranges equals the size of the set only if no key lies outside all
  // ranges.
  EXPECT_EQ(copied.size(), total) << "the copy holds keys no writer wrote";
  struct stat st {};
  ASSERT_EQ(stat(backup.c_str(), &st), 0);
  // The mask drops the file type bits. The directory and the database in it are open to their
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((backup + "/vxobject.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Restored into a fresh root, the server opens it: the check passes, the
  // listing counts the copied records, and the backup's record is there.
  const std::string fresh = Root() + "/fresh";
  std::filesystem::create_directories(fresh);
  // The test's root is a directory but not a backup. The refusal must come before anything is
  // created, hence the check that no db directory appeared.
  Result none = RunIn(fresh, "quorbisd", {"--restore", Root()});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.out.find("no backup made by vxqdb backup"), std::string::npos) << none.out;
  EXPECT_FALSE(std::filesystem::exists(fresh + "/db"));
  Result restored = RunIn(fresh, "quorbisd", {"--restore", backup});
  ASSERT_EQ(restored.exit_code, 0) << restored.out;
  EXPECT_NE(restored.out.find("restored backup VXQ0001"), std::string::npos) << restored.out;
  ServerIn copy(fresh);
  ASSERT_TRUE(copy.Start()) << copy.Errors();
  Result check = Vxqdb(fresh, {"check"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("vxobject: ok"), std::string::npos) << check.out;
  Result listed = Vxqdb(fresh, {"databases"});
  EXPECT_NE(listed.out.find(std::to_string(total) + " records"), std::string::npos) << listed.out;
  Result backups = Vxqdb(fresh, {"backups"});
  EXPECT_NE(backups.out.find("VXQ0001"), std::string::npos) << backups.out;
  // A server that runs refuses a restore under it.
  Result refused = RunIn(fresh, "quorbisd", {"--restore", backup});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.out.find("is running"), std::string::npos) << refused.out;
  // Stopped, it takes the backup again; what was there goes aside, whole.
  ASSERT_EQ(Vxqdb(fresh, {"shutdown"}).exit_code, 0);
  // The shutdown command may return before the server has gone, and until then a restore is
  // refused. The restore is therefore repeated until its output says that the earlier files were
  // moved.
  ASSERT_TRUE(plat::Clock::Default().WaitUntil([&] {
    return RunIn(fresh, "quorbisd", {"--restore", backup}).out.find("the files there before are in") !=
           std::string::npos;
  }, 20000, 200));
  std::string aside;
  // rfind with position 0 tests whether the name starts with the prefix; the rest of the name is
  // not known beforehand.
  for (const auto& entry : std::filesystem::directory_iterator(fresh + "/db"))
    if (entry.path().filename().string().rfind("replaced-", 0) == 0) aside = entry.path().string();
  ASSERT_FALSE(aside.empty());
  // Nothing wrote to the restored server, so the files put aside and the newly restored ones must
  // hold the same keys.
  EXPECT_EQ(HeadKeys(aside + "/vxobject.db"), copied);
  EXPECT_EQ(HeadKeys(fresh + "/db/vxobject.db"), copied);
}

// Damages a backup, not the live database, and has the check of a second server report each fault
// by its own text.
TEST(VxqdbCheck, FindsDanglingKeyEntriesAndBrokenSetLinksInACopy) {
  PrepareServer();
  quorbis_test::ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  auto writer = StartClient({"write", "VAULTRIX", "admin", "mantle", Root() + "/acks", "0"}, Root() + "/w.err");
  // Several object heads are needed: the SQL below links one member to every head, and with a
  // single head it would not have two owners.
  ASSERT_TRUE(plat::Clock::Default().WaitUntil([&] { return Acks(Root() + "/acks").size() >= 3; }, 30000));
  writer->Stop();
  // The untouched database must pass, so what is found later comes from the inserted faults.
  Result sound = Vxqdb(Root(), {"check"});
  EXPECT_EQ(sound.exit_code, 0) << sound.out;
  const std::string backup = Root() + "/backup";
  ASSERT_EQ(Vxqdb(Root(), {"backup", backup}).exit_code, 0);

  // Into the copy: a key entry for a record that does not exist, a link of
  // set string_pieces whose owner does not exist, and (without the index
  // that forbids it) a member under two owners.
  Sql(backup + "/vxobject.db",
      "INSERT INTO keys VALUES(2, x'00000007', 999);"
      "INSERT INTO links VALUES(20000, 777, 1, 16777217);"
      "DROP INDEX links_by_member;"
      "INSERT INTO records VALUES(16777300, 10001, zeroblob(44));"
      "INSERT INTO links SELECT 20000, address, 1, 16777300 FROM records WHERE type = 10000;");
  const std::string fresh = Root() + "/fresh";
  std::filesystem::create_directories(fresh);
  // The restore takes the damaged copy without complaint; finding the faults is left to the check.
  ASSERT_EQ(RunIn(fresh, "quorbisd", {"--restore", backup}).exit_code, 0);
  ServerIn copy(fresh);
  ASSERT_TRUE(copy.Start()) << copy.Errors();
  Result found = Vxqdb(fresh, {"check"});
  EXPECT_EQ(found.exit_code, 1) << found.out;
  // The output writes a record address as two parts, the multiple of 16777216 and the remainder:
  // 16777217 appears as 1:1 and 999 as 0:999. The other database must still be reported as ok.
  for (const char* text : {"key entry of field 2 for record 0:999 (string_hash): the record does not exist",
                           "set 20000 link 0:777 -> 1:1 (string_pieces): the owner does not exist",
                           "is under two owners", "problem(s) found", "vxtape: ok"})
    EXPECT_NE(found.out.find(text), std::string::npos) << text << "\n" << found.out;
  // Naming a database limits the check to it, so the faults in the other one do not change the
  // exit code.
  Result one = Vxqdb(fresh, {"check", "vxtape"});
  EXPECT_EQ(one.exit_code, 0) << one.out;
  EXPECT_EQ(Vxqdb(fresh, {"check", "nosuchdb"}).exit_code, 1);
}

// Builds up a holder and a waiter for record 1, which the writer created beforehand, and reads
// both from the session list.
TEST(VxqdbSessions, ShowsTheHeldLockAndTheSessionWaitingForIt) {
  PrepareServer();
  quorbis_test::ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  auto writer = StartClient({"write", "VAULTRIX", "admin", "mantle", Root() + "/acks", "0"}, Root() + "/w.err");
  ASSERT_TRUE(plat::Clock::Default().WaitUntil([&] { return Acks(Root() + "/acks").size() >= 1; }, 30000));
  writer->Stop();
  auto holder = StartClient({"hold", "VAULTRIX", "admin", "mantle", "1"}, Root() + "/h1.err", true);
  // The second client must not start before the first one has the lock, or either of them could
  // become the holder.
  ASSERT_NE(holder->ReadOutputUntil("held", 30000).find("held"), std::string::npos)
      << plat::TestRoot::Read(Root() + "/h1.err");
  auto waiter = StartClient({"hold", "VAULTRIX", "admin", "mantle", "1"}, Root() + "/h2.err", true);
  Result shown;
  // The second one's transaction waits for the first one's to end.
  const std::string lock = "vxobject record 0:1 (write)";
  // The waiter prints nothing while it is blocked, so the session list is polled until it shows up
  // there.
  ASSERT_TRUE(plat::Clock::Default().WaitUntil([&] {
    shown = Vxqdb(Root(), {"sessions"});
    return shown.out.find("waits for: vxobject write turn (write)") != std::string::npos;
  }, 30000, 200)) << shown.out;
  // The client name looked for below has 15 characters, the length to which Linux cuts a process
  // name.
  EXPECT_EQ(shown.exit_code, 0);
  // The holder: its transaction, its lock, its process.
  EXPECT_NE(shown.out.find("client quorbis_test_cl"), std::string::npos) << shown.out;
  // Joining the lines in one search ties the lock to the session with the open transaction, not
  // just to some place in the output.
  EXPECT_NE(shown.out.find("transaction: open\n  holds: " + lock), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("databases: vxobject"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("user admin, client vxqdb"), std::string::npos) << shown.out;
  holder->Stop(0);  // the waiter gets the lock
  EXPECT_NE(waiter->ReadOutputUntil("held", 30000).find("held"), std::string::npos);
  // Outside a transaction, a lock request waits for the lock itself.
  auto locker = StartClient({"lock", "VAULTRIX", "admin", "mantle", "1"}, Root() + "/l.err");
  // The second client now holds the lock. The third one asks outside a transaction, so it is
  // listed as waiting for the record and not for the write turn.
  ASSERT_TRUE(plat::Clock::Default().WaitUntil([&] {
    shown = Vxqdb(Root(), {"sessions"});
    return shown.out.find("waits for: " + lock) != std::string::npos;
  }, 30000, 200)) << shown.out;
  EXPECT_NE(shown.out.find("transaction: open\n  holds: " + lock), std::string::npos) << shown.out;
  waiter->Stop(0);
  locker->Stop(0);
  // Only an administrator sees who is connected.
  ASSERT_EQ(Vxqdb(Root(), {"user-add", "clerk"}, std::string(kAdmin) + "other\n").exit_code, 0);
  // The clerk signs in with the clerk's own password, so it is the missing right that is refused
  // and not the login.
  Result refused = Vxqdb(Root(), {"--user", "clerk", "sessions"}, "other\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.out.find("(-1024)"), std::string::npos) << refused.out;
  for (const char* command : {"backup", "check"}) {
    std::vector<std::string> args = {"--user", "clerk", command};
    if (std::string(command) == "backup") args.push_back(Root() + "/clerk-backup");
    EXPECT_EQ(Vxqdb(Root(), args, "other\n").exit_code, 1) << command;
  }
  // A refused backup must not leave even an empty directory behind.
  EXPECT_FALSE(std::filesystem::exists(Root() + "/clerk-backup"));
}

// Follows a database from cloning through use and removal, then restarts the server to see that
// both what was made and what was removed last.
TEST(VxqdbDatabases, MadeAndRemovedWhileTheServerRuns) {
  PrepareServer();
  // Held by pointer because a second server takes its place after the shutdown.
  auto server = std::make_unique<quorbis_test::ServerProcess>();
  ASSERT_TRUE(server->Start()) << server->Errors();
  Result cloned = Vxqdb(Root(), {"db-clone", "vxobject", "objcopy"});
  ASSERT_EQ(cloned.exit_code, 0) << cloned.out;
  EXPECT_EQ(Vxqdb(Root(), {"db-clone", "vxobject", "objcopy"}).out.find("(-1029)") != std::string::npos, true);
  // Usable at once: a client writes into it.
  auto writer = StartClient({"write", "VAULTRIX", "admin", "mantle", Root() + "/acks", "0"}, Root() + "/w.err", false,
                            "objcopy");
  ASSERT_TRUE(plat::Clock::Default().WaitUntil([&] { return Acks(Root() + "/acks").size() >= 5; }, 30000))
      << plat::TestRoot::Read(Root() + "/w.err");
  // Open in a session: it stays.
  Result busy = Vxqdb(Root(), {"db-del", "objcopy"});
  EXPECT_EQ(busy.exit_code, 1);
  EXPECT_NE(busy.out.find("(-1041)"), std::string::npos) << busy.out;
  writer->Stop();
  const std::size_t written = Acks(Root() + "/acks").size();
  Result deleted;
  // The server may notice the end of the client's session a little later, so the removal is tried
  // again until it succeeds.
  ASSERT_TRUE(plat::Clock::Default().WaitUntil([&] {
    deleted = Vxqdb(Root(), {"db-del", "objcopy"});
    return deleted.exit_code == 0;
  }, 30000, 200)) << deleted.out;
  // Its records went into deleted/, not into the void.
  std::string kept;
  for (const auto& entry : std::filesystem::directory_iterator(Root() + "/db/deleted"))
    if (entry.path().filename().string().rfind("objcopy-", 0) == 0) kept = entry.path().string();
  ASSERT_FALSE(kept.empty());
  // The last record may have been stored without its acknowledgement reaching the file, so the
  // kept database may hold more than were counted.
  EXPECT_GE(HeadKeys(kept + "/objcopy.db").size(), written);
  EXPECT_TRUE(std::filesystem::exists(kept + "/objcopy.schema"));
  EXPECT_EQ(Vxqdb(Root(), {"databases"}).out.find("objcopy"), std::string::npos);
  Result installed = Vxqdb(Root(), {"db-del", "vxtape"});
  EXPECT_NE(installed.out.find("(-1042)"), std::string::npos) << installed.out;

  // A database with its schema file present is made by db-add; what was
  // made outlives a restart, what was removed stays away.
  std::ifstream schema(std::string(VAULTRIX_SOURCE_DIR) + "/server/quorbisd/schemas/vxtape.schema");
  std::string text((std::istreambuf_iterator<char>(schema)), std::istreambuf_iterator<char>());
  // 15 is the length of the old text "database vxtape", not of the new one. If the schema no
  // longer had that text, replace would throw and the test would fail.
  text.replace(text.find("database vxtape"), 15, "database extra");
  std::ofstream(Root() + "/db/schemas/extra.schema") << text;
  Result added = Vxqdb(Root(), {"db-add", "extra"});
  EXPECT_EQ(added.exit_code, 0) << added.out;
  ASSERT_EQ(Vxqdb(Root(), {"db-clone", "vxtpdrv", "drives2"}).exit_code, 0);
  ASSERT_EQ(Vxqdb(Root(), {"shutdown"}).exit_code, 0);
  // The old server must have ended before another one starts on the same root.
  ASSERT_TRUE(server->Ended(10000));
  server = std::make_unique<quorbis_test::ServerProcess>();
  ASSERT_TRUE(server->Start()) << server->Errors();
  Result listed = Vxqdb(Root(), {"databases"});
  // The trailing blanks match the padded name column, so the name must end there and is not found
  // as part of a longer one.
  for (const char* name : {"extra ", "drives2 "})
    EXPECT_NE(listed.out.find(std::string(name) + "     "), std::string::npos) << name << "\n" << listed.out;
  EXPECT_EQ(listed.out.find("objcopy"), std::string::npos) << listed.out;
  EXPECT_EQ(Vxqdb(Root(), {"check", "drives2"}).exit_code, 0);
  // A backup keeps the schemas of the databases the server made.
  ASSERT_EQ(Vxqdb(Root(), {"backup", Root() + "/made"}).exit_code, 0);
  EXPECT_TRUE(std::filesystem::exists(Root() + "/made/drives2.db"));
  EXPECT_TRUE(std::filesystem::exists(Root() + "/made/schemas/drives2.schema"));
  struct stat st {};
  ASSERT_EQ(stat((Root() + "/db/schemas").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((Root() + "/db/schemas/drives2.schema").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
