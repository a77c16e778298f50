// Loading, logging in, the server's state and the error texts, against the
// real server.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "callhub.h"
#include "catalog_fixture.h"
#include "catclient.h"
#include "context.h"
#include "login_settings.h"
#include "plat/error.h"
#include "plat/fake_clock.h"
#include "plat/fake_eventlog.h"
#include "plat/named_semaphore.h"
#include "plat/file.h"
#include "plat/root.h"
#include "plat/sysinfo.h"
#include "plat/test_root.h"
#include "tbtool.h"
#include "recstub.h"

namespace {

const std::string& kRoot = quorbis_test::Root();

using catclient_test::SetLoginString;
using catclient_test::SetPassword;

// The library is loaded on a fake clock, so its pauses take no real time, while the server is a
// separate process. TearDown resets the password and ServerName only; a test that changes another
// setting has to restore it itself.
class CatalogConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before each test because an earlier one may have shut the server down.
    ASSERT_TRUE(catclient_test::EnsureServer());
    ASSERT_TRUE(catclient::Load(platform_));
  }
  void TearDown() override {
    catclient::Unload();
    SetPassword("");
    SetLoginString("ServerName", "");
  }

  plat::FakeClock clock_;
  plat::FakeEventLog events_;
  // Declared last because it is built from the clock and event log above, and members are
  // constructed in order of declaration. Each test gets new ones, so its slept time starts at 0.
  plat::Platform platform_{plat::Root::At(kRoot), clock_, events_};
};

TEST_F(CatalogConnection, LoginTriesThreeTimesASecondApart) {
  struct Case {
    int refusals;            // logins the server refuses before it takes the password
    std::int16_t status;     // of VXDBLogin
    std::uint64_t waited_ms;
  } cases[] = {
      {0, 0, 0},
      {2, 0, 2000},
      {3, -1002, 2000},  // the third refusal is the result, with no pause after it
  };
  SetLoginString("UserName", "retrier");
  SetPassword("tape-secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    // When refusals are planned, the server is first given a different password from the one in
    // the client's file.
    quorbis_test::AddUser("retrier", c.refusals ? "another" : "tape-secret");
    std::uint64_t start = clock_.slept_ms();
    int sleeps = 0;
    // Each pause follows a refusal, so the hook corrects the password in the pause after the last
    // planned one. With 2 refusals the second pause does it and the third try succeeds after 2000
    // ms. With 3 there are only two pauses, so the password stays wrong and the third try returns
    // -1002.
    clock_.OnSleep([&](std::uint32_t) {
      if (++sleeps == c.refusals) quorbis_test::AddUser("retrier", "tape-secret");
    });
    std::int16_t session = 0;
    EXPECT_EQ(VXDBLogin(&session), c.status);
    EXPECT_EQ(clock_.slept_ms() - start, c.waited_ms);
    // The hook refers to locals of this loop pass, so it is removed before they go out of scope.
    clock_.OnSleep(nullptr);
    if (c.status == 0) {
      EXPECT_NE(session, 0);
      EXPECT_EQ(s_logout(session), 0);
    }
  }
  // TearDown does not reset this name, and later tests log in with the default user.
  SetLoginString("UserName", "");
}

TEST_F(CatalogConnection, LoginToComputerNamesServerAtComputer) {
  struct Name {
    const char* computer;
    std::string server;
  } names[] = {
      {nullptr, "VAULTRIX"},
      {"CATHOST", "VAULTRIX@CATHOST"},
      {"", "VAULTRIX@"},
  };
  for (const Name& n : names) EXPECT_EQ(catclient::ServerAtComputer("VAULTRIX", n.computer), n.server);
  // 120 characters, the "@" and the 8 of "COMPUTER" make 129, which is cut to 127.
  EXPECT_EQ(catclient::ServerAtComputer(std::string(120, 'S'), "COMPUTER").size(), 127u);

  quorbis_test::MapPipeHost("CATHOST", 0);
  for (const char* computer : {static_cast<const char*>(nullptr), "CATHOST"}) {
    SCOPED_TRACE(computer ? computer : "(null)");
    std::int16_t session = 0;
    EXPECT_EQ(VXDBLoginToComputer(computer, &session), 0);
    EXPECT_EQ(s_logout(session), 0);
  }
  // One attempt only.
  SetPassword("not-the-password");
  std::int16_t session = 0;
  EXPECT_EQ(VXDBLoginToComputer("CATHOST", &session), -1002);
  // The clock is new for this test, so 0 means no pause at all; the retries of VXDBLogin would
  // have added 2000 ms.
  EXPECT_EQ(clock_.slept_ms(), 0u);
}

TEST_F(CatalogConnection, IsRunningAsksTheServerSetting) {
  EXPECT_EQ(VXDBIsRunning(), 1);
  // Changed while the library stays loaded: the answer goes from 1 to 0 without another Load, so
  // the setting is read at the call.
  SetLoginString("ServerName", "NOPIPEHERE");
  EXPECT_EQ(VXDBIsRunning(), 0);
  std::int16_t session = 0;
  EXPECT_NE(VXDBLoginToComputer(nullptr, &session), 0);
  // Connecting and disconnecting give these results even though no server answers under the
  // configured name.
  EXPECT_EQ(VXDBConnectToDBServer(), 1);
  EXPECT_EQ(VXDBDisconnectFromDBServer(), 0);
}

TEST_F(CatalogConnection, ErrorTexts) {
  struct Case {
    plat::Status error;
    std::uint32_t size;
    const char* text;
  } cases[] = {
      {2, 256, "The system cannot find the file specified."},
      {2, 11, "The system"},
      {424242, 256, "424242"},  // no text for the number: the number itself
      {424242, 4, "424"},
  };
  for (const Case& c : cases) {
    char buffer[300];
    std::memset(buffer, 'x', sizeof buffer);
    // Set directly before the call, since anything in between could replace the last error.
    plat::SetLastError(c.error);
    EXPECT_EQ(VXDBGetLastErrorText(buffer, c.size), buffer);
    EXPECT_STREQ(buffer, c.text);
    // The size includes the NUL: size 11 leaves room for the 10 characters of "The system". The
    // byte at index size is the first one outside the buffer and must keep its 'x'.
    EXPECT_EQ(buffer[c.size], 'x');
  }
  std::int16_t session = catclient_test::Login();
  ASSERT_NE(session, 0);
  std::uint32_t db = 0;
  // The failed open gives the session an error to describe. The test does not fix the wording,
  // only that the old text is replaced by something not empty.
  EXPECT_NE(d_open("nosuchdb", "s", session, &db), 0);
  char text[80] = "old";
  EXPECT_EQ(VXDBGetLastDBErrorText(text, sizeof text, session), text);
  EXPECT_STRNE(text, "old");
  EXPECT_GT(std::strlen(text), 0u);
  s_logout(session);
}

TEST_F(CatalogConnection, NextCharacter) {
  const char* text = "ab";
  EXPECT_EQ(VXDBMBNextChar(text), text + 1);
  EXPECT_EQ(VXDBMBNextChar(text + 1), text + 2);
}

TEST_F(CatalogConnection, TheNamedObjectsAreSharedByName) {
  ASSERT_NE(VXDBGetDBSemaphoreHandle(), nullptr);
  std::unique_ptr<plat::NamedSemaphore> other;
  // A second object opened by name takes the place of another process here.
  ASSERT_EQ(plat::NamedSemaphore::Open(platform_, "BackupDB", &other), plat::kSuccess);
  for (const char* mutex : {"TapeEngineMutex", "TapeIDMutex", "QueueMutex"}) {
    std::unique_ptr<plat::NamedMutex> m;
    EXPECT_EQ(plat::NamedMutex::Open(platform_, mutex, &m), plat::kSuccess) << mutex;
  }
  // A count raised elsewhere is seen through the library's handle.
  ASSERT_EQ(other->Release(1), plat::kSuccess);
  auto* mine = static_cast<plat::NamedSemaphore*>(VXDBGetDBSemaphoreHandle());
  // The first wait takes the one count raised above and the second finds none, which also shows
  // that the count was 0 before.
  EXPECT_EQ(mine->Wait(0), plat::kWaitObject0);
  EXPECT_EQ(mine->Wait(0), plat::kWaitTimeout);
}

TEST_F(CatalogConnection, CCallersRaiseAndLowerTheSuspension) {
  void* backup_db = VXDBGetDBSemaphoreHandle();
  ASSERT_NE(backup_db, nullptr);
  std::unique_ptr<plat::NamedSemaphore> other;
  ASSERT_EQ(plat::NamedSemaphore::Open(platform_, "BackupDB", &other), plat::kSuccess);
  // Receives the count from before the raise; -1 would show that it was not written.
  int32_t previous = -1;
  EXPECT_EQ(VXDBRaiseDBSemaphore(backup_db, 1, &previous), 0u);
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(other->Wait(0), plat::kWaitObject0);  // seen by everyone
  // The count is 0 again, so raising by 100 just reaches the maximum. One more is refused, yet
  // still reports the current count of 100 in previous.
  EXPECT_EQ(VXDBRaiseDBSemaphore(backup_db, 100, &previous), 0u);
  EXPECT_EQ(VXDBRaiseDBSemaphore(backup_db, 1, &previous), 298u);  // past the maximum: nothing changes
  EXPECT_EQ(previous, 100);
  // Exactly 100 lowerings succeed, so the refused raise added nothing. This also returns the
  // shared count to 0, which the cases below and later tests expect.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(VXDBLowerDBSemaphore(backup_db, 0), 0u) << i;
  EXPECT_EQ(VXDBLowerDBSemaphore(backup_db, 1000), 258u);  // none came (on the fake clock)
  struct Case {
    void* handle;
    int32_t count;
    uint32_t raised, lowered;
  } cases[] = {
      {backup_db, 0, 87, 258},
      {nullptr, 1, 6, 6},
      {&previous, 1, 6, 6},  // not the library's handle
  };
  // Raising by 0 is refused with 87 and leaves the count at 0, so the lowering finds nothing and
  // returns 258. A null or foreign pointer has to be turned away with 6 by both calls.
  for (const Case& c : cases) {
    EXPECT_EQ(VXDBRaiseDBSemaphore(c.handle, c.count, nullptr), c.raised);
    EXPECT_EQ(VXDBLowerDBSemaphore(c.handle, 0), c.lowered);
  }
}

TEST_F(CatalogConnection, ShutDownEndsTheServer) {
  EXPECT_EQ(VXDBShutDownServer(), 0);
  // Uses the real clock because the server is another process and ends in real time; the fake
  // clock would not wait for it.
  EXPECT_TRUE(plat::Clock::Default().WaitUntil([] { return VXDBIsRunning() == 0; }, 10000));
  // Drops the ended process, so that the next EnsureServer() starts a new one.
  catclient_test::StopServer();
}

TEST(CatalogLoad, AnUnusableObjectDirectoryFailsTheLoadWithAnEvent) {
  // The logging library is the test's recorder.
  catclient_test::MapLibrary("VXLOG.DLL", "libvxlog_recorder.so");
  // A plain file stands where a directory is needed, so "run" cannot be created beneath it. Only
  // the runtime path is redirected; the rest of the root stays as it was.
  ASSERT_EQ(plat::WriteFileAtomic(kRoot + "/not-a-directory", "x"), plat::kSuccess);
  plat::Root root = plat::Root::At(kRoot);
  root.runtime = kRoot + "/not-a-directory/run";
  plat::FakeClock clock;
  plat::FakeEventLog events;
  plat::Platform platform(root, clock, events);
  EXPECT_FALSE(catclient::Load(platform));
  EXPECT_EQ(VXDBGetDBSemaphoreHandle(), nullptr);
  // The library refuses its work, and says so.
  VXDBTapeRegistration tape{};
  tape.name[0] = 'T';
  // With the load failed, the call must return kNotDone instead of working without its named
  // objects.
  EXPECT_EQ(VXDBRegisterTape(&tape), catclient::kNotDone);
  catclient::Unload();
  std::string logged = plat::TestRoot::Read(kRoot + "/vxlog-events.txt");
  // rfind with position 0 matches only at the start, so this is a test for the prefix.
  EXPECT_EQ(logged.rfind("4002|CATCLIENT.DLL|", 0), 0u) << logged;
  // Longer than the prefix with its line end, so the event carries some text after the last bar.
  EXPECT_GT(logged.size(), std::string("4002|CATCLIENT.DLL|\n").size());
}

TEST(CatalogSettings, AnotherComputersSettingsReadAsTheDefault) {
  ASSERT_EQ(TbToolWriteDword(nullptr, "Database", nullptr, "SomeValue", 77), 0u);
  EXPECT_EQ(TbToolReadDword(nullptr, "Database", nullptr, "SomeValue", 5), 77u);
  // This computer's own name must lead to the same stored 77 as a null name does.
  EXPECT_EQ(TbToolReadDword(plat::ComputerName().c_str(), "Database", nullptr, "SomeValue", 5), 77u);
  // Another computer's name gives the caller's default of 5 and not the 77 stored here, and the
  // write below must fail.
  EXPECT_EQ(TbToolReadDword("ANOTHERPC", "Database", nullptr, "SomeValue", 5), 5u);
  EXPECT_NE(TbToolWriteDword("ANOTHERPC", "Database", nullptr, "SomeValue", 1), 0u);
  EXPECT_EQ(TbToolReadDword(nullptr, "Database", nullptr, "Missing", 5), 5u);
  char text[64];
  TbToolErrorText(5, text, sizeof text);
  EXPECT_STREQ(text, "Access is denied.");
}

}  // namespace
