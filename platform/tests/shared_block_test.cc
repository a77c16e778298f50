#include "plat/shared_block.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "plat/backup_daemon_map.h"
#include "plat/file.h"
#include "plat/test_root.h"

namespace plat {
namespace {

class SharedBlockTest : public ::testing::Test {
 protected:
  // Must stay above root_, whose initializer calls dir() on it; members are built in declaration
  // order.
  TestRoot test_root_;
  Root root_ = Root::At(test_root_.dir());
};

TEST_F(SharedBlockTest, ReadersSeeTheKeepersValuesUntilItCloses) {
  SharedBlock keeper;
  ASSERT_EQ(SharedBlock::Create(root_, kBackupDaemonMapName, kBackupDaemonMapSize, &keeper), kSuccess);
  keeper.Store32(kDaemonMapState, 4);
  keeper.Store32(kDaemonMapSessions, 3);
  keeper.Store32(kDaemonMapCalls, 0x01020304);

  SharedBlock reader;
  ASSERT_EQ(SharedBlock::OpenRead(root_, kBackupDaemonMapName, &reader), kSuccess);
  EXPECT_EQ(reader.writable(), nullptr);
  ASSERT_EQ(reader.size(), kBackupDaemonMapSize);
  const std::uint8_t want[32] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0,
                                 0, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(reader.data(), want, sizeof want), 0);
  keeper.Store32(kDaemonMapSessions, 2);  // a mapped view follows the keeper
  EXPECT_EQ(reader.Load32(kDaemonMapSessions), 2u);

  // A raise keeps the later of two counts, across the wrap of 32 bits.
  const struct {
    std::uint32_t held, raised, kept;
  } raises[] = {{10, 11, 11}, {11, 10, 11}, {0xFFFFFFFF, 2, 2}, {2, 0xFFFFFFFF, 2}};
  for (const auto& r : raises) {
    keeper.Store32(kDaemonMapCalls, r.held);
    keeper.Raise32(kDaemonMapCalls, r.raised);
    EXPECT_EQ(reader.Load32(kDaemonMapCalls), r.kept) << r.held << " raised to " << r.raised;
  }
  keeper.Store32(kDaemonMapCalls, 0x01020304);

  // A second keeper is refused, in this process as in another.
  SharedBlock second;
  EXPECT_EQ(SharedBlock::Create(root_, kBackupDaemonMapName, 32, &second), kErrAlreadyExists);
  pid_t child = fork();
  if (child == 0) {
    SharedBlock other;
    _exit(SharedBlock::Create(root_, kBackupDaemonMapName, 32, &other) == kErrAlreadyExists ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  BackupDaemonStatus read;
  EXPECT_TRUE(ReadBackupDaemonMap(root_, &read));
  EXPECT_EQ(read.state, 4u);
  EXPECT_EQ(read.sessions, 2u);
  EXPECT_EQ(read.calls, 0x01020304u);

  keeper.Close();
  SharedBlock late;
  EXPECT_EQ(SharedBlock::OpenRead(root_, kBackupDaemonMapName, &late), kErrFileNotFound);
  EXPECT_FALSE(ReadBackupDaemonMap(root_, &read));
  EXPECT_EQ(read.state, 0u);
  EXPECT_EQ(read.calls, 0u);
}

TEST_F(SharedBlockTest, ABlockLeftByADeadKeeperReadsAsMissingAndStartsAgainFromZeros) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    SharedBlock block;
    if (Status st = SharedBlock::Create(root_, "Left", 16, &block); st != kSuccess) _exit(st);
    block.Store32(0, 7);
    char c = 1;
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  // The byte is sent after the child has created and filled the block. With the parent's copy of
  // the write end closed, a child that exits early gives end of file here instead of blocking the
  // test.
  if (read(ready[0], &c, 1) != 1) {
    int status = 0;
    waitpid(child, &status, 0);
    FAIL() << "the keeper did not start: " << WEXITSTATUS(status);
  }
  SharedBlock reader;
  EXPECT_EQ(SharedBlock::OpenRead(root_, "Left", &reader), kSuccess);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);

  ASSERT_TRUE(PathExists(root_.runtime + "/shm/Left"));
  SharedBlock late;
  EXPECT_EQ(SharedBlock::OpenRead(root_, "Left", &late), kErrFileNotFound);
  SharedBlock keeper;
  ASSERT_EQ(SharedBlock::Create(root_, "Left", 16, &keeper), kSuccess);
  // The dead keeper had stored 7 at this offset.
  EXPECT_EQ(keeper.Load32(0), 0u);
}

TEST_F(SharedBlockTest, RefusesNamesThatAreNotPlain) {
  for (const char* name : {"", ".", "..", "a/b", "../x", "a\\b", "sp ace"}) {
    SharedBlock block;
    EXPECT_EQ(SharedBlock::Create(root_, name, 16, &block), kErrInvalidName) << name;
    EXPECT_EQ(SharedBlock::OpenRead(root_, name, &block), kErrInvalidName) << name;
  }
}

}  // namespace
}  // namespace plat
