// vxqdb end to end: the real tool against the real server, on a native and
// on a portable session.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/child_process.h"
#include "plat/test_root.h"
#include "server_fixture.h"
#include "vxqdb_run.h"

namespace {

using quorbis_test::Root;
using vxqdb_test::Result;
using vxqdb_test::RunVxqdb;

// The portable run names the server VAULTRIX@xdrhost and sets the server's SystemType to the same
// type 3 that the host is mapped with.
constexpr const char* kPortableHost = "xdrhost";
constexpr std::uint32_t kPortableType = 3;

// One run of the tool: its arguments, its standard input and what must come of it. The texts are
// searched for in output and errors together.
struct Step {
  std::vector<std::string> args;  // after --server
  std::string input;
  int exit_code;
  std::string shows;               // a text the output holds
  // The default is the password clerk is created with. Steps that type "other" as a password name
  // that instead, so the tool may not echo either one.
  std::string never = "secret";    // a text it must not hold
};

// The parameter chooses the session form: false for native, true for portable.
class Vxqdb : public ::testing::TestWithParam<bool> {};

// All steps share one server and build on each other, so their order matters: clerk must exist
// before getting rights, needs the new password "other" before logging in with it, and is deleted
// only after the refusals were tried. The shutdown has to be last.
TEST_P(Vxqdb, AdministersARunningServer) {
  const bool portable = GetParam();
  quorbis_test::AddUser("admin", "mantle");
  quorbis_test::UseShippedSchemas();
  quorbis_test::SetServerDword("SystemType", portable ? kPortableType : 0);
  quorbis_test::MapPipeHost(kPortableHost, kPortableType);
  quorbis_test::ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  const std::string name = portable ? std::string("VAULTRIX@") + kPortableHost : "VAULTRIX";
  const std::string admin = "mantle\n";
  // Exit codes: 0 for success, 1 when the server refuses, 2 when the command line itself is wrong.
  const Step steps[] = {
      {{"version"}, admin, 0, "Quorbis database server"},
      {{"version"}, "wrong\n", 1, "Invalid password"},
      {{"bogus"}, admin, 2, "unknown command"},
      {{"users", "extra"}, admin, 2, "takes 0 argument"},
      {{"user-add", "clerk", "--group", "staff"}, admin + "secret\n", 0, "user clerk added"},
      {{"users"}, admin, 0, "clerk           user          staff"},
      {{"databases"}, admin, 0, "vxtape"},
      {{"rights", "vxtape", "clerk", "1"}, admin, 0, "rights 1 on vxtape"},
      {{"family-set", "vxdbnt", "2"}, admin, 0, "value 2"},
      {{"families"}, admin, 0, "vxdbnt   2"},
      {{"user-password", "clerk"}, admin + "other\n", 0, "new password", "other"},
      {{"--user", "clerk", "version"}, "other\n", 0, "Quorbis", "other"},
      {{"--user", "clerk", "user-del", "admin"}, "other\n", 1, "needs an administrator"},
      {{"--user", "clerk", "shutdown"}, "other\n", 1, "down: The function needs an administrator (-1024)"},
      {{"user-del", "clerk"}, admin, 0, "user clerk deleted"},
      {{"module-add", "vxem", "qdsdll"}, admin, 0, "module vxem added"},
      {{"modules"}, admin, 0, "vxem         qdsdll"},
      {{"module-del", "vxem"}, admin, 0, "deleted"},
      {{"login-disable"}, admin, 0, "refused"},
      {{"login-enable"}, admin, 0, "allowed"},
      {{"stats"}, admin, 0, "Logins:"},
      {{"space"}, admin, 0, "free:"},
      {{"db-init", "vxtape"}, admin, 0, "initialized"},
      {{"shutdown"}, admin, 0, "shutting down"},
  };
  for (const Step& s : steps) {
    std::vector<std::string> args = {"--server", name};
    args.insert(args.end(), s.args.begin(), s.args.end());
    // Names the failing step by its last argument, which for a command without arguments is the
    // command.
    SCOPED_TRACE(s.args.back());
    Result r = RunVxqdb(args, s.input);
    EXPECT_EQ(r.exit_code, s.exit_code) << r.out;
    EXPECT_NE(r.out.find(s.shows), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(s.never), std::string::npos) << r.out;
  }
  // The last step only shows that the tool reported a shutdown; this checks that the server
  // process really ended.
  EXPECT_TRUE(server.Ended(5000));
  // The server's own error output must not hold clerk's first password either.
  EXPECT_EQ(server.Errors().find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Forms, Vxqdb, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Portable" : "Native"; });

// A new password for the account the catalog client logs in as reaches its
// password file too, so the catalog tools keep logging in; once the server
// is gone, a login says what to do.
TEST(VxqdbCatalogPassword, FollowsTheCatalogClientsAccountAndTheServerDownSaysWhatToDo) {
  quorbis_test::AddUser("admin", "mantle");
  quorbis_test::AddUser("clerk", "clerk1");
  quorbis_test::ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  const std::string file = Root() + "/catclient/password";
  // clerk is not the account the catalog client uses, so the server takes the new password while
  // no password file is mentioned or made.
  Result other = RunVxqdb({"user-password", "clerk"}, "mantle\nclerk2\n");
  EXPECT_EQ(other.exit_code, 0) << other.out;
  EXPECT_EQ(other.out.find("password file"), std::string::npos) << other.out;
  EXPECT_FALSE(std::filesystem::exists(file));

  Result r = RunVxqdb({"user-password", "admin"}, "mantle\nnewpw1\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("the catalog client logs in as admin: its password file " + file +
                       " has the new password"),
            std::string::npos)
      << r.out;
  // The file did not exist before, so this also covers its creation. It holds the password and a
  // line end.
  EXPECT_EQ(plat::TestRoot::Read(file), "newpw1\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask leaves only the permission bits: the owner may read and write, nobody else may do
  // anything.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Eight characters plus the NUL need 9 bytes and the field has 8. The tool refuses before
  // changing anything, which is why newpw1 still works for the shutdown below.
  Result longer = RunVxqdb({"user-password", "admin"}, "newpw1\n12345678\n");
  EXPECT_EQ(longer.exit_code, 1);
  EXPECT_NE(longer.out.find("longer than 7 characters (the user record carries it in a field of 8"),
            std::string::npos)
      << longer.out;

  // The old password must stop working once the new one is set.
  Result wrong = RunVxqdb({"version"}, "mantle\n");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.out.find("(-1002). The password is wrong."), std::string::npos) << wrong.out;
  ASSERT_EQ(RunVxqdb({"shutdown"}, "newpw1\n").exit_code, 0);
  EXPECT_TRUE(server.Ended(5000));
  // The same command and password as would work on a running server, so the failure can only come
  // from the server being gone.
  Result down = RunVxqdb({"version"}, "newpw1\n");
  EXPECT_EQ(down.exit_code, 1);
  EXPECT_NE(down.out.find("The database server does not answer: is it running? (vxsc query "
                          "vxdbengine; start it with: vxsc start vxdbengine)"),
            std::string::npos)
      << down.out;
}

// No server is started and no password is given: help and usage errors must be settled before
// vxqdb reads its input or logs in.
TEST(VxqdbUsage, HelpAndUsageErrors) {
  Result help = RunVxqdb({"--help"}, "");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: vxqdb"), std::string::npos);
  EXPECT_EQ(RunVxqdb({}, "").exit_code, 2);
  EXPECT_EQ(RunVxqdb({"--server"}, "").exit_code, 2);
  // The number of arguments is right here; only the value is not a number.
  EXPECT_EQ(RunVxqdb({"family-set", "vxdbnt", "many"}, "").exit_code, 2);
  // Too few or too many arguments: backup lacks its directory, check takes at most one name,
  // sessions takes none and db-clone needs two.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"backup"}, {"check", "a", "b"}, {"sessions", "x"}, {"db-clone", "vxtape"}, {"db-del"}, {"db-add"}})
    EXPECT_EQ(RunVxqdb(args, "").exit_code, 2) << args[0];
  // Ties the help text to the commands, so that dropping or rewording one of these entries is
  // noticed.
  for (const char* named : {"backup DIR", "check [DATABASE]", "sessions", "db-clone SOURCE TARGET", "db-del NAME",
                            "quorbisd --restore DIR"})
    EXPECT_NE(help.out.find(named), std::string::npos) << named;
}

}  // namespace
