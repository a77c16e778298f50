/*
 * Checks how pipe names are parsed and then how a pipe behaves from creation to close: message
 * boundaries, partial reads, time-outs, full backlogs, access and names of other machines. Each
 * fixture test gets a fresh TestRoot, which holds the server's sockets and a fake clock that lets
 * long waits finish at once. Both ends mostly run in one thread, so a client opens before the
 * server accepts and data is written before it is read; the opposite order would block.
 */
#include "plat/pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plat/sysinfo.h"
#include "plat/test_root.h"

namespace plat {
namespace {

// The refused names cover an empty name, a wrong word in place of PIPE, a missing leading
// backslash, an empty host, ".." as host or name, and separators inside either part. The second
// case shows that "pipe" may be lower-case.
TEST(PipeNameTest, Parses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    const char* name;
  } cases[] = {
      {"\\\\.\\PIPE\\quorbis", true, ".", "quorbis"},
      {"\\\\server\\pipe\\q", true, "server", "q"},
      {"\\\\.\\PIPE\\", false, "", ""},
      {"\\\\.\\PIPES\\x", false, "", ""},
      {"\\.\\PIPE\\x", false, "", ""},
      {"\\\\\\PIPE\\x", false, "", ""},
      {"\\\\.\\PIPE\\..", false, "", ""},
      {"\\\\.\\PIPE\\a/b", false, "", ""},
      {"\\\\.\\PIPE\\a\\b", false, "", ""},
      {"\\\\..\\PIPE\\x", false, "", ""},
      {"\\\\a/b\\PIPE\\x", false, "", ""},
      {"quorbis", false, "", ""},
  };
  for (const Case& c : cases) {
    PipeName parsed;
    EXPECT_EQ(ParsePipeName(c.text, &parsed), c.ok) << c.text;
    // Host and name are compared only for accepted names, so the empty strings in the refused rows
    // are mere fillers.
    if (c.ok) {
      EXPECT_EQ(parsed.host, c.host);
      EXPECT_EQ(parsed.name, c.name);
    }
  }
}

class PipeTest : public ::testing::Test {
 protected:
  Platform& platform() { return root_.platform(); }
  // A pipe of one instance named `name` with a client connected: the
  // client's end in *c, the server's in *s.
  void Connect(PipeServer* server, const std::string& name, Pipe* c, Pipe* s) {
    // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(server->Create(platform().root(), name, 1), kSuccess);
    PipeClient client(platform());
    // Open succeeds before Accept runs because the connection waits in the server's queue, which
    // lets one thread play both sides.
    ASSERT_EQ(client.Open("\\\\.\\PIPE\\" + name, c), kSuccess);
    ASSERT_EQ(server->Accept(s), kSuccess);
  }
  TestRoot root_;
};

TEST_F(PipeTest, MessagesKeepTheirBoundaries) {
  PipeServer server;
  ASSERT_EQ(server.Create(platform().root(), "echo", 4), kSuccess);
  PipeClient client(platform());
  Pipe c;
  ASSERT_EQ(client.Open("\\\\.\\PIPE\\echo", &c), kSuccess);
  ASSERT_EQ(c.SetMessageReadMode(), kSuccess);
  Pipe s;
  ASSERT_EQ(server.Accept(&s), kSuccess);

  std::string big(60000, 'x');
  // The pattern runs through all 256 byte values, zero included, so a copy that stopped at a NUL
  // or lost bytes would show. Index 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // Both messages are queued before the first read. The buffer has room for the two together, so
  // getting just "abc" proves they were not joined.
  ASSERT_EQ(c.Write("abc", 3), kSuccess);
  ASSERT_EQ(c.Write(big.data(), big.size()), kSuccess);
  std::vector<char> buf(70000);
  std::size_t done = 0;
  ASSERT_EQ(s.Read(buf.data(), buf.size(), &done), kSuccess);
  EXPECT_EQ(std::string(buf.data(), done), "abc");
  ASSERT_EQ(s.Read(buf.data(), buf.size(), &done), kSuccess);
  EXPECT_EQ(std::string(buf.data(), done), big);
  // With the peer still open and nothing queued, ReadAvailable reports kErrNoData where Read would
  // wait.
  EXPECT_EQ(s.ReadAvailable(buf.data(), buf.size(), &done), kErrNoData);
}

TEST_F(PipeTest, LongMessageReadsInPartsWithMoreData) {
  PipeServer server;
  Pipe c, s;
  ASSERT_NO_FATAL_FAILURE(Connect(&server, "parts", &c, &s));
  ASSERT_EQ(s.Write("0123456789", 10), kSuccess);
  ASSERT_EQ(s.Write("next", 4), kSuccess);
  char buf[16];
  std::size_t done = 0;
  // Ten bytes through a 4-byte buffer arrive as 4, 4 and 2. kErrMoreData marks the parts before
  // the last, and kSuccess marks the end of the message.
  EXPECT_EQ(c.Read(buf, 4, &done), kErrMoreData);
  EXPECT_EQ(std::string(buf, done), "0123");
  EXPECT_EQ(c.Read(buf, 4, &done), kErrMoreData);
  EXPECT_EQ(std::string(buf, done), "4567");
  // Two bytes of the buffer stay unused here: the rest of one message is not topped up from
  // "next".
  EXPECT_EQ(c.Read(buf, 4, &done), kSuccess);
  EXPECT_EQ(std::string(buf, done), "89");
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kSuccess);
  EXPECT_EQ(std::string(buf, done), "next");
}

TEST_F(PipeTest, RefusesEmptyAndOversizedWrites) {
  PipeServer server;
  ASSERT_EQ(server.Create(platform().root(), "w", 1), kSuccess);
  PipeClient client(platform());
  Pipe c;
  ASSERT_EQ(client.Open("\\\\.\\PIPE\\w", &c), kSuccess);
  // One byte over the limit is the smallest size that must be refused. No Accept is needed, since
  // both writes fail on their size.
  std::vector<char> huge(kPipeMaxMessage + 1);
  EXPECT_EQ(c.Write(huge.data(), 0), kErrInvalidParameter);
  EXPECT_EQ(c.Write(huge.data(), huge.size()), kErrInvalidParameter);
}

TEST_F(PipeTest, ClosedPeerIsABrokenPipe) {
  PipeServer server;
  Pipe c, s;
  ASSERT_NO_FATAL_FAILURE(Connect(&server, "gone", &c, &s));
  s.Close();
  char buf[8];
  std::size_t done = 0;
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kErrBrokenPipe);
  // Write has to return the error; a SIGPIPE with its default action would end the whole test
  // program.
  EXPECT_EQ(c.Write("x", 1), kErrBrokenPipe);
}

TEST_F(PipeTest, EmptyMessageIsNotTheEnd) {
  PipeServer server;
  Pipe c, s;
  ASSERT_NO_FATAL_FAILURE(Connect(&server, "empty", &c, &s));
  // A foreign peer may send an empty message; Write never does.
  ASSERT_EQ(::send(s.fd(), "", 0, 0), 0);
  // Two empty messages are sent so that Read and ReadAvailable each meet one. To recv, an empty
  // message and a closed peer both look like 0 bytes, and the two calls must tell them apart.
  ASSERT_EQ(::send(s.fd(), "", 0, 0), 0);
  ASSERT_EQ(s.Write("x", 1), kSuccess);
  char buf[8];
  // Starting from 9 shows that an empty message sets the count to 0 instead of leaving it alone.
  std::size_t done = 9;
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kSuccess);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(c.ReadAvailable(buf, sizeof buf, &done), kSuccess);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kSuccess);
  EXPECT_EQ(done, 1u);
  s.Close();
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kErrBrokenPipe);
  EXPECT_EQ(c.ReadAvailable(buf, sizeof buf, &done), kErrBrokenPipe);
}

TEST_F(PipeTest, WaitForMessageEndsOnAMessageACloseOrTheTimeOut) {
  PipeServer server;
  Pipe c, s;
  ASSERT_NO_FATAL_FAILURE(Connect(&server, "wait", &c, &s));
  // On the fake clock half a minute of silence passes in a moment.
  Clock& clock = root_.clock();
  std::uint64_t before = clock.MonotonicMs();
  EXPECT_EQ(c.WaitForMessage(clock, 30000), kErrSemTimeout);
  EXPECT_GE(clock.MonotonicMs() - before, 30000u);

  ASSERT_EQ(s.Write("abcdef", 6), kSuccess);
  before = clock.MonotonicMs();
  EXPECT_EQ(c.WaitForMessage(clock, 300000), kSuccess);
  // A message that is already there costs no time, even with a limit of 300000 ms.
  EXPECT_EQ(clock.MonotonicMs() - before, 0u);
  char buf[4];
  std::size_t done = 0;
  // The buffer takes 4 of the 6 bytes, so "ef" is left for the next two lines. A wait that looked
  // only for new messages would miss it.
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kErrMoreData);
  EXPECT_EQ(c.WaitForMessage(clock, 0), kSuccess);  // the rest of the message
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kSuccess);
  EXPECT_EQ(c.WaitForMessage(clock, 0), kErrSemTimeout);

  s.Close();
  // A close ends the wait with kSuccess, as there is something for Read to report; the Read that
  // follows returns the broken pipe.
  EXPECT_EQ(c.WaitForMessage(clock, 300000), kSuccess);
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kErrBrokenPipe);
}

TEST_F(PipeTest, ReadWithinWaitsReadsAndTimesOutOnEitherClock) {
  PipeServer server;
  Pipe c, s;
  ASSERT_NO_FATAL_FAILURE(Connect(&server, "within", &c, &s));
  char buf[4];
  std::size_t done = 0;
  // Each round reads its message to the end, so the second clock starts with an empty pipe again.
  for (Clock* clock : {static_cast<Clock*>(&root_.clock()), &Clock::Default()}) {
    SCOPED_TRACE(clock == &Clock::Default() ? "system clock" : "fake clock");
    std::uint64_t before = clock->MonotonicMs();
    EXPECT_EQ(c.ReadWithin(*clock, 50, buf, sizeof buf, &done), kErrSemTimeout);
    EXPECT_GE(clock->MonotonicMs() - before, 50u);
    // A limit of 0 only looks: it times out on an empty pipe, yet below it still delivers the rest
    // of a message that has begun.
    EXPECT_EQ(c.ReadWithin(*clock, 0, buf, sizeof buf, &done), kErrSemTimeout);
    ASSERT_EQ(s.Write("abcdef", 6), kSuccess);
    EXPECT_EQ(c.ReadWithin(*clock, 30000, buf, sizeof buf, &done), kErrMoreData);
    EXPECT_EQ(std::string(buf, done), "abcd");
    EXPECT_EQ(c.ReadWithin(*clock, 0, buf, sizeof buf, &done), kSuccess);  // the rest of the message
    EXPECT_EQ(std::string(buf, done), "ef");
  }
  // The receive timeout a wait left behind does not end a Read, which waits
  // for as long as it takes.
  EXPECT_EQ(c.ReadWithin(Clock::Default(), 50, buf, sizeof buf, &done), kErrSemTimeout);
  // The writer waits 300 ms, well beyond the 50 ms of the ReadWithin above. A Read still bound by
  // that limit would fail before "gh" arrives.
  std::thread late([&] {
    Clock::Default().Sleep(300);
    EXPECT_EQ(s.Write("gh", 2), kSuccess);
  });
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kSuccess);
  EXPECT_EQ(std::string(buf, done), "gh");
  // The thread uses s, so it must finish before s is closed.
  late.join();
  s.Close();
  EXPECT_EQ(c.ReadWithin(Clock::Default(), 30000, buf, sizeof buf, &done), kErrBrokenPipe);
}

TEST_F(PipeTest, YieldForMessageSeesWhatAReadWouldNotWaitFor) {
  PipeServer server;
  Pipe c, s;
  Pipe never;
  ASSERT_NO_FATAL_FAILURE(Connect(&server, "yield", &c, &s));
  char buf[4];
  std::size_t done = 0;
  // YieldForMessage answers whether a Read would return at once, so the rest of a message and a
  // closed peer count as true, while silence and an unopened pipe count as false.
  EXPECT_FALSE(c.YieldForMessage(50));  // nothing sent
  EXPECT_FALSE(never.YieldForMessage(50));  // never opened
  ASSERT_EQ(s.Write("abcdef", 6), kSuccess);
  EXPECT_TRUE(c.YieldForMessage(50));
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kErrMoreData);
  EXPECT_TRUE(c.YieldForMessage(50));  // the rest of the message
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kSuccess);
  EXPECT_FALSE(c.YieldForMessage(50));
  s.Close();
  EXPECT_TRUE(c.YieldForMessage(50));  // the end, which a Read reports at once
  EXPECT_EQ(c.Read(buf, sizeof buf, &done), kErrBrokenPipe);
}

TEST_F(PipeTest, MissingPipeIsNotFound) {
  PipeClient client(platform());
  Pipe c;
  EXPECT_EQ(client.Open("\\\\.\\PIPE\\nobody", &c), kErrFileNotFound);
  EXPECT_EQ(client.Wait("\\\\.\\PIPE\\nobody"), kErrFileNotFound);
  EXPECT_EQ(client.Open("not a pipe", &c), kErrInvalidName);

  // A name a dead server left behind reads as missing too, and a new
  // server takes it over.
  std::string dir = PipeDirectory(platform().root());
  std::filesystem::create_directories(dir);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::string path = dir + "/stale";
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  // bind creates the socket file and close does not remove it, which leaves just what a server
  // that died would leave: a name with nobody listening.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  EXPECT_EQ(client.Open("\\\\.\\PIPE\\stale", &c), kErrFileNotFound);
  PipeServer first;
  ASSERT_EQ(first.Create(platform().root(), "stale", 1), kSuccess);
  EXPECT_EQ(client.Open("\\\\.\\PIPE\\stale", &c), kSuccess);
  PipeServer second;
  // Only a dead server's name can be taken over; while first is alive the name is refused.
  EXPECT_EQ(second.Create(platform().root(), "stale", 1), kErrAccessDenied);
}

TEST_F(PipeTest, FullBacklogIsBusyAndWaitHoldsTheFreedPlace) {
  PipeServer server;
  ASSERT_EQ(server.Create(platform().root(), "busy", 1), kSuccess);
  PipeClient first(platform()), second(platform());
  Pipe a, b;
  ASSERT_EQ(first.Open("\\\\.\\PIPE\\busy", &a), kSuccess);
  // The first client has not been accepted and fills the only place, so the second finds the pipe
  // busy.
  EXPECT_EQ(second.Open("\\\\.\\PIPE\\busy", &b), kErrPipeBusy);
  EXPECT_EQ(LastError(), kErrPipeBusy);

  // The fake clock runs the whole wait at once.
  std::uint64_t before = root_.clock().MonotonicMs();
  EXPECT_EQ(second.Wait("\\\\.\\PIPE\\busy", 50), kErrSemTimeout);
  EXPECT_GE(root_.clock().MonotonicMs() - before, 50u);

  Pipe accepted;
  // Accept takes the first client out of the queue, which frees the place that the same wait
  // failed to get before.
  ASSERT_EQ(server.Accept(&accepted), kSuccess);
  ASSERT_EQ(second.Wait("\\\\.\\PIPE\\busy", 50), kSuccess);
  ASSERT_EQ(second.Open("\\\\.\\PIPE\\busy", &b), kSuccess);
  Pipe accepted2;
  ASSERT_EQ(server.Accept(&accepted2), kSuccess);
  ASSERT_EQ(b.Write("hi", 2), kSuccess);
  char buf[4];
  std::size_t done = 0;
  // Reading "hi" from the second accepted pipe shows that it is the other end of b and not of an
  // earlier attempt.
  ASSERT_EQ(accepted2.Read(buf, sizeof buf, &done), kSuccess);
  EXPECT_EQ(std::string(buf, done), "hi");
}

TEST_F(PipeTest, PipeThatRefusesTheUserIsAccessDenied) {
  PipeServer server;
  ASSERT_EQ(server.Create(platform().root(), "private", 1, 0600), kSuccess);
  // An ordinary user is locked out of its own socket by mode 0, so no second user is needed.
  if (geteuid() != 0) {
    ::chmod(server.path().c_str(), 0);
    PipeClient client(platform());
    Pipe c;
    EXPECT_EQ(client.Open("\\\\.\\PIPE\\private", &c), kErrAccessDenied);
    return;
  }
  // Root passes every permission check, so the client runs as another user.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group must change first, because after setuid the process may no longer change it. Exit
    // code 99 marks a failed switch.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    PipeClient client(platform());
    Pipe c;
    // The child hands its result back as the exit code. _exit also keeps it from running the rest
    // of the test or the parent's exit handlers.
    _exit(static_cast<int>(client.Open("\\\\.\\PIPE\\private", &c)));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(kErrAccessDenied));
}

TEST_F(PipeTest, OtherMachinesNeedAMappedAddress) {
  PipeServer server;
  ASSERT_EQ(server.Create(platform().root(), "q", 4), kSuccess);
  TestRoot other;
  PipeServer remote;
  // The second root stands for another machine. It has a pipe of the same name, so only the
  // resolved path tells which server a name reached.
  ASSERT_EQ(remote.Create(other.platform().root(), "q", 4), kSuccess);

  RegKey key;
  ASSERT_EQ(platform().registry().CreateKey(Hive::kLocalMachine, kPipeHostsKey, "",
                                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key),
            kSuccess);
  // The three values cover an address of this machine, a directory holding another machine's
  // pipes, and an address that is neither. The cases look up "loop" in lower case, so host names
  // must match regardless of case.
  ASSERT_EQ(key.SetString("LOOP", "127.0.0.1"), kSuccess);
  ASSERT_EQ(key.SetString("NODE2", PipeDirectory(other.platform().root())), kSuccess);
  ASSERT_EQ(key.SetString("FAR", "192.0.2.7"), kSuccess);

  struct Case {
    std::string name;
    Status status;
    std::string path;
  } cases[] = {
      {"\\\\.\\PIPE\\q", kSuccess, server.path()},
      {"\\\\" + ComputerName() + "\\PIPE\\Q", kSuccess, server.path()},
      {"\\\\localhost\\PIPE\\q", kSuccess, server.path()},
      {"\\\\loop\\PIPE\\q", kSuccess, server.path()},
      {"\\\\NODE2\\PIPE\\q", kSuccess, remote.path()},
      {"\\\\FAR\\PIPE\\q", kErrBadNetPath, ""},
      {"\\\\unknown\\PIPE\\q", kErrBadNetPath, ""},
  };
  PipeClient client(platform());
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(client.Resolve(c.name, &path), c.status) << c.name;
    if (c.status == kSuccess) {
      EXPECT_EQ(path, c.path) << c.name;
    }
    Pipe p;
    // Nothing is accepted in this test, and four of the cases reach server, so its count of 4
    // gives each one a place in the queue.
    EXPECT_EQ(client.Open(c.name, &p), c.status) << c.name;
  }
}

TEST_F(PipeTest, ShutdownWakesAnAcceptingThread) {
  PipeServer server;
  ASSERT_EQ(server.Create(platform().root(), "stop", 1), kSuccess);
  // Starting from kSuccess means the final value must come from Accept. It is read only after
  // join, so the two threads do not race on it.
  Status accepted = kSuccess;
  std::thread t([&] {
    Pipe p;
    accepted = server.Accept(&p);
  });
  // The pause gives the thread time to block in Accept, so that Shutdown has a waiting call to
  // wake.
  usleep(20 * 1000);
  server.Shutdown();
  t.join();
  EXPECT_EQ(accepted, kErrOperationAborted);
}

}  // namespace
}  // namespace plat
