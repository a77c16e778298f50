/*
 * Tests file access with share modes, name matching, directory search and whole-file reads and
 * writes. Each test that touches the disk builds its own tree under a TestRoot, so the paths it
 * opens belong to it alone. Share modes are tried between two File objects in one process and
 * between a parent and a forked child. The last test covers the calls that take a directory and a
 * relative name, which must stay below that directory whatever links have been placed in it.
 */
#include "plat/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plat/test_root.h"

namespace plat {
namespace {

// Two opens of one file. The second succeeds only if each side's access is allowed by the other's
// share mode, so the check runs both ways. In WriterBlocksDenyWrite the second open asks only to
// read, which the first allows, but it shares only reading while the first already holds write
// access, so it is refused.
struct ShareCase {
  const char* name;
  unsigned first_access, first_share;
  unsigned second_access, second_share;
  bool second_opens;
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class ShareModeTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareModeTest, SecondOpenHonoursTheFirst) {
  TestRoot root;
  std::string path = root.Write("f.bin", "data");
  const ShareCase& c = GetParam();
  File first, second;
  ASSERT_EQ(File::Open(path, c.first_access, c.first_share, Disposition::kOpenExisting, &first), kSuccess);
  Status s = File::Open(path, c.second_access, c.second_share, Disposition::kOpenExisting, &second);
  EXPECT_EQ(s, c.second_opens ? kSuccess : kErrSharingViolation);
  // Once the first is closed, the second open always works.
  first.Close();
  // In the refused cases this closes a File that was never opened, and the object must still be
  // usable for the open that follows.
  second.Close();
  EXPECT_EQ(File::Open(path, c.second_access, c.second_share, Disposition::kOpenExisting, &second), kSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShareModeTest,
    ::testing::Values(
        ShareCase{"DenyWriteBlocksWriter", kReadWrite, kShareRead, kReadWrite, kShareReadWrite, false},
        ShareCase{"DenyWriteAdmitsReader", kReadWrite, kShareRead, kRead, kShareReadWrite, true},
        ShareCase{"ShareAllAdmitsWriter", kReadWrite, kShareReadWrite, kReadWrite, kShareReadWrite, true},
        ShareCase{"WriterBlocksDenyWrite", kReadWrite, kShareReadWrite, kRead, kShareRead, false},
        ShareCase{"ExclusiveBlocksReader", kRead, kShareNone, kRead, kShareReadWrite, false},
        ShareCase{"ReaderBlocksExclusive", kRead, kShareReadWrite, kRead, kShareNone, false},
        ShareCase{"TwoDenyWriteReaders", kRead, kShareRead, kRead, kShareRead, true}),
    [](const auto& info) { return std::string(info.param.name); });

// kCreateAlways empties an existing file, so the share check has to come before the truncation. If
// it came after, the refused open would still have destroyed the holder's content.
TEST(FileTest, RefusedCreateAlwaysLeavesTheContent) {
  TestRoot root;
  std::string path = root.Write("log.txt", "kept");
  File holder, other;
  ASSERT_EQ(File::Open(path, kReadWrite, kShareRead, Disposition::kOpenAlways, &holder), kSuccess);
  EXPECT_EQ(File::Open(path, kReadWrite, kShareReadWrite, Disposition::kCreateAlways, &other),
            kErrSharingViolation);
  EXPECT_EQ(TestRoot::Read(path), "kept");
}

TEST(FileTest, ShareModesHoldAcrossProcesses) {
  TestRoot root;
  std::string path = root.Write("f.bin", "x");
  File holder;
  ASSERT_EQ(File::Open(path, kReadWrite, kShareRead, Disposition::kOpenExisting, &holder), kSuccess);
  pid_t pid = fork();
  if (pid == 0) {
    File f;
    // The child reports through its exit code, because a failed expectation would be recorded only
    // in its own copy of the test state. _exit skips the destructors and exit handlers the child
    // has copied from the parent.
    _exit(File::Open(path, kReadWrite, kShareReadWrite, Disposition::kOpenExisting, &f) ==
                  kErrSharingViolation ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A missing file and a missing parent directory give the same result here, and kOpenAlways does
// not create the parent. A directory search reports a missing directory differently, as
// kErrPathNotFound.
TEST(FileTest, MissingFileAndDirectoryResults) {
  TestRoot root;
  File f;
  EXPECT_EQ(File::Open(root.dir() + "/none", kRead, kShareReadWrite, Disposition::kOpenExisting, &f),
            kErrFileNotFound);
  EXPECT_EQ(File::Open(root.dir() + "/no/dir/file", kReadWrite, kShareReadWrite,
                       Disposition::kOpenAlways, &f),
            kErrFileNotFound);
  EXPECT_EQ(File::Open(root.dir(), kRead, kShareReadWrite, Disposition::kOpenExisting, &f),
            kErrAccessDenied);
}

// Matching ignores case and covers the whole name, so x.ACF.tmp does not match *.ACF. A question
// mark takes exactly one character, a star may take none, and *.* also accepts a name without a
// dot. For a*b*c the text after the last star must end the name: aXXbYYc matches, aXXbYY does not.
TEST(WildcardTest, Table) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.ACF", "a1.acf", true},   {"*.ACF", "a1.ACF", true},  {"*.ACF", "a1.DAT", false},
      {"*.ACF", "x.ACF.tmp", false}, {"*.*", "noext", true},   {"?.REC", "A.REC", true},
      {"?.REC", "AB.REC", false},  {"ev*", "ev-5", true},      {"*", "", true},
      {"a*b*c", "aXXbYYc", true},  {"a*b*c", "aXXbYY", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(DirSearchTest, FindsMatchesWithFileTimes) {
  TestRoot root;
  root.Write("q/one.ACF", "1");
  root.Write("q/two.acf", "2");
  root.Write("q/two.DAT", "2");
  DirSearch search;
  FindData d;
  std::vector<std::string> names;
  // First and Next both fill the same FindData, so each entry has to be copied out before the next
  // step. Any result other than kSuccess ends the loop.
  for (Status s = search.First(root.dir() + "/q", "*.ACF", &d); s == kSuccess; s = search.Next(&d)) {
    names.push_back(d.name);
    EXPECT_GT(d.last_write, kFileTimeUnixEpoch);
  }
  // A directory lists its entries in no fixed order, so the names are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one.ACF", "two.acf"}));
  // The same DirSearch starts again after a finished search. A directory without a match and a
  // directory that does not exist give different results.
  EXPECT_EQ(search.First(root.dir() + "/q", "*.XYZ", &d), kErrFileNotFound);
  EXPECT_EQ(search.First(root.dir() + "/none", "*.*", &d), kErrPathNotFound);
}

TEST(FileTest, AtomicReplaceLeavesNoTemporaryAndSetsMode) {
  TestRoot root;
  std::string path = root.dir() + "/cfg.bin";
  ASSERT_EQ(WriteFileAtomic(path, "first", 0600), kSuccess);
  ASSERT_EQ(WriteFileAtomic(path, "second", 0600), kSuccess);
  EXPECT_EQ(TestRoot::Read(path), "second");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  DirSearch search;
  FindData d;
  int entries = 0;
  // Counts what is left after two writes to the same path: a temporary whose name began with cfg
  // would make it 2.
  for (Status s = search.First(root.dir(), "cfg*", &d); s == kSuccess; s = search.Next(&d)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(FileTest, ReadWholeFileRefusesOversize) {
  TestRoot root;
  std::string path = root.Write("big", std::string(100, 'x'));
  std::string out;
  // The limit is inclusive: 100 bytes are refused at 99 and read at 100.
  EXPECT_EQ(ReadWholeFile(path, &out, 99), kErrInvalidData);
  EXPECT_EQ(ReadWholeFile(path, &out, 100), kSuccess);
  EXPECT_EQ(out.size(), 100u);
}

// Directories that others write into: only regular files open, and never
// through a link on the way below the directory.
TEST(FileTest, OpenBeneathRefusesLinksAndSpecialFiles) {
  TestRoot root;
  const std::string dir = root.dir() + "/home";
  root.Write("home/file", "data");
  root.Write("home/sub/inner", "inner");
  root.Write("elsewhere/target", "secret");
  root.Write("elsewhere/sub/inner", "secret");
  ASSERT_EQ(0, symlink((root.dir() + "/elsewhere/target").c_str(), (dir + "/link").c_str()));
  // The target does not exist, so an open with kOpenAlways that followed this link would create a
  // file outside the directory. The PathExists check after the loop makes sure that none appeared.
  ASSERT_EQ(0, symlink((root.dir() + "/elsewhere/none").c_str(), (dir + "/dangling").c_str()));
  ASSERT_EQ(0, symlink((root.dir() + "/elsewhere/sub").c_str(), (dir + "/linkdir").c_str()));
  ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0666));
  // Names containing .. and the empty name give kErrInvalidName, even sub/../file, which would
  // resolve to a file inside the directory. Links, the pipe and the directory give
  // kErrAccessDenied instead. For linkdir/inner the link is a middle component, so checking only
  // the last one would not be enough.
  struct Case {
    const char* relative;
    Disposition disposition;
    Status result;
  } cases[] = {
      {"file", Disposition::kOpenExisting, kSuccess},
      {"sub/inner", Disposition::kOpenExisting, kSuccess},
      {"new", Disposition::kOpenAlways, kSuccess},
      {"link", Disposition::kOpenExisting, kErrAccessDenied},
      {"dangling", Disposition::kOpenAlways, kErrAccessDenied},
      {"linkdir/inner", Disposition::kOpenExisting, kErrAccessDenied},
      {"fifo", Disposition::kOpenExisting, kErrAccessDenied},  // would wait for a writer
      {"sub", Disposition::kOpenExisting, kErrAccessDenied},
      {"missing", Disposition::kOpenExisting, kErrFileNotFound},
      {"../elsewhere/target", Disposition::kOpenExisting, kErrInvalidName},
      {"sub/../file", Disposition::kOpenExisting, kErrInvalidName},
      {"", Disposition::kOpenExisting, kErrInvalidName},
  };
  for (const Case& c : cases) {
    File f;
    EXPECT_EQ(c.result, File::OpenBeneath(dir, c.relative, kReadWrite, kShareReadWrite,
                                          c.disposition, &f))
        << c.relative;
    // A refused open must leave the File closed, so no descriptor to the wrong object is handed
    // back with the error.
    EXPECT_EQ(c.result == kSuccess, f.is_open()) << c.relative;
  }
  EXPECT_FALSE(PathExists(root.dir() + "/elsewhere/none"));
  File f;
  // OpenEntry takes one full path instead of a directory and a relative name, and refuses a link
  // as the last component.
  EXPECT_EQ(kSuccess, File::OpenEntry(dir + "/file", kRead, kShareReadWrite,
                                      Disposition::kOpenExisting, &f));
  EXPECT_EQ(kErrAccessDenied, File::OpenEntry(dir + "/link", kRead, kShareReadWrite,
                                              Disposition::kOpenExisting, &f));

  // Deleting: only regular files, never through a link.
  EXPECT_EQ(kErrAccessDenied, DeleteFileBeneath(dir, "link"));
  EXPECT_EQ(kErrAccessDenied, DeleteFileBeneath(dir, "linkdir/inner"));
  EXPECT_EQ(kErrAccessDenied, DeleteFileBeneath(dir, "fifo"));
  // A file of the same name exists in elsewhere/sub, so the checks below show that the real one
  // was removed and not its namesake behind linkdir.
  EXPECT_EQ(kSuccess, DeleteFileBeneath(dir, "sub/inner"));
  EXPECT_TRUE(PathExists(root.dir() + "/elsewhere/target"));
  EXPECT_TRUE(PathExists(root.dir() + "/elsewhere/sub/inner"));
  EXPECT_FALSE(PathExists(dir + "/sub/inner"));
}

}  // namespace
}  // namespace plat
