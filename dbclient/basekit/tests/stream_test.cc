/*
 * Checks the buffered line streams for reading, writing and growing a line buffer. Reading keeps
 * the line feed of each line, while rm_fileStreamPuts adds one that its result does not count. The
 * contents are sized around 512-byte blocks and small caller buffers, since lines may break at
 * either. Each case has its own file below the test root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "basekit.h"
#include "test_env.h"

namespace {

using basekit_test::ReadNative;
using basekit_test::Root;
using basekit_test::WriteNative;

// Creates the directory as well, because a test may open its stream for writing before any native
// write has made it.
std::string Path(const std::string& name) {
  std::filesystem::create_directories(Root() + "/streams");
  return Root() + "/streams/" + name;
}

// Every line rm_fileStreamGets returns with a buffer of `size`, until null.
std::vector<std::string> ReadAll(const std::string& path, uint32_t size = 128) {
  std::vector<std::string> lines;
  rm_FileStream* s = rm_fileStreamOpen(path.c_str(), "r");
  // A marker of its own, so that a failed open is not mistaken for an empty file, which yields no
  // lines.
  if (!s) return {"<no stream>"};
  std::vector<char> buf(size);
  while (rm_fileStreamGets(s, buf.data(), size)) lines.emplace_back(buf.data());
  rm_fileStreamClose(s);
  return lines;
}

TEST(StreamTest, GetsFindsEveryLineAndEndOfFile) {
  std::string exact(511, 'a');
  exact += '\n';  // 512 bytes: end of file falls on a block boundary
  std::string across(700, 'b');
  // In "cut" a buffer of 4 holds three characters and the NUL, so "abcdefg" and its line feed come
  // back as "abc", "def" and "g\n". In "across-blocks" one line of 701 bytes has to be joined from
  // two blocks.
  struct Case {
    const char* name;
    std::string content;
    uint32_t size;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty", "", 128, {}},
      {"no-final-lf", "one\ntwo", 128, {"one\n", "two"}},
      {"crlf", "a\r\nb\r\n", 128, {"a\r\n", "b\r\n"}},
      {"exact-block", exact, 1024, {exact}},
      {"two-blocks", exact + "x\n", 1024, {exact, "x\n"}},
      {"cut", "abcdefg\n", 4, {"abc", "def", "g\n"}},
      {"across-blocks", across + "\n", 1024, {across + "\n"}},
  };
  for (const Case& c : cases) {
    WriteNative(Path(c.name), c.content);
    EXPECT_EQ(ReadAll(Path(c.name), c.size), c.lines) << c.name;
  }
}

TEST(StreamTest, ModeWTruncatesAndModeADoesNotAppend) {
  WriteNative(Path("modes"), "old content\n");
  rm_FileStream* s = rm_fileStreamOpen(Path("modes").c_str(), "a");
  ASSERT_NE(s, nullptr);
  char buf[64];
  ASSERT_NE(rm_fileStreamGets(s, buf, sizeof buf), nullptr);  // read from the start
  EXPECT_STREQ(buf, "old content\n");
  rm_fileStreamClose(s);

  s = rm_fileStreamOpen(Path("modes").c_str(), "w");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rm_fileStreamPuts(s, "fresh"), 5);
  rm_fileStreamClose(s);
  EXPECT_EQ(ReadNative(Path("modes")), "fresh\n");

  EXPECT_EQ(rm_fileStreamOpen(Path("missing").c_str(), "r"), nullptr);
  EXPECT_EQ(rm_fileStreamPuts(nullptr, "x"), 0);
  rm_fileStreamClose(nullptr);
}

TEST(StreamTest, PutsWritesThroughTheBufferAndCloseWritesTheRest) {
  rm_FileStream* s = rm_fileStreamOpen(Path("puts").c_str(), "w");
  ASSERT_NE(s, nullptr);
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    // Lengths run from 0 to 343. The empty line returns 0 yet still writes its line feed. The file
    // comes to 8575 + 50 = 8625 bytes, which is no multiple of 512, so the contents are compared
    // after the close.
    std::string line(i * 7, static_cast<char>('a' + i % 26));
    EXPECT_EQ(rm_fileStreamPuts(s, line.c_str()), static_cast<int32_t>(line.size()));
    expected += line + "\n";
  }
  rm_fileStreamClose(s);
  EXPECT_EQ(ReadNative(Path("puts")), expected);
}

TEST(StreamTest, GetLineGrowsTheCallersBuffer) {
  std::string longline(250, 'L');
  WriteNative(Path("long"), "short\n" + longline + "\n" + std::string(99, 'e'));
  rm_FileStream* s = rm_fileStreamOpen(Path("long").c_str(), "r");
  ASSERT_NE(s, nullptr);
  // A null pointer with size 0 asks the call to allocate the buffer.
  char* line = nullptr;
  uint32_t size = 0;
  ASSERT_NE(rm_fileStreamGetLine(s, &line, &size), nullptr);
  EXPECT_STREQ(line, "short\n");
  EXPECT_EQ(size, 100u);
  ASSERT_NE(rm_fileStreamGetLine(s, &line, &size), nullptr);
  EXPECT_EQ(std::string(line), longline + "\n");
  // The line needs 250 characters, a line feed and a NUL, 252 bytes in all; the size goes from 100
  // to 300.
  EXPECT_EQ(size, 300u);
  ASSERT_NE(rm_fileStreamGetLine(s, &line, &size), nullptr);
  EXPECT_EQ(std::string(line), std::string(99, 'e'));
  EXPECT_EQ(rm_fileStreamGetLine(s, &line, &size), nullptr);
  EXPECT_EQ(rm_fileStreamGetLine(s, nullptr, &size), nullptr);
  // The line buffer belongs to the caller even after end of file, and it is a basekit block, so
  // rm_freeMemory releases it.
  rm_freeMemory(line, 0);
  rm_fileStreamClose(s);
}

TEST(StreamTest, GetLineWithASizeOfZeroMakesRoomFirst) {
  WriteNative(Path("zero"), std::string(150, 'z') + "\n");
  rm_FileStream* s = rm_fileStreamOpen(Path("zero").c_str(), "r");
  ASSERT_NE(s, nullptr);
  // The block must come from basekit because the call may extend it. With a size of 0 none of it
  // counts as usable, so room is made before the first byte is stored.
  char* line = static_cast<char*>(rm_getMemory(1, 0));  // a tiny block of the caller's
  uint32_t size = 0;
  ASSERT_NE(rm_fileStreamGetLine(s, &line, &size), nullptr);
  EXPECT_EQ(std::string(line), std::string(150, 'z') + "\n");
  rm_freeMemory(line, 0);
  rm_fileStreamClose(s);
}

}  // namespace
