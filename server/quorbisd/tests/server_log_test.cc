// The server's own log file: its lines, its mode, its cap with one
// rollover, and the server's refusals and changes in it with session and
// user but never a password.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "plat/child_process.h"
#include "plat/clock.h"
#include "plat/test_root.h"
#include "server_fixture.h"
#include "server_log.h"

namespace {

using quorbis_test::Bin;
using quorbis_test::Root;

// Stands in for the machine's event log and keeps the first string of each report, so a test can
// check both the wording and the number of reports.
class NoEvents final : public plat::EventLog {
 public:
  void Report(const std::string&, plat::EventType, std::uint16_t, std::uint32_t,
              const std::vector<std::string>& strings) override {
    // A report without strings still adds an entry, which keeps the size equal to the number of
    // reports.
    reported.push_back(strings.empty() ? "" : strings[0]);
  }
  std::vector<std::string> reported;
};

// A file that can't be opened gives an empty list, so the caller's check of the line count is what
// reports it.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ServerLogFile, LinesCarryTimeTypeSessionUserAndMoveAsideWhenFull) {
  plat::TestRoot root;
  // Declared before the log, which holds on to it for its reports, so it is destroyed after the
  // log.
  NoEvents events;
  quorbis::ServerLog log(events, false);
  const std::string dir = root.dir() + "/log";
  ASSERT_TRUE(log.OpenFile(dir, plat::Clock::Default(), 1000));
  log.Info("login", {7, "clerk"});
  log.Warning("a\ttab\nand a line", {});
  std::vector<std::string> lines = Lines(dir + "/quorbisd.log");
  // The second message contains a line break, yet there are two lines: tabs separate fields and
  // line breaks end records, so both become spaces within a message.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Z\tInformation\t7\tclerk\tlogin"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\tWarning\t-\t-\ta tab and a line"), std::string::npos) << lines[1];
  EXPECT_EQ(events.reported[0], "login (session 7, user clerk)");
  // Routine lines stay out of the machine's event log.
  log.Note("session ended", {7, "clerk"});
  // The two reports are the login and the warning; the note went to the file alone.
  EXPECT_EQ(events.reported.size(), 2u);
  EXPECT_NE(Lines(dir + "/quorbisd.log").back().find("\t7\tclerk\tsession ended"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/quorbisd.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Past the cap the file moves aside once: the older one goes.
  for (int i = 0; i < 60; ++i) log.Info("line " + std::to_string(i));
  ASSERT_EQ(stat((dir + "/quorbisd.log").c_str(), &st), 0);
  EXPECT_LE(st.st_size, 1000);
  ASSERT_EQ(stat((dir + "/quorbisd.log.1").c_str(), &st), 0);
  EXPECT_LE(st.st_size, 1000);
  EXPECT_NE(Lines(dir + "/quorbisd.log").back().find("line 59"), std::string::npos);
  EXPECT_NE(stat((dir + "/quorbisd.log.2").c_str(), &st), 0);
}

TEST(ServerLogFile, TheServerLogsRefusalsChangesAndShutdownWithoutPasswords) {
  quorbis_test::AddUser("admin", "mantle");
  quorbis_test::UseShippedSchemas();
  quorbis_test::ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  // Runs the client with its passwords on standard input, which keeps them off the command line,
  // and returns its exit code. Each argument is put in single quotes for the shell, so it must not
  // contain one itself.
  auto vxqdb = [](const std::vector<std::string>& args, const std::string& input) {
    const std::string in = Root() + "/in";
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // child opens it.
    std::ofstream(in) << input;
    std::string command = "exec '" + Bin() + "vxqdb'";
    for (const std::string& a : args) command += " '" + a + "'";
    plat::ChildOptions options;
    options.output = "/dev/null";
    plat::ChildProcess child;
    EXPECT_TRUE(child.Start({"/bin/sh", "-c", command + " < '" + in + "'"}, options));
    EXPECT_TRUE(child.Wait(30000));
    return child.exit_code();
  };
  EXPECT_EQ(vxqdb({"version"}, "wrong-pass\n"), 1);
  // The first input line is the password of the user logging in, the second that of the new user.
  // The next call logs in as clerk and so depends on this one.
  EXPECT_EQ(vxqdb({"user-add", "clerk"}, "mantle\nclerkpw\n"), 0);
  EXPECT_EQ(vxqdb({"--user", "clerk", "user-del", "admin"}, "clerkpw\n"), 1);
  EXPECT_EQ(vxqdb({"shutdown"}, "mantle\n"), 0);
  // The log is read only after the server has ended, so that the lines of the shutdown are in it.
  EXPECT_TRUE(server.Ended(10000));
  const std::string text = plat::TestRoot::Read(Root() + "/log/quorbisd.log");
  // The refused login has "-" for its session, since none was opened, but still names the user.
  for (const char* shown : {"Warning\t-\tadmin\tlogin of user \"admin\" refused (-1002)",
                            "Information\t", "\tadmin\tlogin from vxqdb (pid ",
                            "\tadmin\ts_userAdd \"clerk\"", "\tclerk\ts_userDel \"admin\" refused: it needs an administrator (-1024)",
                            "\tadmin\tshutdown requested by user \"admin\"", "\tsession ended"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  // These are the administrator's password, the one from the refused login and the one given to
  // the new user.
  for (const char* secret : {"mantle", "wrong-pass", "clerkpw"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace
