/*
 * Exercises the INI functions of basekit against real files: lookups and listings into small
 * buffers, rewrites and deletions, competing writers, and the client INI found through CATPATH.
 * Most tests write a file by its native path, call the library with the Windows path of the same
 * file, then compare status, output buffer or file bytes. The expected texts are exact, so line
 * ends, terminators and key spelling all count.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "basekit.h"
#include "test_env.h"

namespace {

using basekit_test::Exists;
using basekit_test::ReadNative;
using basekit_test::Root;
using basekit_test::WriteNative;

// Holds the awkward cases for the reader: a commented key, a value containing '=', a line without
// '=', an empty line inside a section, mixed line ends and a last header with no line end.
const char kSample[] =
    "[A]\r\n"
    "key1=one\r\n"
    "; key2=commented\r\n"
    "Key2=two=2\r\n"
    "flag\r\n"
    "\r\n"
    "after=blank\r\n"
    "[B]\r\n"
    "only=b\n"
    "[C]";

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gtest builds a new fixture object for each test, so the number comes from a static counter.
    // The directory does not exist until Write creates it, and two tests rely on that.
    dir_ = Root() + "/drive_c/INI" + std::to_string(++counter_);
    path_ = dir_ + "/test.ini";
    win_ = "C:\\INI" + std::to_string(counter_) + "\\test.ini";
  }
  void Write(const std::string& content) { WriteNative(path_, content); }
  // What the directory holds besides the INI file (a temporary file left).
  std::vector<std::string> Others() {
    std::vector<std::string> names;
    // directory_iterator throws on a missing directory, so a test that wrote nothing gets an empty
    // list here.
    if (!Exists(dir_)) return names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename() != "test.ini") names.push_back(e.path().filename().string());
    return names;
  }
  std::string Contents() { return ReadNative(path_); }

  // rm_iniGetPrivate into a buffer of `size` bytes guarded on both sides.
  int16_t Get(const char* section, const char* key, uint16_t size, uint16_t whole,
              std::string* out) {
    // 16 guard bytes lie on each side; with size 0 the two guards touch and any write at all is
    // caught.
    std::vector<char> buf(size + 32, '#');
    int16_t rc = rm_iniGetPrivate(section, key, buf.data() + 16, size, whole, win_.c_str());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[i], '#') << "wrote before the destination";
    for (std::size_t i = 16 + size; i < buf.size(); ++i)
      EXPECT_EQ(buf[i], '#') << "wrote past the destination";
    // Takes all `size` bytes rather than stopping at a NUL, since listings are NUL-separated names
    // closed by an extra NUL.
    out->assign(buf.data() + 16, size);
    return rc;
  }

  static int counter_;
  std::string dir_, path_, win_;
};
int IniTest::counter_ = 0;

TEST_F(IniTest, ReadsSectionsKeysAndValues) {
  Write(kSample);
  struct Case {
    const char* section;
    const char* key;
    uint16_t size;
    // Non-zero makes a key listing return whole lines, such as "key1=one", instead of key names.
    uint16_t whole;
    int16_t rc;
    // Built with an explicit length because a plain literal would end at its first embedded NUL.
    // In the size 8 row, "key1" and its NUL take 5 bytes, leaving room for "K" and two NULs.
    std::string out;  // the bytes that matter, from the start of the destination
  } cases[] = {
      {nullptr, nullptr, 64, 0, 0, std::string("A\0B\0C\0\0", 7)},
      {nullptr, nullptr, 5, 0, 0, std::string("A\0B\0\0", 5)},
      {nullptr, nullptr, 4, 0, 0, std::string("A\0\0\0", 4)},  // B cut to nothing
      {"a", nullptr, 64, 0, 0, std::string("key1\0Key2\0flag\0\0", 16)},
      {"A", nullptr, 64, 1, 0, std::string("key1=one\0Key2=two=2\0flag\0\0", 26)},
      {"A", nullptr, 8, 0, 0, std::string("key1\0K\0\0", 8)},
      {"Z", nullptr, 8, 0, 2, std::string("\0", 1)},
      {"A", "KEY1", 64, 0, 0, std::string("one\0", 4)},
      {"A", "key2", 64, 0, 0, std::string("two=2\0", 6)},
      {"A", "key2", 4, 0, 0, std::string("tw\0", 3)},
      {"A", "after", 64, 0, 2, ""},  // behind the empty line
      {"A", "only", 64, 0, 2, ""},   // only in a later section
      {"B", "only", 64, 0, 0, std::string("b\0", 2)},
      {"C", "x", 64, 0, 2, ""},
      {"Q", "x", 64, 0, 2, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" + (c.key ? c.key : "(null)") +
                 "/" + std::to_string(c.size));
    EXPECT_EQ(Get(c.section, c.key, c.size, c.whole, &out), c.rc);
    // Only the expected prefix is compared, so a row with an empty `out` checks the status alone.
    EXPECT_EQ(out.substr(0, c.out.size()), c.out);
  }
}

TEST_F(IniTest, ReadsLinesOfAnyLength) {
  std::string value(20000, 'v');
  Write("[" + std::string(3000, 'S') + "]\n[Long]\nk=" + value + "\nnext=1\n");
  std::string out;
  EXPECT_EQ(Get("long", "k", 100, 0, &out), 0);
  // A value gets at most size - 2 characters: 98 for a size of 100, just as size 4 yields "tw" in
  // the table above.
  EXPECT_EQ(out.substr(0, 99), std::string(98, 'v') + '\0');
  // Finding the key after the 20000-character value shows that the rest of the long line was
  // skipped, not taken as further lines.
  EXPECT_EQ(Get("long", "next", 10, 0, &out), 0);
  EXPECT_EQ(out.substr(0, 2), std::string("1\0", 2));
  EXPECT_EQ(Get(nullptr, nullptr, 10, 0, &out), 0);
  // Eight characters and two NULs fill the 10 bytes, so the second section does not appear.
  EXPECT_EQ(out, std::string("SSSSSSSS\0\0", 10));
  EXPECT_EQ(Get("long", "k", 0, 0, &out), 0);  // a destination of no bytes gets none
  EXPECT_EQ(Get(nullptr, nullptr, 0, 0, &out), 2);
}

TEST_F(IniTest, UnreadableFileIsNotFound) {
  std::string out;
  EXPECT_EQ(Get("A", "key", 16, 0, &out), 2);
}

TEST_F(IniTest, RewritesEntriesAndSections) {
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    // A null value deletes every match of the key in that section, and a null key deletes the
    // section. New entries end in CRLF even in a file with LF lines, and go before an empty line,
    // behind which lookups find nothing.
    const char* value;
    int16_t rc;
    std::string after;
  } cases[] = {
      {"replace", "[A]\r\nk=1\r\nj=2\r\n", "a", "K", "9", 0, "[A]\r\nK=9\r\nj=2\r\n"},
      {"before-next-header", "[A]\r\nk=1\r\n[B]\r\nx=1\r\n", "A", "new", "v", 0,
       "[A]\r\nk=1\r\nnew=v\r\n[B]\r\nx=1\r\n"},
      {"before-blank", "[A]\r\nk=1\r\n\r\n[B]\r\n", "A", "new", "v", 0,
       "[A]\r\nk=1\r\nnew=v\r\n\r\n[B]\r\n"},
      {"missing-section", "[A]\r\nk=1\r\n", "New", "key", "val", 0,
       "[A]\r\nk=1\r\n\r\n[New]\r\nkey=val\r\n"},
      {"last-section", "[A]\r\nk=1\r\n", "A", "z", "26", 0, "[A]\r\nk=1\r\nz=26\r\n"},
      {"no-final-line-end", "[A]\r\nk=1", "A", "z", "26", 0, "[A]\r\nk=1\r\nz=26\r\n"},
      {"delete-key", "[A]\r\nk=1\r\nj=2\r\nK=3\r\n[B]\r\nk=b\r\n", "A", "k", nullptr, 0,
       "[A]\r\nj=2\r\n[B]\r\nk=b\r\n"},
      {"delete-section", "[A]\r\nk=1\r\n[B]\r\nx=1\r\n[C]\r\n", "b", nullptr, nullptr, 0,
       "[A]\r\nk=1\r\n[C]\r\n"},
      {"delete-missing-key", "[A]\r\nk=1\r\n", "A", "q", nullptr, 0, "[A]\r\nk=1\r\n"},
      {"lf-lines-kept", "[A]\nk=1\n;c=1\n", "A", "c", "2", 0, "[A]\nk=1\n;c=1\nc=2\r\n"},
      {"no-section", "[A]\r\n", nullptr, "k", "v", RM_S_INVARG, "[A]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.before);
    EXPECT_EQ(rm_iniSetPrivate(c.section, c.key, c.value, win_.c_str()), c.rc);
    EXPECT_EQ(Contents(), c.after);
    EXPECT_TRUE(Others().empty());
  }
}

TEST_F(IniTest, SettingOnAMissingFileCreatesNothing) {
  EXPECT_EQ(rm_iniSetPrivate("A", "k", "v", win_.c_str()), RM_S_INIOPEN);
  EXPECT_FALSE(Exists(path_));
  EXPECT_TRUE(Others().empty());
}

// Writers in two processes with two threads each, all on one file: the
// rewrites take turns, so every call that succeeded has its key in the
// file, and the file keeps its mode (0640 here, whatever the umask).
TEST_F(IniTest, ConcurrentWritersInThreadsAndProcessesLoseNothing) {
  constexpr int kKeys = 60;
  Write("[Load]\r\n");
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  // Cleared before the fork so both processes run with it; a replacement file created with default
  // permissions would then show a mode other than 0640.
  const mode_t old_umask = ::umask(0);
  auto write_keys = [&](const std::string& prefix) {
    // Failures are counted, not asserted, so that the child can report them through its exit
    // status.
    int failed = 0;
    for (int k = 0; k < kKeys; ++k) {
      std::string key = prefix + std::to_string(k);
      if (rm_iniSetPrivate("Load", key.c_str(), "v", win_.c_str()) != 0) ++failed;
    }
    return failed;
  };
  auto two_threads = [&](const std::string& prefix) {
    int failed[2] = {};
    std::thread a([&] { failed[0] = write_keys(prefix + "a"); });
    std::thread b([&] { failed[1] = write_keys(prefix + "b"); });
    a.join();
    b.join();
    return failed[0] + failed[1];
  };
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit keeps the child from returning into gtest and running the remaining tests a second time.
  if (child == 0) _exit(two_threads("p1") == 0 ? 0 : 1);
  EXPECT_EQ(two_threads("p0"), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::umask(old_umask);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a call failed in the other process";
  const std::string text = Contents();
  int missing = 0;
  for (const char* prefix : {"p0a", "p0b", "p1a", "p1b"})
    for (int k = 0; k < kKeys; ++k)
      if (text.find("\n" + std::string(prefix) + std::to_string(k) + "=v\r\n") == std::string::npos) ++missing;
  EXPECT_EQ(missing, 0) << text;
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(Others().empty());
}

TEST_F(IniTest, ClientIniLivesInCatpathAndFeedsTheEnvironment) {
  // Local settings are upper-cased, so CATPATH is a Windows path here.
  rm_putLocalEnv("CATPATH=C:\\Catalog\\");
  std::string ini = Root() + "/drive_c/CATALOG/quorbis.ini";
  WriteNative(ini, "[Environment]\r\n");
  EXPECT_EQ(rm_iniSet("environment", "Foo", "bar"), 0);
  // The environment holds the upper-cased pair, while the file keeps "Foo=bar" as passed.
  EXPECT_EQ(std::string(rm_getenv("FOO")), "BAR");
  EXPECT_EQ(ReadNative(ini), "[Environment]\r\nFoo=bar\r\n");
  char value[16];
  EXPECT_EQ(rm_iniGet("ENVIRONMENT", "foo", value, sizeof value, 0), 0);
  EXPECT_STREQ(value, "bar");
  // Other sections do not reach the environment.
  EXPECT_EQ(rm_iniSet("Other", "Baz", "qux"), 0);
  EXPECT_EQ(rm_getLocalEnv("BAZ"), nullptr);
}

}  // namespace
