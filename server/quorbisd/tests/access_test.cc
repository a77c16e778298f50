// Who may do what on the real server, requests meant for another server,
// and the modes of what the server keeps, as another local user meets them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "callhub.h"
#include "pipelink.h"
#include "plat/child_process.h"
#include "plat/test_root.h"
#include "recstub.h"
#include "server_fixture.h"
#include "sysops.h"

namespace {

namespace fs = std::filesystem;
using quorbis_test::AddUser;
using quorbis_test::Root;
using quorbis_test::ServerProcess;

// Equals kDefaultServerName, the name the server takes when no ServerName is set.
constexpr const char* kServer = "VAULTRIX";

// The record starts as zeros and each copy stops one byte short of its field, so every string ends
// in a NUL; a longer text is cut without notice.
SysUser User(const char* name, const char* password, char privilege = 'U', const char* group = "staff") {
  SysUser u = {};
  std::strncpy(u.login.name, name, sizeof u.login.name - 1);
  std::strncpy(u.login.password, password, sizeof u.login.password - 1);
  u.login.privilege = privilege;
  std::strncpy(u.group, group, sizeof u.group - 1);
  return u;
}

// A running server with an administrator ("admin") and an ordinary user
// ("plain"), and the administrator's session.
class QuorbisAccess : public ::testing::Test {
 protected:
  // The administrator is added before the server starts, because no session exists yet to add one
  // through. The ordinary user then comes in over the administrator's session, as on a real
  // installation.
  void SetUp() override {
    AddUser("admin", "mantle");
    quorbis_test::UseShippedSchemas();
    ASSERT_TRUE(server_.Start()) << server_.Errors();
    ASSERT_EQ(s_login(kServer, "admin", "mantle", &admin_), 0);
    const SysUser plain = User("plain", "simple");
    ASSERT_EQ(s_userAdd(&plain, admin_), 0);
  }
  // The status is not checked, since WhoMayDoWhat has already shut the server down by this time.
  void TearDown() override { s_logout(admin_); }

  // The status of `op` on a session of its own for `user`, or the login's
  // status when the login is refused.
  int16_t AsUser(const char* user, const char* password, const std::function<int16_t(int16_t)>& op) {
    // A refused login comes back as if it were the operation's status and `op` does not run. That
    // is how the tables can expect -1003 for each operation while logins are disabled.
    int16_t session = 0;
    if (int16_t rc = s_login(kServer, user, password, &session); rc != 0) return rc;
    int16_t rc = op(session);
    s_logout(session);
    return rc;
  }

  ServerProcess server_;
  int16_t admin_ = 0;
};

// Runs each operation of a table as the ordinary user and as the administrator, first with logins
// enabled and then with them disabled. The last part covers what the table cannot: a session that
// was open before the logins were disabled, and the administrator's shutdown.
TEST_F(QuorbisAccess, WhoMayDoWhat) {
  ASSERT_EQ(s_backupAdd("NIGHT", admin_), 0);
  const SysUser victim = User("victim", "first");
  ASSERT_EQ(s_userAdd(&victim, admin_), 0);
  int n = 0;  // names no earlier step used
  // An operation can run three times: for the ordinary user in the first round and for the
  // administrator in both. A fixed name would already be taken the second time.
  auto fresh = [&](const char* prefix) { return std::string(prefix) + std::to_string(++n); };
  struct Op {
    const char* what;
    std::function<int16_t(int16_t)> call;
    // Plain user with logins enabled, disabled; administrator (either).
    int16_t plain, plain_disabled, admin;
  };
  const Op ops[] = {
      {"add a user", [&](int16_t s) { SysUser u = User(fresh("new").c_str(), "pw"); return s_userAdd(&u, s); },
       -1024, -1003, 0},
      {"change another user", [&](int16_t s) { SysUser u = User("victim", "taken"); return s_userModify(&u, s); },
       -1024, -1003, 0},
      {"delete another user",
       [&](int16_t s) {
         // The account to delete is made through admin_, so that it surely exists and the status
         // tells about the right to delete, not about a name that is not there. Only the deletion
         // itself uses the session under test.
         const std::string name = fresh("gone");
         SysUser u = User(name.c_str(), "pw");
         EXPECT_EQ(s_userAdd(&u, admin_), 0);
         return s_userDel(name.c_str(), s);
       },
       -1024, -1003, 0},
      {"give rights", [&](int16_t s) { return s_dbUserAdd("vxtpdrv", "admin", 1, 0, s); }, -1024, -1003, 0},
      {"initialize a database", [&](int16_t s) { return s_dbInit("vxtpdrv", s); }, -1024, -1003, 0},
      {"verify a backup stamp", [&](int16_t s) { return s_backupStampVerify("NIGHT", 77, 1, s); }, -1024, -1003, 0},
      {"register a module",
       [&](int16_t s) {
         SysExtModule m = {};
         std::strcpy(m.module.name, fresh("mod").c_str());
         std::strcpy(m.library, "echomod");
         return s_emAdd(&m, s);
       },
       -1024, -1003, 0},
      {"change the configuration", [&](int16_t s) { SysConfig c = {}; return s_configModify(&c, s); }, -1024, -1003, 0},
      {"set an INI value", [&](int16_t s) { return s_iniSet("SERVER", "Probe", "1", s); }, -1024, -1003, 0},
      {"open a database without rights",
       [&](int16_t s) {
         // The refusal is -1023 here and not -1024: what the ordinary user lacks is a right in the
         // database, not the administrator's privilege.
         uint32_t db = 0;
         int16_t rc = d_open("vxtape", "s", s, &db);
         if (rc == 0) d_close(s);
         return rc;
       },
       -1023, -1003, 0},
      {"read the users", [&](int16_t s) {
         // Only the status counts here; how many records fit into the buffer is not looked at.
         unsigned char listing[4 * sizeof(SysUser)];
         int16_t count = 0;
         return s_showUsers(0, 0, listing, sizeof listing, &count, s);
       }, 0, -1003, 0},
      {"shut down", [&](int16_t) { return s_shutdown(kServer, "plain", "simple"); }, -1024, -1003, 0},
  };
  // admin_ was opened in SetUp and stays usable throughout, so it can disable logins between the
  // rounds and still serve the operations that need it. The administrator's own shutdown is
  // skipped in both rounds, as the first one would leave no server for the second.
  for (bool disabled : {false, true}) {
    if (disabled) ASSERT_EQ(s_loginDisable(admin_), 0);
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(op.what) + (disabled ? ", logins disabled" : ""));
      EXPECT_EQ(AsUser("plain", "simple", op.call), disabled ? op.plain_disabled : op.plain);
      if (std::strcmp(op.what, "shut down") == 0) continue;  // the administrator's comes last
      EXPECT_EQ(AsUser("admin", "mantle", op.call), op.admin);
    }
  }
  // A session the ordinary user opened before logins were disabled still
  // changes nothing, and the administrator's refusals are told as such.
  ASSERT_EQ(s_loginEnable(admin_), 0);
  int16_t plain = 0;
  ASSERT_EQ(s_login(kServer, "plain", "simple", &plain), 0);
  // The order matters: the ordinary user must be logged in first. The statuses that follow are
  // -1024 and not -1003, which shows that disabling stops new logins while the privilege is
  // checked with each request.
  ASSERT_EQ(s_loginDisable(admin_), 0);
  EXPECT_EQ(s_dbInit("vxtpdrv", plain), -1024);
  EXPECT_EQ(s_loginEnable(plain), -1024);
  char text[80] = {};
  EXPECT_EQ(s_errinfo(-1024, text, sizeof text, plain), 0);
  EXPECT_STREQ(text, "The function needs an administrator");
  s_logout(plain);
  // Checked before the administrator's shutdown, so that the end of the server can be put down to
  // that call alone.
  ASSERT_TRUE(server_.child().running()) << "an ordinary user stopped the server";
  EXPECT_EQ(s_shutdown(kServer, "admin", "mantle"), 0);
  EXPECT_TRUE(server_.Ended(10000)) << "an administrator's shutdown did not stop the server";
}

// Tries changes to user records from an ordinary user's session, one after the other, and then
// looks at what is left of the accounts. The cases depend on their order, because each login needs
// the password that the last accepted change set.
TEST_F(QuorbisAccess, AnOrdinaryUserChangesTheOwnPasswordOnly) {
  struct Case {
    const char* what;
    SysUser record;
    int16_t status;
  } const cases[] = {
      {"the own password", User("plain", "second"), 0},
      {"the own password, the name in other case", User("PLAIN", "third"), 0},
      {"another user's password", User("admin", "stolen"), -1024},
      {"the own privilege", User("plain", "fourth", 'A'), -1024},
      {"the own group", User("plain", "fourth", 'U', "admins"), -1024},
      {"no password", User("plain", ""), -1021},
  };
  // Follows the accepted changes only: "simple", then "second", then "third". If a refused change
  // took effect after all, the next login would fail and its case with it. The pointer refers into
  // `cases`, which outlives the loop.
  const char* password = "simple";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int16_t rc = AsUser("plain", password, [&](int16_t s) { return s_userModify(&c.record, s); });
    EXPECT_EQ(rc, c.status);
    if (rc == 0) password = c.record.login.password;
  }
  int16_t session = 0;
  // The refused records with another privilege or group carried the password "fourth" as well.
  // That "third" still works shows they were turned down as a whole, not just in the field that
  // was not allowed.
  EXPECT_EQ(s_login(kServer, "plain", "third", &session), 0);
  SysUser got = {};
  ASSERT_EQ(s_userGet("plain", &got, session), 0);
  EXPECT_NE(got.login.privilege, 'A');
  EXPECT_STREQ(got.group, "staff");
  EXPECT_EQ(s_login(kServer, "admin", "mantle", &session), 0) << "the administrator's password changed";
  EXPECT_EQ(s_logout(session), 0);
  // Nobody deletes the own account, and says so.
  EXPECT_EQ(s_userDel("ADMIN", admin_), -1032);
  char text[80] = {};
  EXPECT_EQ(s_errinfo(-1032, text, sizeof text, admin_), 0);
  EXPECT_STREQ(text, "An account cannot delete itself");
}

TEST_F(QuorbisAccess, StatusesSayWhatHappened) {
  // The string has seven characters and the steps send 7 bytes, so its closing NUL does not go
  // into the file.
  const unsigned char data[] = "payload";
  struct Step {
    const char* what;
    std::function<int16_t()> call;
    int16_t status;
  } const steps[] = {
      {"receive a file that is not there",
       [&] { unsigned char b[8]; int16_t n = 0; return s_recvfile("", "missing.bin", 0, b, sizeof b, &n, admin_); },
       -1028},
      {"receive from a directory that is not there",
       [&] { unsigned char b[8]; int16_t n = 0; return s_recvfile("nodir", "x.bin", 0, b, sizeof b, &n, admin_); },
       -1034},
      {"append to a file that is not there", [&] { return s_sendfile("", "later.bin", 1, data, 7, admin_); }, -1028},
      {"send into new directories", [&] { return s_sendfile("new/deeper", "x.bin", 0, data, 7, admin_); }, 0},
      {"receive it back",
       [&] {
         // Larger than the file, so that a count of 7 must come from the file and not from the
         // size of the buffer.
         unsigned char b[16] = {};
         int16_t n = 0;
         int16_t rc = s_recvfile("new/deeper", "x.bin", 0, b, sizeof b, &n, admin_);
         EXPECT_EQ(n, 7);
         EXPECT_EQ(std::memcmp(b, data, 7), 0);
         return rc;
       },
       0},
      {"a name that leaves the area", [&] { return s_sendfile("new", "../../x", 0, data, 7, admin_); }, -1026},
  };
  // The steps run in this order for a reason: the send into "new/deeper" makes the directories and
  // the file that the next step reads and the mode check below needs. In the last step "new"
  // followed by "../../x" ends one level above the file area; a single ".." would still be inside
  // it.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.call(), s.status);
  }
  struct stat st;
  ASSERT_EQ(::stat((Root() + "/quorbis/files/new/deeper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The engine's statuses and the server's own have their texts.
  struct Text {
    int16_t status;
    const char* text;
  } const texts[] = {
      {-12, "The lock could not be obtained in time"},
      {-29, "The change would leave less than the minimum free disk space"},
      {-1028, "No entry or file of that name"},
      {-1031, "The extension module failed in the call"},
      {-1033, "The request names another server"},
      {-1034, "No such directory in the file area"},
      {-999, "Unknown status -999"},
  };
  for (const Text& t : texts) {
    // Zeroed anew for each status, so that a text left from the one before cannot pass for an
    // answer. For -999, which has no text of its own, the call still succeeds and the number
    // appears in the text.
    char text[80] = {};
    EXPECT_EQ(s_errinfo(t.status, text, sizeof text, admin_), 0);
    EXPECT_STREQ(text, t.text);
  }
}

// A login or a shutdown that names another server, or the server on
// another machine, is refused even when it reaches this server's pipe.
TEST_F(QuorbisAccess, RequestsForAnotherServerAreRefused) {
  // Transport sessions straight to the local pipe, as a client that fell
  // back to it would have; the runtime is started by the admin's session.
  auto call = [](std::uint16_t function, const char* server) {
    std::uint16_t transport = 0;
    // The transport always goes to the local pipe; only the server name inside the parameters
    // varies. A refusal therefore has to come from the server's own check of that name and not
    // from a connection that failed.
    EXPECT_EQ(n_login(kServer, ".", &transport, 1, 0), 0);
    RpcParmList* list = nullptr;
    EXPECT_EQ(newParmList(4, &list), 0);
    // Function 0 is the login and takes a fourth parameter; the other function used here, 72, is
    // the shutdown and takes three.
    if (function == 0) {
      EXPECT_EQ(rpc_PutParms(list, "login", "%s %s %s %hd", server, "admin", "mantle", 1), 0);
    } else {
      EXPECT_EQ(rpc_PutParms(list, "shutdown", "%s %s %s", server, "admin", "mantle"), 0);
    }
    int16_t status = 0;
    int16_t rc = rpc_callFcn(0, function, transport, function == 0 ? 1 : 2, list, nullptr, &status);
    rpc_freeParmList(list);
    n_logout(transport);
    // A failure of the call itself goes before the status, which would still be 0 then and look
    // like success.
    return rc != 0 ? rc : status;
  };
  // This test sets no HostNames, so the alias can be accepted only by way of
  // PipeHostIsThisMachine.
  quorbis_test::MapPipeHost("SELFALIAS", 0);
  // The name and the host are checked separately. "OTHER@localhost" fails on the name although the
  // host is right, "VAULTRIX@xdr" on the host although the name is right, and "vaultrix" passes
  // without a host and in another case.
  struct Case {
    const char* server;
    int16_t status;
  } const cases[] = {
      {"VAULTRIX@xdr", -1033},      {"VAULTRIX@nosuchhost", -1033}, {"OTHER", -1033},
      {"OTHER@localhost", -1033},   {"VAULTRIX@localhost", 0},      {"vaultrix", 0},
      {"VAULTRIX@SELFALIAS", 0},    {"VAULTRIX@.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(call(0, c.server), c.status);
    // The shutdown is tried only with names that must be refused; with an accepted one it would
    // stop the server in the middle of the loop.
    if (c.status != 0) {
      EXPECT_EQ(call(72, c.server), c.status);
    }
  }
  ASSERT_TRUE(server_.child().running()) << "a shutdown meant for another server stopped this one";
  EXPECT_NE(server_.Errors().find("to \"VAULTRIX@xdr\" refused (-1033)"), std::string::npos) << server_.Errors();
  int16_t session = 0;
  // A process that runs may still have stopped serving, so an ordinary login has to work as well.
  ASSERT_EQ(s_login(kServer, "admin", "mantle", &session), 0);
  EXPECT_EQ(s_logout(session), 0);
}

// Further names of this machine are a setting.
TEST(QuorbisHostNames, ASettingNamesThisMachine) {
  AddUser("admin", "mantle");
  // Written before the server starts. LoadSettings drops the blank after the comma and keeps the
  // case, which leaves "north" and "SOUTH".
  quorbis_test::SetServerString("HostNames", "north, SOUTH");
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  int16_t admin = 0;
  ASSERT_EQ(s_login(kServer, "admin", "mantle", &admin), 0);
  // Each configured name is asked for in the opposite case, which shows that case is ignored.
  // "west" is not configured and proves that the setting does not let just any host through.
  for (const char* host : {"NORTH", "south", "west"}) {
    SCOPED_TRACE(host);
    std::uint16_t transport = 0;
    ASSERT_EQ(n_login(kServer, ".", &transport, 1, 0), 0);
    RpcParmList* list = nullptr;
    ASSERT_EQ(newParmList(4, &list), 0);
    const std::string name = std::string(kServer) + "@" + host;
    ASSERT_EQ(rpc_PutParms(list, "login", "%s %s %s %hd", name.c_str(), "admin", "mantle", 1), 0);
    int16_t status = 0;
    // The call succeeds even for "west"; the refusal arrives in `status`, so the two are checked
    // apart.
    EXPECT_EQ(rpc_callFcn(0, 0, transport, 1, list, nullptr, &status), 0);
    EXPECT_EQ(status, std::strcmp(host, "west") == 0 ? -1033 : 0);
    rpc_freeParmList(list);
    n_logout(transport);
  }
  s_logout(admin);
}

// Everything the server keeps is its own: what it finds wider is narrowed
// at start, what it makes is private, and another local user opens none
// of it.
TEST(QuorbisFiles, NothingUnderTheServersTreeIsOpenToOthers) {
  // What an older server or another tool left: wide modes everywhere.
  AddUser("admin", "mantle");  // _catalog.db with this test's umask
  const std::string db = Root() + "/db", q = Root() + "/quorbis";
  fs::create_directories(q + "/files/old");
  std::ofstream(q + "/files/old/report.txt") << "old report";
  std::ofstream(q + "/quorbis.ini") << "[SERVER]\n";
  std::ofstream(db + "/stray.db") << "stray";
  fs::create_directories(Root() + "/log");
  const std::string server_log = Root() + "/log/quorbisd.log";
  std::ofstream(server_log) << "an older server's line\n";
  const std::string outside = Root() + "/outside.txt";
  std::ofstream(outside) << "not the server's";
  // Setting a mode through the link would change the file it points at. That file is outside the
  // server's directories and must still have 0666 at the end.
  fs::create_symlink(outside, q + "/files/link.txt");
  // The modes are set with chmod because those given at creation are trimmed by the umask.
  for (const std::string& p : {db, db + "/_catalog.db", db + "/stray.db", q, q + "/files", q + "/files/old",
                               q + "/files/old/report.txt", q + "/quorbis.ini", outside, server_log})
    ::chmod(p.c_str(), fs::is_directory(p) ? 0777 : 0666);
  ::chmod(Root().c_str(), 0755);  // only the server's own modes keep others out
  quorbis_test::UseShippedSchemas();
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();

  // What it makes while it serves.
  int16_t admin = 0;
  ASSERT_EQ(s_login(kServer, "admin", "mantle", &admin), 0);
  const SysUser clerk = User("clerk", "secret");
  ASSERT_EQ(s_userAdd(&clerk, admin), 0);
  const unsigned char data[] = "tape label";
  // sizeof counts the closing NUL, so 11 bytes are sent. Both directories of the path are new and
  // have to come out private too.
  ASSERT_EQ(s_sendfile("labels/2027", "tape.bin", 0, data, sizeof data, admin), 0);
  ASSERT_EQ(s_iniSet("SERVER", "Owner", "ops", admin), 0);
  ASSERT_EQ(s_systemLogWrite("a line", admin), 0);
  uint32_t handle = 0;
  // Not closed before the modes are checked, so files that exist only while a database is open are
  // checked as well.
  ASSERT_EQ(d_open("vxtape", "s", admin, &handle), 0);
  std::vector<unsigned char> tape(140, 0);
  tape[0] = 1;
  ASSERT_EQ(d_fillnew(10000, tape.data(), handle), 0);

  struct stat st;
  // The log file lies outside the two directories walked below, so it is listed and checked by
  // itself.
  std::vector<std::string> files = {server_log};
  ASSERT_EQ(::stat(server_log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the server's log file is open to others";
  for (const std::string& top : {db, q}) {
    files.push_back(top);
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path& p = it->path();
      // A link's own mode bits say nothing about access on Linux; the file it points at is checked
      // separately below.
      if (fs::is_symlink(p)) continue;
      struct stat st;
      ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
      if (S_ISSOCK(st.st_mode)) continue;
      // 077 covers all bits of the group and of others: 0600 passes, 0640 leaves 040 and fails.
      EXPECT_EQ(st.st_mode & 077, 0u) << p << " is open to others";
      files.push_back(p.string());
    }
  }
  // Keeps the walk from passing because it found little. The log, the two directories, the six
  // entries prepared in them and the three from the upload make twelve, so at least one more has
  // to be there.
  EXPECT_GT(files.size(), 12u);
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u) << "the server changed what a link in its tree points at";
  const std::string log = server.Errors();
  EXPECT_NE(log.find("narrowed the mode of " + db + "/_catalog.db from 0666 to 0600"), std::string::npos) << log;
  EXPECT_NE(log.find("narrowed the mode of " + q + "/files/old from 0777 to 0700"), std::string::npos) << log;

  // Another local user, as the files stand while the server runs.
  constexpr const char* kSetpriv = "/usr/bin/setpriv";
  // Only root can switch to another user. The modes have been checked by now, so skipping gives up
  // just the attempt to open the files; the session is closed first because the skip leaves the
  // test.
  if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0) {
    s_logout(admin);
    GTEST_SKIP() << "not root, or no " << kSetpriv
                 << ": no other user to try the files as (the modes above are checked)";
  }
  const std::string list = Root() + "/to-open.txt", opened = Root() + "/opened.txt";
  {
    // The stream is closed at the end of this block, which puts the whole list on disk before the
    // child reads it.
    std::ofstream out(list);
    for (const std::string& f : files) out << f << "\n";
    out << outside << "\n";  // which the user can read: the check itself works
  }
  ::chmod(list.c_str(), 0644);
  plat::ChildOptions options;
  options.output = opened;
  plat::ChildProcess child;
  // Directories are listed and files read by one byte. A line is printed only when that works, so
  // a refusal leaves no trace, and "done" shows that the loop came to its end.
  const std::string script =
      "while IFS= read -r f; do if [ -d \"$f\" ]; then ls \"$f\" >/dev/null 2>&1 && echo \"listed $f\";"
      " else head -c 1 \"$f\" >/dev/null 2>&1 && echo \"read $f\"; fi; done < '" + list + "'; echo done";
  // As nobody (65534), in no group of the server's.
  ASSERT_TRUE(child.Start({kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c", script},
                          options));
  ASSERT_TRUE(child.Wait(30000));
  // The comparison is exact: the line for the outside file proves that the user could read the
  // list and open a file at all, and any further line names something that should have stayed
  // closed.
  EXPECT_EQ(plat::TestRoot::Read(opened), "read " + outside + "\ndone\n") << "another user opened these";
  s_logout(admin);
}

}  // namespace
