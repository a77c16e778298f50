// vxcat end to end: a catalog written by vxcatgen, browsed by vxcat, both
// against the real server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plat/child_process.h"
#include "plat/test_root.h"
#include "pg_cluster.h"
#include "server_fixture.h"

namespace {

using quorbis_test::Root;

// The defaults are what a tool that could not be started returns: exit code -1, which no test
// expects, and no text.
struct Result {
  int exit_code = -1;
  std::string out;
};

// Runs a tool of the build; standard output only (progress goes elsewhere).
Result RunTool(const std::string& tool, const std::vector<std::string>& args) {
  // The path depends on the tool's name alone, so runs of one tool share a file. The text is read
  // back into the Result before the next run can use that file.
  const std::string out = Root() + "/" + tool + ".out";
  std::vector<std::string> argv{std::string(VAULTRIX_BINARY_DIR) + "/bin/" + tool};
  argv.insert(argv.end(), args.begin(), args.end());
  plat::ChildOptions options;
  options.output = out;
  plat::ChildProcess child;
  if (!child.Start(argv, options)) return {};
  // A tool still running when the wait gives up is stopped, so that a hanging tool ends as a
  // failed check and not as a hanging suite.
  if (!child.Wait(60000)) child.Stop(0);
  return {child.exit_code(), plat::TestRoot::Read(out)};
}

// A newline ends a line and does not begin another: "a\nb\n" gives two entries and an empty text
// none. Blank lines in the middle count. The tests rely on this when they compare the number of
// rows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class VxcatTest : public ::testing::Test {
 protected:
  // The schemas, the user and the module directory are set before Start, so the server finds them
  // when it comes up. A failed ASSERT here keeps the test's body from running without a server.
  void SetUp() override {
    quorbis_test::UseShippedSchemas();
    quorbis_test::AddUser("admin", "mantle");
    quorbis_test::SetServerString("ModuleDirectory", quorbis_test::TestModuleDirectory());  // the catalog module
    ASSERT_TRUE(server_.Start()) << server_.Errors();
  }
  quorbis_test::ServerProcess server_;
};

TEST_F(VxcatTest, ShowsEveryGeneratedFileUnderItsDirectoryAndItsVersions) {
  // Session 1 lies on an erased tape; sessions 2 to 4 back up file 0 of
  // every directory, session 2 every file.
  // The suite's run writes 1,000 files; the run labelled slow 10,000.
  const char* count = std::getenv("VXCAT_TEST_FILES");
  const std::string file_count = count ? count : "1000";
  Result generated = RunTool("vxcatgen", {"--computers", "1", "--volumes", "1", "--sessions", "3", "--erased", "1",
                                          "--files", file_count, "--changed", "40", "--list"});
  ASSERT_EQ(generated.exit_code, 0);
  // As a set drops duplicates, the size check below shows not only that enough lines were printed
  // but also that all the paths differ.
  std::set<std::string> files;
  std::string first;  // file 0, in every session
  for (const std::string& line : Lines(generated.out)) {
    // rfind with position 0 can match only at the start, so this is a prefix test: each listed
    // line must be of session 2. The two characters are then cut off, which leaves the path.
    ASSERT_EQ(line.rfind("2\t", 0), 0u) << line;
    files.insert(line.substr(2));
    if (first.empty()) first = line.substr(2);
  }
  ASSERT_EQ(files.size(), std::stoul(file_count));

  Result tree = RunTool("vxcat", {"dir", "2", "-r"});
  ASSERT_EQ(tree.exit_code, 0) << tree.out;
  std::set<std::string> shown;
  std::string directory;
  // The loop below takes exactly one colon off a heading, so a heading that ended in two would
  // give a wrong directory.
  EXPECT_EQ(tree.out.find("::\n"), std::string::npos) << "a doubled colon";
  for (const std::string& line : Lines(tree.out)) {
    // A heading applies to the file rows after it until the next heading, so the full path is
    // built from the last directory seen.
    if (!line.empty() && line.back() == ':') {
      directory = line.substr(0, line.size() - 1);
    } else if (line.rfind("file  ", 0) == 0) {
      // The name starts at the first non-blank after "file" and ends before the next two blanks,
      // so single blanks within a name survive. For example, "file  A B.TXT  12" gives "A B.TXT".
      std::string name = line.substr(line.find_first_not_of(' ', 4));
      shown.insert(directory + "\\" + name.substr(0, name.find("  ")));
    }
  }
  // Equal sets prove both directions: no generated file is missing from the listing and none is
  // shown that was not generated.
  EXPECT_EQ(shown, files);

  // The history command is given the path without computer and volume: "ALPHA/C:\D\F" becomes
  // "D\F".
  const std::string below_top = first.substr(first.find(":\\") + 2);  // after "ALPHA/C:\"
  // Progress goes to standard error when that is a terminal (and the
  // listing to a file), and is cleared at the end; never into the listing.
  {
    // The test holds the master side of a pseudo-terminal and the child gets the other side as
    // standard error. O_NOCTTY keeps it from becoming this process's controlling terminal; grantpt
    // and unlockpt must come before the other side is opened.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    plat::ChildOptions options;
    options.output = Root() + "/vxcat-tty.out";
    options.error_output = ptsname(master);
    plat::ChildProcess child;
    ASSERT_TRUE(child.Start({std::string(VAULTRIX_BINARY_DIR) + "/bin/vxcat", "dir", "2", "-r"}, options));
    std::string terminal;
    char buf[4096];
    // The terminal is drained before the child is waited for. Its buffer is small, and a child
    // blocked on writing progress would never exit. Twenty seconds without output also end the
    // loop.
    for (;;) {
      // Only POLLIN is asked for, but poll reports a hang-up regardless, so the end of the child
      // wakes the loop and read then fails.
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the child has closed the terminal
      terminal.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_TRUE(child.Wait(20000));
    close(master);
    EXPECT_EQ(child.exit_code(), 0);
    EXPECT_NE(terminal.find("\rvxcat: 1 directories, "), std::string::npos) << terminal;
    // The last four characters are a carriage return and the three of the escape sequence that
    // clears to the end of the line, so no progress text is left standing.
    EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\033[K") << terminal;
    // The listing must match the one taken without a terminal byte for byte.
    EXPECT_EQ(plat::TestRoot::Read(options.output), tree.out);
  }

  Result history = RunTool("vxcat", {"history", "2", below_top});
  ASSERT_EQ(history.exit_code, 0) << history.out;
  std::vector<std::string> rows = Lines(history.out);
  ASSERT_EQ(rows.size(), 4u) << history.out;  // the header and three versions
  // Versions come newest first: session 4 in the first row after the header, session 2 in the
  // last.
  EXPECT_EQ(rows[1].substr(0, 1), "4");
  EXPECT_NE(rows[1].find("WEEK-004"), std::string::npos);
  EXPECT_EQ(rows[3].substr(0, 1), "2");

  // A second run would double the catalog: refused unless told --append.
  Result again = RunTool("vxcatgen", {"--computers", "1", "--volumes", "1", "--files", "10"});
  // The exit code shows the refusal; the history, still at four lines, shows that nothing was
  // written before it.
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(Lines(RunTool("vxcat", {"history", "2", below_top}).out).size(), 4u);

  Result tapes = RunTool("vxcat", {"tapes"});
  EXPECT_EQ(tapes.out.find("WEEK-001"), std::string::npos);  // erased
  EXPECT_NE(tapes.out.find("WEEK-004"), std::string::npos);
  Result volumes = RunTool("vxcat", {"volumes", "ALPHA"});
  // The header and the one volume that was generated.
  EXPECT_EQ(Lines(volumes.out).size(), 2u) << volumes.out;
}

// Each command runs twice, plain and with --server-side, and the two outputs must be identical.
// The plain run is the yardstick, so its failure ends the test.
TEST_F(VxcatTest, TheServersModuleListsTheSameAsTheWalksHere) {
  Result generated = RunTool("vxcatgen", {"--computers", "2", "--volumes", "2", "--sessions", "3", "--erased", "1",
                                          "--files", "300", "--changed", "40", "--list"});
  ASSERT_EQ(generated.exit_code, 0);
  const std::string first = Lines(generated.out).at(0).substr(2);  // a file of session 2
  std::vector<std::string> tape = Lines(RunTool("vxcat", {"tapes"}).out);
  // The header and at least one tape, as the next line takes the first row after the header.
  ASSERT_GE(tape.size(), 2u);
  std::istringstream row(tape[1]);
  std::string name, a;
  // The first two words of the tape's row are the arguments that the sessions command takes below.
  row >> name >> a;
  const std::vector<std::vector<std::string>> commands = {
      {"computers"},  {"volumes", "ALPHA"}, {"dir", "2", "-r"},     {"tapes"},
      {"sessions", name, a}, {"history", "2"}, {"history", "2", first.substr(first.find(":\\") + 2)}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
    Result here = RunTool("vxcat", command);
    std::vector<std::string> remote_args{"--server-side"};
    remote_args.insert(remote_args.end(), command.begin(), command.end());
    Result remote = RunTool("vxcat", remote_args);
    ASSERT_EQ(here.exit_code, 0) << here.out;
    EXPECT_EQ(remote.exit_code, 0);
    // More than the header is required; otherwise two empty listings would pass as equal.
    EXPECT_GT(Lines(here.out).size(), 1u);
    EXPECT_EQ(remote.out, here.out);
  }
}

// The same catalog from SQLite files and, copied there by quorbisd
// --copy-to, from PostgreSQL: every view the same, the walks here and the
// server's module (whose host reads PostgreSQL itself) alike. The suite's
// run writes 1,000 files; the run labelled slow 10,000.
TEST_F(VxcatTest, ListsTheSameFromSqliteAndFromPostgres) {
  if (quorbis_test::OnPostgres()) GTEST_SKIP() << "starts on SQLite";
  std::string error;
  quorbis_test::PgCluster* cluster = quorbis_test::PgCluster::Get(&error);
  ASSERT_TRUE(cluster) << error;
  const char* count = std::getenv("VXCAT_TEST_FILES");
  Result generated = RunTool("vxcatgen", {"--computers", "2", "--volumes", "1", "--sessions", "3", "--erased", "1",
                                          "--files", count ? count : "1000", "--changed", "40", "--list"});
  ASSERT_EQ(generated.exit_code, 0);
  const std::string first = Lines(generated.out).at(0).substr(2);
  std::vector<std::string> tape = Lines(RunTool("vxcat", {"tapes"}).out);
  ASSERT_GE(tape.size(), 2u);
  std::istringstream row(tape[1]);
  std::string name, a;
  row >> name >> a;
  std::vector<std::vector<std::string>> commands = {
      {"computers"}, {"volumes", "ALPHA"}, {"dir", "2", "-r"}, {"tapes"}, {"sessions", name, a},
      {"history", "2", first.substr(first.find(":\\") + 2)}};
  // The count is taken before the loop because the loop appends to the same vector; testing size()
  // each time would never end. The six plain commands keep places 0 to 5, and their --server-side
  // forms follow in the same order at 6 to 11.
  for (std::size_t i = 0, n = commands.size(); i < n; ++i) {
    std::vector<std::string> remote{"--server-side"};
    remote.insert(remote.end(), commands[i].begin(), commands[i].end());
    commands.push_back(remote);
  }
  // Kept in the order of the commands, so that the same index finds the matching output after the
  // move to PostgreSQL.
  std::vector<std::string> on_sqlite;
  for (const auto& command : commands) {
    Result r = RunTool("vxcat", command);
    ASSERT_EQ(r.exit_code, 0) << command[0] << ": " << r.out;
    on_sqlite.push_back(r.out);
  }
  // Index 2 is the plain "dir 2 -r". The bound makes sure that a listing of some length is
  // compared.
  EXPECT_GT(Lines(on_sqlite[2]).size(), 100u);

  // The server is down while its catalog is copied, so nothing changes underneath the copy.
  server_.child().Stop(0);
  const std::string conninfo = cluster->NewDatabase("vxcat");
  plat::ChildProcess copy;
  plat::ChildOptions options;
  options.output = Root() + "/copy.out";
  options.error_with_output = true;
  ASSERT_TRUE(copy.Start({std::string(VAULTRIX_BINARY_DIR) + "/bin/quorbisd", "--copy-to", conninfo}, options));
  ASSERT_TRUE(copy.Wait(240000));
  ASSERT_EQ(copy.exit_code(), 0) << plat::TestRoot::Read(options.output);
  // Both settings are made before the second server starts, and it is this server that answers the
  // same twelve commands.
  quorbis_test::SetServerString("Storage", "postgresql");
  quorbis_test::SetServerString("StorageConnection", conninfo);
  // The files go, so that the server could not read them by mistake.
  for (const char* db : {"vxtape", "vxtpsdat", "vxtpdrv", "vxobject"})
    for (const char* suffix : {".db", ".db-wal", ".db-shm"})
      std::filesystem::remove(Root() + "/db/" + db + suffix);
  quorbis_test::ServerProcess on_postgres;
  ASSERT_TRUE(on_postgres.Start()) << on_postgres.Errors();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i][0] + " " + (commands[i].size() > 1 ? commands[i][1] : ""));
    Result r = RunTool("vxcat", commands[i]);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, on_sqlite[i]);
  }
  on_postgres.child().Stop(0);
  quorbis_test::SetServerString("Storage", "sqlite");
}

// Both generators get the same options, each starting without database files, and the views of the
// two catalogs must agree in every character.
TEST_F(VxcatTest, TheDirectGeneratorWritesWhatTheGeneratorWritesThroughTheServer) {
  const std::vector<std::string> options = {"--computers", "2", "--volumes", "2", "--types", "10,20", "--sessions",
                                            "2", "--erased", "1", "--files", "400", "--per-directory", "30",
                                            "--changed", "7"};
  const std::vector<std::vector<std::string>> views = {{"computers"}, {"volumes", "ALPHA"}, {"volumes", "BRAVO"},
                                                       {"tapes"},     {"dir", "2", "-r"},    {"dir", "12", "-r"},
                                                       {"history", "9"}};
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a lambda that returns one.
  auto shown = [&] {
    std::vector<std::string> out;
    for (const auto& view : views) {
      Result r = RunTool("vxcat", view);
      EXPECT_EQ(r.exit_code, 0) << view[0];
      EXPECT_GT(Lines(r.out).size(), 1u) << view[0];
      out.push_back(r.out);
    }
    return out;
  };
  ASSERT_EQ(RunTool("vxcatgen", options).exit_code, 0);
  const std::vector<std::string> through_server = shown();

  // The server is stopped before its files are removed, since on Linux a process keeps using a
  // deleted file that it has open.
  server_.child().Stop();
  for (const char* name : {"vxtape", "vxtpsdat", "vxtpdrv", "vxobject"}) {
    // The -wal and -shm files are SQLite's companions to a database and may be absent, so the
    // result of remove is not looked at. A log left behind must not meet a new database of the
    // same name.
    for (const char* suffix : {".db", ".db-wal", ".db-shm"}) std::remove((Root() + "/db/" + name + suffix).c_str());
  }
  ASSERT_TRUE(server_.Start()) << server_.Errors();
  // Beside the running server, which reads the files as they are committed.
  ASSERT_EQ(RunTool("vxcatgen-direct", options).exit_code, 0);
  EXPECT_EQ(shown(), through_server);
}

// The generator's progress counts the records it really writes, and a
// catalog that holds sessions is added to only when asked.
TEST_F(VxcatTest, TheGeneratorCountsWhatItWritesAndAppendsOnlyWhenTold) {
  // Unlike RunTool, this keeps standard error, where the progress and the refusal appear, and
  // drops standard output. It returns -1 if the tool cannot be started, and err is then left as it
  // was.
  auto generate = [](const std::vector<std::string>& extra, std::string* err) {
    std::vector<std::string> argv{std::string(VAULTRIX_BINARY_DIR) + "/bin/vxcatgen", "--computers", "1",
                                  "--volumes", "1", "--sessions", "3", "--erased", "1", "--files", "10000",
                                  "--changed", "40"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    plat::ChildOptions options;
    options.output = "/dev/null";
    options.error_output = Root() + "/vxcatgen.err";
    plat::ChildProcess child;
    if (!child.Start(argv, options)) return -1;
    if (!child.Wait(120000)) child.Stop(0);
    *err = plat::TestRoot::Read(options.error_output);
    return child.exit_code();
  };
  std::string err;
  ASSERT_EQ(generate({}, &err), 0) << err;
  // 10,000 files in the full session, every 40th in the three others.
  EXPECT_NE(err.find("vxcatgen: 1075 of 10750 file records\n"), std::string::npos) << err;
  // 10,000 / 40 = 250 records in each of three sessions, so 10,000 + 750 = 10,750; the progress
  // line above is at a tenth of that, 1,075. The four sessions are the erased one and the three
  // others asked for.
  EXPECT_NE(err.find("4 sessions, 10750 file records\n"), std::string::npos) << err;
  EXPECT_EQ(generate({}, &err), 1);
  EXPECT_NE(err.find("vxcatgen: the catalog already holds sessions (up to number 4); --append"),
            std::string::npos)
      << err;
  EXPECT_EQ(RunTool("vxcat", {"dir", "5"}).exit_code, 1);  // nothing was added
  ASSERT_EQ(generate({"--append"}, &err), 0) << err;
  EXPECT_NE(err.find("4 sessions, 10750 file records\n"), std::string::npos) << err;
  // The appended run writes four more sessions after number 4, so the last is 4 + 4 = 8.
  EXPECT_EQ(RunTool("vxcat", {"dir", "8"}).exit_code, 0);  // sessions 5 to 8 follow
}

// What an administrator meets most: a password file others may read, a
// wrong password, the server not running. Each says what it is and what
// helps.
TEST_F(VxcatTest, LoginFailuresSayWhatToDo) {
  // Both streams go into one file, so the checks find a message whichever stream carries it.
  auto run = [](std::string* said) {
    plat::ChildOptions options;
    options.output = Root() + "/vxcat.said";
    options.error_with_output = true;
    plat::ChildProcess child;
    if (!child.Start({std::string(VAULTRIX_BINARY_DIR) + "/bin/vxcat", "computers"}, options)) return -1;
    if (!child.Wait(60000)) child.Stop(0);
    *said = plat::TestRoot::Read(options.output);
    return child.exit_code();
  };
  const std::string file = Root() + "/catclient/password";
  std::filesystem::create_directories(Root() + "/catclient");
  { std::ofstream(file) << "wrong1\n"; }
  // The mode is set explicitly because that of a newly created file depends on the umask.
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  std::string said;
  // The password in the file is wrong as well, but the mode is what gets reported: the file is
  // turned down before its content matters.
  EXPECT_EQ(run(&said), 1);
  EXPECT_NE(said.find("vxcat: " + file + " has mode 0644: others may read or change it, so the "
                      "catalog client does not use it (chmod 600 " + file + ")"),
            std::string::npos)
      << said;

  // With access for the owner alone the file is used, and now the wrong password in it is what
  // fails.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(run(&said), 1);
  EXPECT_NE(said.find("(-1002). The password is wrong. The catalog client's password is the file " +
                      file),
            std::string::npos)
      << said;

  std::filesystem::remove(file);
  // This success also shows that the next failure comes from the stopped server and not from the
  // login.
  EXPECT_EQ(run(&said), 0) << said;  // the default password
  server_.child().Stop();
  EXPECT_EQ(run(&said), 1);
  EXPECT_NE(said.find("The database server does not answer: is it running?"), std::string::npos)
      << said;
}

TEST_F(VxcatTest, HelpUsageAndFailureExitCodes) {
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    int exit_code;
  };
  // 0 is for help, 2 for a command line that is not accepted, 1 for a well-formed request that
  // fails, such as an unknown computer or session. Numbers out of range count as usage errors too:
  // 2000000 files or type 0 give 2, just as "x" does.
  const Case cases[] = {{"vxcat", {"--help"}, 0},           {"vxcatgen", {"--help"}, 0},
                        {"vxcat", {"frobnicate"}, 2},       {"vxcat", {"dir", "x"}, 2},
                        {"vxcatgen", {"--files", "2000000"}, 2}, {"vxcat", {"volumes", "NOBODY"}, 1},
                        {"vxcat", {"dir", "9"}, 1},         {"vxcat", {"--server-side"}, 2},
                        {"vxcatgen", {"--types", "10,x"}, 2}, {"vxcatgen", {"--types", "0"}, 2},
                        {"vxcatgen-direct", {"--help"}, 0},  {"vxcatgen-direct", {"--files", "x"}, 2}};
  for (const Case& c : cases) {
    // Names the tool and its first argument in a failure, as all cases share one EXPECT.
    SCOPED_TRACE(c.tool + " " + (c.args.empty() ? "" : c.args[0]));
    EXPECT_EQ(RunTool(c.tool, c.args).exit_code, c.exit_code);
  }
}

}  // namespace
