// vxqdb --server NAME@host when that host's server cannot be reached: every
// command fails, and the local server, which listens on the same pipe name,
// sees none of them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "callhub.h"
#include "plat/pipe.h"
#include "plat/registry.h"
#include "plat/root.h"
#include "plat/test_root.h"
#include "recstub.h"
#include "server_fixture.h"
#include "vxqdb_run.h"

namespace {

using vxqdb_test::Result;
using vxqdb_test::RunVxqdb;

// What the listings of the local server show, command by command (of the
// databases their names: sizes move as the database files are checkpointed).
std::string Listings() {
  // Each listing goes to the default server with admin's password. The test takes this text before
  // and after the commands for other hosts, so a local change to a listed entry shows up as a
  // difference between two strings.
  std::string all;
  for (const char* command : {"users", "databases", "families", "modules", "backups"}) {
    Result r = RunVxqdb({command}, "mantle\n");
    // EXPECT rather than ASSERT, because an ASSERT can only leave a function that returns void.
    EXPECT_EQ(r.exit_code, 0) << command << ": " << r.out;
    all += std::string("== ") + command + "\n";
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      all += (std::strcmp(command, "databases") == 0 ? line.substr(0, line.find(' ')) : line) + "\n";
  }
  return all;
}

// The tapes vxtape holds.
int TapeCount(int16_t session) {
  uint32_t db = 0;
  // -1 keeps a database that cannot be opened apart from an empty one, which counts 0.
  if (d_open("vxtape", "s", session, &db) != 0) return -1;
  int count = 0;
  // Walks the records of type 10000; the first nonzero status, at the end or on an error, stops
  // the count.
  for (int16_t st = d_recfrst(10000, db); st == 0; st = d_recnext(db)) ++count;
  d_close(session);
  return count;
}

TEST(VxqdbOtherHost, EveryCommandFailsAndTheLocalServerIsUntouched) {
  quorbis_test::AddUser("admin", "mantle");
  quorbis_test::UseShippedSchemas();
  // Host xdr is another installation whose server is down; nosuchhost is
  // not known at all.
  plat::TestRoot xdr;
  {
    // xdr is mapped to the pipe directory of a second root in which the test starts no server, so
    // the name resolves but nothing answers there. nosuchhost gets no entry.
    plat::Registry registry(plat::Root::At(quorbis_test::Root()).RegistryDir());
    plat::RegKey hosts;
    ASSERT_EQ(registry.CreateKey(plat::Hive::kLocalMachine, plat::kPipeHostsKey, "", 0, plat::KEY_ALL_ACCESS,
                                 &hosts, nullptr),
              plat::kSuccess);
    ASSERT_EQ(hosts.SetString("xdr", plat::PipeDirectory(xdr.platform().root())), plat::kSuccess);
  }
  quorbis_test::ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  ASSERT_EQ(RunVxqdb({"user-add", "clerk"}, "mantle\nfirst1\n").exit_code, 0);
  int16_t admin = 0;
  ASSERT_EQ(s_login("VAULTRIX", "admin", "mantle", &admin), 0);
  uint32_t db = 0;
  ASSERT_EQ(d_open("vxtape", "s", admin, &db), 0);
  // One record marks vxtape as filled: an emptied database would give TapeCount 0 instead of 1.
  std::vector<unsigned char> tape(140, 0);
  tape[0] = 7;
  ASSERT_EQ(d_fillnew(10000, tape.data(), db), 0);
  // This closes the database but keeps the login, which TapeCount uses again at the end.
  ASSERT_EQ(d_close(admin), 0);
  const std::string before = Listings();

  // The changes aim at things the local server has, such as clerk and vxtape, so one that went
  // astray would leave a trace.
  const std::vector<std::vector<std::string>> commands = {
      {"users"},       {"user-add", "intruder"},      {"user-password", "clerk"},   {"user-del", "clerk"},
      {"databases"},   {"db-init", "vxtape"},         {"rights", "vxtape", "clerk", "1"},
      {"families"},    {"family-set", "vxdbnt", "9"}, {"modules"},
      {"module-add", "evil", "echomod"},              {"module-del", "vxem"},
      {"login-disable"}, {"login-enable"}, {"version"}, {"stats"}, {"space"},
      {"backup", quorbis_test::Root() + "/copy"}, {"backups"}, {"check"}, {"sessions"}, {"shutdown"},
  };
  for (const char* name : {"VAULTRIX@xdr", "VAULTRIX@nosuchhost"}) {
    for (const std::vector<std::string>& c : commands) {
      std::vector<std::string> args = {"--server", name};
      // --server must come first: vxqdb stops looking for its own options at the command.
      args.insert(args.end(), c.begin(), c.end());
      SCOPED_TRACE(std::string(name) + " " + c[0]);
      Result r = RunVxqdb(args, "mantle\nsecond2\n");
      EXPECT_EQ(r.exit_code, 1) << r.out;
      // Both ways to fail say this: "cannot log in to" from a login and "cannot shut" from a
      // shutdown.
      EXPECT_NE(r.out.find("cannot"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("shutting down"), std::string::npos) << r.out;
    }
  }

  // ASSERT, since the checks below need a server that still answers.
  ASSERT_TRUE(server.child().running()) << "a shutdown for another host stopped this server";
  EXPECT_EQ(Listings(), before);
  EXPECT_EQ(TapeCount(admin), 1) << "db-init for another host emptied the local database";
  EXPECT_FALSE(std::filesystem::exists(quorbis_test::Root() + "/copy")) << "the local server made the backup";
  int16_t clerk = 0;
  // A login with first1 shows that clerk was neither deleted nor given second2.
  EXPECT_EQ(s_login("VAULTRIX", "clerk", "first1", &clerk), 0) << "the local password or logins changed";
  s_logout(clerk);
  s_logout(admin);
}

}  // namespace
