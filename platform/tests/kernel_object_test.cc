/*
 * Tests named mutexes and semaphores that several processes share by name. The fixture sets up a
 * Platform on a test root, and children made by fork use the same root, so equal names lead to the
 * same object. A child reports its outcome as an exit code that the parent collects with Join, and
 * pipes or shared memory put the steps of both sides in order. An object lasts as long as some
 * handle to it is open, which is why several tests keep a handle in the parent while children come
 * and go.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <new>
#include <thread>

#include "plat/named_mutex.h"
#include "plat/named_semaphore.h"
#include "plat/test_root.h"

namespace plat {
namespace {

// Objects on a test root, waiting on the real clock: the other side of
// every wait here is another process.
class KernelObjectTest : public ::testing::Test {
 protected:
  // platform_ is built from root_, so root_ has to stay declared before it: members are
  // initialised in the order of their declaration.
  KernelObjectTest() : platform_(Root::At(root_.dir()), Clock::Default(), root_.events()) {}

  // Runs `body` in a child process; its result is the exit code.
  pid_t Fork(const std::function<int()>& body) {
    pid_t pid = fork();
    // The body's own handles are closed when it returns, before _exit. _exit then keeps the child
    // from running the parent's remaining tests and destructors.
    if (pid == 0) _exit(body());
    return pid;
  }
  // A child ended by a signal gives -1, so a crash cannot be mistaken for exit code 0.
  static int Join(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // In a child, a failed expectation here does not fail the test by itself; the parent sees only
  // the exit code.
  std::unique_ptr<NamedMutex> Mutex(const char* name = "TapeIDMutex") {
    std::unique_ptr<NamedMutex> m;
    EXPECT_EQ(NamedMutex::Create(platform_, name, false, {}, &m), kSuccess);
    return m;
  }

  TestRoot root_;
  Platform platform_;
};

// A pipe as a one-shot signal between the test and a child.
struct Signal {
  // A Signal has to exist before Fork, so that both processes inherit the same pipe. A byte
  // written before the other side reads stays in the pipe, so Raise may come before Await.
  int fd[2];
  Signal() { EXPECT_EQ(pipe(fd), 0); }
  ~Signal() {
    close(fd[0]);
    close(fd[1]);
  }
  void Raise() { EXPECT_EQ(write(fd[1], "x", 1), 1); }
  void Await() {
    char c;
    EXPECT_EQ(read(fd[0], &c, 1), 1);
  }
};

TEST_F(KernelObjectTest, MutexExcludesOtherProcesses) {
  const std::string counter = root_.dir() + "/counter";
  std::ofstream(counter) << 0;
  std::vector<pid_t> children;
  for (int c = 0; c < 4; ++c) {
    children.push_back(Fork([&] {
      std::unique_ptr<NamedMutex> m = Mutex();
      for (int i = 0; i < 25; ++i) {
        if (m->Wait(kInfinite) != kWaitObject0) return 1;
        int value = 0;
        // Reading and writing back are separate steps, so two processes inside at once would lose
        // an increment. Each temporary stream is closed at the end of its statement, which puts
        // the new value in the file before Release. Four children with 25 rounds each must reach
        // 100.
        std::ifstream(counter) >> value;
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // invites a lost update
        std::ofstream(counter) << value + 1;
        if (m->Release() != kSuccess) return 2;
      }
      return 0;
    }));
  }
  for (pid_t pid : children) EXPECT_EQ(Join(pid), 0);
  int value = 0;
  std::ifstream(counter) >> value;
  EXPECT_EQ(value, 100);
}

TEST_F(KernelObjectTest, WaitTimesOutWhileAnotherProcessOwnsIt) {
  Signal held, done;
  pid_t child = Fork([&] {
    std::unique_ptr<NamedMutex> m = Mutex();
    if (m->Wait(0) != kWaitObject0) return 1;
    held.Raise();
    done.Await();
    return m->Release() == kSuccess ? 0 : 2;
  });
  held.Await();
  std::unique_ptr<NamedMutex> m = Mutex();
  EXPECT_EQ(m->Wait(0), kWaitTimeout);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(m->Wait(150), kWaitTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(145));  // whole milliseconds
  done.Raise();
  // The child is told to release only now, so this wait ends by a proper release and must give
  // kWaitObject0, not kWaitAbandoned.
  EXPECT_EQ(m->Wait(5000), kWaitObject0);
  EXPECT_EQ(Join(child), 0);
  EXPECT_EQ(m->Release(), kSuccess);
}

// The owner takes the mutex back as soon as it has released it, again and
// again; a process waiting meanwhile still gets it within a few of its
// releases instead of waiting until it stops.
TEST_F(KernelObjectTest, AnOwnerTakingTheMutexBackAtOnceDoesNotStarveAWaiter) {
  // Ordinary memory is copied by fork, so counters that both processes see need a shared mapping
  // made before it.
  void* shared = mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* turns = new (shared) std::atomic<int>(0);
  auto* stop = new (turns + 1) std::atomic<int>(0);
  Signal started;
  pid_t child = Fork([&] {
    std::unique_ptr<NamedMutex> m = Mutex();
    while (stop->load() == 0) {
      if (m->Wait(kInfinite) != kWaitObject0) return 1;
      // Raised while the child owns the mutex, so the parent's first wait starts against a busy
      // owner.
      if (turns->fetch_add(1) == 0) started.Raise();
      Clock::Default().Sleep(1);
      if (m->Release() != kSuccess) return 2;
    }
    return 0;
  });
  started.Await();
  std::unique_ptr<NamedMutex> m = Mutex();
  for (int round = 0; round < 5; ++round) {
    // The difference between this value and the one after the wait is the number of times the
    // child took the mutex while the parent was waiting.
    const int before = turns->load();
    ASSERT_EQ(m->Wait(60000), kWaitObject0);
    EXPECT_LE(turns->load() - before, 20) << "turns of the owner while another process waited";
    Clock::Default().Sleep(1);
    EXPECT_EQ(m->Release(), kSuccess);
  }
  stop->store(1);
  EXPECT_EQ(Join(child), 0);
  munmap(shared, 2 * sizeof(std::atomic<int>));
}

TEST_F(KernelObjectTest, MutexOfADeadOwnerGoesToTheNextWaiterAsAbandoned) {
  // This handle stays open through both rounds, so the object and the record of its dead owner
  // outlast the child.
  std::unique_ptr<NamedMutex> m = Mutex();
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed while the waiter waits" : "exited without releasing");
    Signal held;
    pid_t child = Fork([&] {
      std::unique_ptr<NamedMutex> own = Mutex();
      if (own->Wait(0) != kWaitObject0) return 1;
      held.Raise();
      if (killed) pause();
      return 0;
    });
    held.Await();
    // The delay gives the parent time to be blocked in Wait when the owner dies. The child is
    // reaped only after the wait has returned, so its death must be noticed while it is still a
    // zombie.
    if (killed) {
      std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(child, SIGKILL);
      });
      EXPECT_EQ(m->Wait(5000), kWaitAbandoned);
      killer.join();
    } else {
      // The child must have ended before a wait of 0 ms can find the mutex abandoned.
      EXPECT_EQ(Join(child), 0);
      EXPECT_EQ(m->Wait(0), kWaitAbandoned);
    }
    if (killed) Join(child);
    EXPECT_EQ(m->Release(), kSuccess);
    EXPECT_EQ(m->Wait(0), kWaitObject0) << "a released mutex is not abandoned";
    EXPECT_EQ(m->Release(), kSuccess);
  }
}

TEST_F(KernelObjectTest, OwnershipBelongsToAThreadAndIsRecursive) {
  // Both handles refer to one mutex and the count belongs to the thread, not to the handle.
  // Waiting once through a and once through b makes two levels, which two releases through a undo;
  // the third gives kErrNotOwner.
  std::unique_ptr<NamedMutex> a = Mutex(), b;
  ASSERT_EQ(NamedMutex::Open(platform_, "TapeIDMutex", &b), kSuccess);
  EXPECT_EQ(a->Release(), kErrNotOwner);
  EXPECT_EQ(a->Wait(0), kWaitObject0);
  EXPECT_EQ(b->Wait(0), kWaitObject0) << "another handle, same thread";
  std::uint32_t other = 0;
  std::thread([&] { other = b->Wait(20); }).join();
  EXPECT_EQ(other, kWaitTimeout);
  EXPECT_EQ(a->Release(), kSuccess);
  EXPECT_EQ(a->Release(), kSuccess);
  EXPECT_EQ(a->Release(), kErrNotOwner);
  std::thread([&] {
    other = b->Wait(0);
    b->Release();
  }).join();
  EXPECT_EQ(other, kWaitObject0);
}

TEST_F(KernelObjectTest, CreateTellsWhetherTheObjectExisted) {
  std::unique_ptr<NamedMutex> first, second, opened;
  // Starts as true, so the check for false shows that Create really wrote it.
  bool existed = true;
  EXPECT_EQ(NamedMutex::Open(platform_, "AlertAdminAppInstMutex", &opened), kErrFileNotFound);
  ASSERT_EQ(NamedMutex::Create(platform_, "AlertAdminAppInstMutex", true, {}, &first, &existed), kSuccess);
  EXPECT_FALSE(existed);
  pid_t child = Fork([&] {
    std::unique_ptr<NamedMutex> m;
    bool there = false;
    if (NamedMutex::Create(platform_, "AlertAdminAppInstMutex", true, {}, &m, &there) != kSuccess) return 1;
    if (!there) return 2;
    // The child also asked for initial ownership, but that request counts only for the call that
    // creates the object.
    return m->Wait(0) == kWaitTimeout ? 0 : 3;  // the first creator owns it
  });
  EXPECT_EQ(Join(child), 0);
  // Mutexes and semaphores share one set of names, so a name in use by one kind cannot be created
  // as the other.
  std::unique_ptr<NamedSemaphore> wrong_kind;
  EXPECT_EQ(NamedSemaphore::Create(platform_, "AlertAdminAppInstMutex", 0, 1, {}, &wrong_kind),
            kErrInvalidHandle);
  first.reset();
  EXPECT_EQ(NamedMutex::Open(platform_, "AlertAdminAppInstMutex", &opened), kErrFileNotFound)
      << "the object ended with its last handle";
}

TEST_F(KernelObjectTest, SemaphoreCountStaysWithinItsMaximum) {
  std::unique_ptr<NamedSemaphore> s;
  std::int32_t previous = -1;
  EXPECT_EQ(NamedSemaphore::Create(platform_, "BackupDB", 2, 1, {}, &s), kErrInvalidParameter);
  ASSERT_EQ(NamedSemaphore::Create(platform_, "BackupDB", 0, 3, {}, &s), kSuccess);
  EXPECT_EQ(s->Wait(0), kWaitTimeout);
  pid_t child = Fork([&] {
    std::unique_ptr<NamedSemaphore> own;
    if (NamedSemaphore::Open(platform_, "BackupDB", &own) != kSuccess) return 1;
    return own->Release(2) == kSuccess ? 0 : 2;
  });
  EXPECT_EQ(Join(child), 0);
  // The count is 2 after the child's release. Adding 2 would give 4, above the maximum of 3, so
  // the call is refused as a whole and the count stays 2, as the next call reports. Adding 1 gives
  // 3, enough for exactly three waits.
  EXPECT_EQ(s->Release(2, &previous), kErrTooManyPosts);
  EXPECT_EQ(previous, 2);
  EXPECT_EQ(s->Release(1, &previous), kSuccess);
  EXPECT_EQ(previous, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s->Wait(0), kWaitObject0);
  EXPECT_EQ(s->Wait(30), kWaitTimeout);
}

TEST_F(KernelObjectTest, SemaphoreWaitEndsWhenAnotherProcessReleases) {
  std::unique_ptr<NamedSemaphore> s;
  ASSERT_EQ(NamedSemaphore::Create(platform_, "BackupDB", 0, 100, {}, &s), kSuccess);
  pid_t child = Fork([&] {
    // The delay lets the parent enter its wait first, so the release has to wake a waiter in
    // another process.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::unique_ptr<NamedSemaphore> own;
    if (NamedSemaphore::Open(platform_, "BackupDB", &own) != kSuccess) return 1;
    return own->Release(1) == kSuccess ? 0 : 2;
  });
  EXPECT_EQ(s->Wait(5000), kWaitObject0);
  EXPECT_EQ(Join(child), 0);
}

TEST_F(KernelObjectTest, CountOfAnEndedProcessLastsAsLongAsTheObject) {
  std::unique_ptr<NamedSemaphore> s;
  ASSERT_EQ(NamedSemaphore::Create(platform_, "BackupDB", 0, 100, {}, &s), kSuccess);
  pid_t child = Fork([&] {
    std::unique_ptr<NamedSemaphore> own;
    NamedSemaphore::Open(platform_, "BackupDB", &own);
    own->Release(1);
    // SIGKILL ends the child without running destructors, so its handle is never closed in the
    // normal way.
    kill(getpid(), SIGKILL);
    return 0;
  });
  Join(child);
  EXPECT_EQ(s->Wait(0), kWaitObject0) << "the raised count stays while the object lives";
  // Puts the count back to 1 before the last handle goes, so a count carried over into the new
  // object would show in the wait below.
  EXPECT_EQ(s->Release(1), kSuccess);
  s.reset();
  ASSERT_EQ(NamedSemaphore::Create(platform_, "BackupDB", 0, 100, {}, &s), kSuccess);
  EXPECT_EQ(s->Wait(0), kWaitTimeout) << "a new object starts from its initial count";
}

}  // namespace
}  // namespace plat
