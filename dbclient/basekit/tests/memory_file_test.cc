/*
 * Checks basekit's memory blocks and its file calls on handles and paths. The file tests prepare
 * and inspect files through native paths but call the library with Windows paths on the mapped C:
 * drive, so path mapping is exercised along the way. An open file is a positive handle, and a
 * failed open, read, write or close gives -1.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "basekit.h"
#include "test_env.h"

namespace {

using basekit_test::ReadNative;
using basekit_test::Root;
using basekit_test::WriteNative;

TEST(MemoryTest, AllocatesExtendsAndFrees) {
  char* block = static_cast<char*>(rm_extendMemory(nullptr, 16, 0));  // as rm_getMemory
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "0123456789abcdef", 16);
  // Extending may return a different block, so the old pointer is replaced at once; the first 16
  // bytes must survive the growth.
  block = static_cast<char*>(rm_extendMemory(block, 4000, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 16), "0123456789abcdef");
  rm_freeMemory(block, 0);
  rm_freeMemory(nullptr, 0);

  auto* zeroed = static_cast<unsigned char*>(rm_LOG_cGetMemory(64, 0, 1, 2));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0);
  void* holder = zeroed;
  // Takes the address of the pointer, frees the block, sets the pointer to null and returns the
  // address it was given. That null is what the next call relies on.
  EXPECT_EQ(rm_LOG_zFreeMemory(&holder, 0), &holder);
  EXPECT_EQ(holder, nullptr);
  // A pointer that holds null is left alone and handed back.
  EXPECT_EQ(rm_zFreeMemory(&holder, 0), &holder);
  EXPECT_EQ(rm_zFreeMemory(nullptr, 0), nullptr);

  char* copy = rm_LOG_Strdup("quorbis", 0, 0, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "quorbis");
  rm_LOG_freeMemory(copy, 0);
  EXPECT_EQ(rm_Strdup(nullptr, 0), nullptr);
}

class FileTest : public ::testing::Test {
 protected:
  std::string Native(const std::string& rel) { return Root() + "/drive_c/" + rel; }
};

TEST_F(FileTest, FlagsChooseAccessCreationAndAppend) {
  WriteNative(Native("FILES/a.txt"), "hello");
  // Windows paths land on the mapped drive, names found ignoring case.
  int16_t h = rm_fileOpen("C:\\files\\A.TXT", 0, RM_SH_DENYNO, 0, 0);
  ASSERT_GT(h, 0);
  char buf[16] = {};
  // A read returns the bytes it got, 5 of the 16 asked for; at the end of the file it returns 0,
  // which differs from the -1 of an error.
  EXPECT_EQ(rm_fileRead(h, buf, sizeof buf), 5);
  EXPECT_EQ(rm_fileRead(h, buf, sizeof buf), 0);
  EXPECT_EQ(rm_fileWrite(h, "x", 1), -1);  // read-only
  EXPECT_EQ(rm_fileSeek(h, 1), 1);
  EXPECT_EQ(rm_fileRead(h, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "el");
  EXPECT_EQ(rm_fileClose(h), 0);
  EXPECT_EQ(rm_fileClose(h), -1);

  h = rm_fileOpen("C:\\files\\a.txt", RM_O_WRONLY | RM_O_APPEND, 0, 0, 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(rm_fileWrite(h, " world", 6), 6);
  rm_fileClose(h);
  EXPECT_EQ(ReadNative(Native("FILES/a.txt")), "hello world");

  // RM_O_CREAT empties an existing file even without RM_O_TRUNC, unlike O_CREAT in POSIX, so
  // "hello world" is gone before the first read.
  h = rm_fileOpen("C:\\files\\a.txt", RM_O_RDWR | RM_O_CREAT | RM_O_BINARY, 0, 0, 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(rm_fileRead(h, buf, sizeof buf), 0);  // truncated
  EXPECT_EQ(rm_fileWrite(h, "new", 3), 3);
  rm_fileClose(h);
  EXPECT_EQ(ReadNative(Native("FILES/a.txt")), "new");

  EXPECT_EQ(rm_fileOpen("C:\\files\\missing.txt", 0, 0, 0, 0), -1);
  // RM_O_TRUNC creates a missing file without RM_O_CREAT, again unlike POSIX; with flags of 0 the
  // open above fails.
  h = rm_fileOpen("C:\\files\\made.txt", RM_O_WRONLY | RM_O_TRUNC, 0, 0, 0);
  EXPECT_GT(h, 0);
  rm_fileClose(h);
  EXPECT_TRUE(basekit_test::Exists(Native("FILES/made.txt")));
  EXPECT_EQ(rm_fileRead(-1, buf, 1), -1);
  EXPECT_EQ(rm_fileRead(999, buf, 1), -1);
}

TEST_F(FileTest, DenyWriteSharingKeepsWritersOut) {
  WriteNative(Native("share.dat"), "data");
  int16_t holder = rm_fileOpen("C:\\share.dat", 0, RM_SH_DENYWR, 0, 0);
  ASSERT_GT(holder, 0);
  // The holder's sharing mode decides: a writer is refused although it denies nothing itself,
  // while a second reader gets in. Closing the holder lifts the restriction, so the same open
  // succeeds further down.
  EXPECT_EQ(rm_fileOpen("C:\\share.dat", RM_O_RDWR, RM_SH_DENYNO, 0, 0), -1);
  int16_t reader = rm_fileOpen("C:\\share.dat", 0, RM_SH_DENYNO, 0, 0);
  EXPECT_GT(reader, 0);
  rm_fileClose(reader);
  rm_fileClose(holder);
  int16_t writer = rm_fileOpen("C:\\share.dat", RM_O_RDWR, RM_SH_DENYNO, 0, 0);
  EXPECT_GT(writer, 0);
  rm_fileClose(writer);
}

TEST_F(FileTest, RemoveRenameAndMove) {
  WriteNative(Native("m/one"), "1");
  WriteNative(Native("m/two"), "2");
  EXPECT_EQ(rm_fileRename("C:\\m\\one", "C:\\m\\two"), -1);  // never over an existing file
  EXPECT_EQ(rm_fileRename("C:\\m\\one", "C:\\m\\three"), 0);
  EXPECT_EQ(ReadNative(Native("m/three")), "1");

  // Moving a file onto itself must succeed and keep it. The next move needs the file, so it would
  // fail if the destination had been removed first.
  EXPECT_EQ(rm_fileMove("C:\\m\\three", "C:\\m\\three"), 0);
  EXPECT_EQ(rm_fileMove("C:\\m\\three", "C:\\m\\two"), 0);  // replaces the destination
  EXPECT_EQ(ReadNative(Native("m/two")), "1");
  EXPECT_FALSE(basekit_test::Exists(Native("m/three")));
  // A failed move leaves the destination as it was.
  EXPECT_EQ(rm_fileMove("C:\\m\\nothing", "C:\\m\\two"), RM_S_MOVECOPY);
  EXPECT_EQ(ReadNative(Native("m/two")), "1");

  EXPECT_EQ(rm_fileRemove("C:\\m\\two"), 0);
  EXPECT_EQ(rm_fileRemove("C:\\m\\two"), -1);
}

TEST_F(FileTest, MoveAcrossFileSystemsCopies) {
  // /dev/shm is a file system of its own on Linux: rename cannot cross it.
  struct stat a, b;
  // Equal device numbers mean that a plain rename would do, and the copying path would not be
  // tested.
  if (stat("/dev/shm", &a) != 0 || stat(Root().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system to move to";
  std::string dir = "/dev/shm/basekit-move-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string big(10000, 'z');
  WriteNative(Native("big.bin"), big);
  // The destination is a native path, taken as it stands next to a Windows source path. Afterwards
  // the copy must be complete and the source gone, as with a rename.
  EXPECT_EQ(rm_fileMove("C:\\big.bin", (dir + "/big.bin").c_str()), 0);
  EXPECT_EQ(ReadNative(dir + "/big.bin"), big);
  EXPECT_FALSE(basekit_test::Exists(Native("big.bin")));
  std::filesystem::remove_all(dir);
}

}  // namespace
