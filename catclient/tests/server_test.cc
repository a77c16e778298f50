// Server status and settings: the settings of the catalog's background work
// and the pruning job in the real job queue, and the server functions
// against the real server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "callhub.h"
#include "catalog_fixture.h"
#include "catclient.h"
#include "context.h"
#include "plat/byte_order.h"
#include "plat/fake_clock.h"
#include "plat/fake_eventlog.h"
#include "plat/root.h"
#include "plat/test_root.h"
#include "sysops.h"
#include "tbtool.h"
#include "vxcore.h"

namespace {

// A local time of day in the fixed zone of these tests (UTC+3, no summer time).
std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

class CatalogServerConfig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? new std::string(tz) : nullptr;
    setenv("TZ", "XST-3", 1);
    tzset();
    // The queue's calls are recorded on their way to the real queue.
    catclient_test::MapLibrary("VXCORE.DLL", "libvxcore_recorder.so");
  }
  static void TearDownTestSuite() {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    delete saved_tz_;
    saved_tz_ = nullptr;
    tzset();
  }
  static inline std::string* saved_tz_ = nullptr;
  void SetUp() override {
    ASSERT_TRUE(catclient::Load(platform_));
    for (const char* name : {"BackupDaemonBufferSize", "EnableDatabasePruning", "PruningDays", "PruningTime",
                             "EnableDelayPruning"}) {
      catclient_test::ClearDatabaseDword(name);
    }
  }
  void TearDown() override { catclient::Unload(); }

  void ClockAt(std::time_t when) {
    clock_.Advance(static_cast<std::uint64_t>(when - clock_.UnixSeconds()) * 1000);
  }

  // The entries of the queue's pruning jobs.
  std::vector<std::vector<std::uint8_t>> PruningJobs() {
    std::uint32_t queue = 0;
    EXPECT_EQ(VxCoreOpenJobQueue(nullptr, 0, &queue), 0u);
    std::vector<std::uint8_t> buffer(VXCORE_LIST_BUFFER_SIZE);
    std::uint32_t count = 0;
    EXPECT_EQ(VxCoreListJobs(nullptr, queue, buffer.data(), VXCORE_LIST_BUFFER_SIZE, &count, nullptr), 0u);
    std::vector<std::vector<std::uint8_t>> jobs;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = buffer.data() + i * VXCORE_ENTRY_SIZE;
      if (plat::GetU32(e + VXCORE_ENTRY_TYPE) == VXCORE_JOB_TYPE_PRUNING) jobs.emplace_back(e, e + VXCORE_ENTRY_SIZE);
    }
    return jobs;
  }

  std::uint32_t Setting(const char* name) { return TbToolReadDword(nullptr, "Database", nullptr, name, 424242); }

  // The ordinals of the queue calls made since the last look, one a line.
  static std::string QueueCalls() {
    const std::string path = quorbis_test::Root() + "/vxcore-calls.txt";
    std::string calls = plat::TestRoot::Read(path);
    std::filesystem::remove(path);
    return calls;
  }

  plat::FakeClock clock_;
  plat::FakeEventLog events_;
  plat::Platform platform_{plat::Root::At(quorbis_test::Root()), clock_, events_};
};

TEST_F(CatalogServerConfig, WithNoSettingsTheDefaultsAreRead) {
  VXDBServerConfig c{};
  VXDBGetDBServerConfig(nullptr, &c);
  EXPECT_EQ(c.buffer_size, 2048u);
  EXPECT_EQ(c.enable_pruning, 1u);
  EXPECT_EQ(c.pruning_days, 30u);
  EXPECT_EQ(c.pruning_time, 0u);
  EXPECT_EQ(c.enable_delay_pruning, 0u);
  EXPECT_EQ(c.reserved, 5242880u);
  // The last read gives the defaults of the next one.
  catclient_test::SetDatabaseDword("PruningDays", 12);
  VXDBGetDBServerConfig(nullptr, &c);
  catclient_test::ClearDatabaseDword("PruningDays");
  VXDBGetDBServerConfig(nullptr, &c);
  EXPECT_EQ(c.pruning_days, 12u);
  VXDBGetDBServerConfig(nullptr, nullptr);  // nothing to fill
}

TEST_F(CatalogServerConfig, ThePruningJobIsScheduledAtThePruningTime) {
  struct Case {
    int day, hour, minute;  // now, local
    std::uint32_t enable_pruning;
    std::uint32_t pruning_time;
    int next_day, next_hour, next_minute;
  } cases[] = {
      {10, 3, 0, 1, 7200, 11, 2, 0},   // past today's time: tomorrow
      {15, 1, 0, 1, 7200, 15, 2, 0},   // before it: today
      {16, 2, 0, 1, 7200, 16, 2, 0},   // at it: today
      {20, 3, 0, 0, 9000, 21, 2, 30},  // pruning disabled: the job is held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    ClockAt(LocalTime(2026, 3, c.day, c.hour, c.minute));
    VXDBServerConfig config{4096, c.enable_pruning, 7, c.pruning_time, 0, 5242880};
    VXDBSetDBServerConfig(nullptr, &config);
    std::vector<std::vector<std::uint8_t>> jobs = PruningJobs();
    ASSERT_EQ(jobs.size(), 1u);  // the earlier job was replaced
    const std::uint8_t* e = jobs[0].data();
    EXPECT_EQ(plat::GetU32(e + VXCORE_ENTRY_NEXT_RUN),
              static_cast<std::uint32_t>(LocalTime(2026, 3, c.next_day, c.next_hour, c.next_minute)));
    EXPECT_EQ(plat::GetU32(e + VXCORE_ENTRY_SUBMITTED), static_cast<std::uint32_t>(clock_.UnixSeconds()));
    EXPECT_EQ(plat::GetU32(e + VXCORE_ENTRY_FLAGS), c.enable_pruning == 0 ? 1u : 0u);
    EXPECT_EQ(Setting("BackupDaemonBufferSize"), 4096u);
    EXPECT_EQ(Setting("PruningTime"), c.pruning_time);
  }
}

TEST_F(CatalogServerConfig, ThePruningTimeIsTakenFromTheJobWhilePruningIsOn) {
  ClockAt(LocalTime(2026, 4, 1, 12, 0));
  VXDBServerConfig job_at_0230{2048, 1, 30, 9000, 0, 5242880};
  VXDBSetDBServerConfig(nullptr, &job_at_0230);
  // Pruning off: the queue is not looked at, the setting stays.
  catclient_test::SetDatabaseDword("EnableDatabasePruning", 0);
  catclient_test::SetDatabaseDword("PruningTime", 0);
  VXDBServerConfig c{};
  VXDBGetDBServerConfig(nullptr, &c);
  EXPECT_EQ(c.pruning_time, 0u);
  EXPECT_EQ(Setting("PruningTime"), 0u);
  // Pruning on: the job's 02:30 is 9000, kept and written back.
  catclient_test::SetDatabaseDword("EnableDatabasePruning", 1);
  VXDBGetDBServerConfig(nullptr, &c);
  EXPECT_EQ(c.pruning_time, 9000u);
  EXPECT_EQ(Setting("PruningTime"), 9000u);
  // A write without a configuration writes the process's copy.
  catclient_test::SetDatabaseDword("PruningTime", 60);
  VXDBSetDBServerConfig(nullptr, nullptr);
  EXPECT_EQ(Setting("PruningTime"), 9000u);
}

TEST_F(CatalogServerConfig, WithPruningOffTheReadMakesNoQueueCall) {
  ClockAt(LocalTime(2026, 4, 2, 12, 0));
  VXDBServerConfig job_at_0230{2048, 1, 30, 9000, 0, 5242880};
  VXDBSetDBServerConfig(nullptr, &job_at_0230);
  catclient_test::SetDatabaseDword("EnableDatabasePruning", 0);
  QueueCalls();
  VXDBServerConfig c{};
  VXDBGetDBServerConfig(nullptr, &c);
  EXPECT_EQ(QueueCalls(), "");
  // Pruning on: the queue is opened and walked to the pruning job.
  catclient_test::SetDatabaseDword("EnableDatabasePruning", 1);
  VXDBGetDBServerConfig(nullptr, &c);
  EXPECT_EQ(QueueCalls().rfind("305\n159\n", 0), 0u);
}

TEST_F(CatalogServerConfig, ARunningPruningJobIsLeftInPlace) {
  ClockAt(LocalTime(2026, 4, 3, 12, 0));
  VXDBServerConfig job_at_0230{2048, 1, 30, 9000, 0, 5242880};
  VXDBSetDBServerConfig(nullptr, &job_at_0230);
  std::vector<std::vector<std::uint8_t>> before = PruningJobs();
  ASSERT_EQ(before.size(), 1u);
  QueueCalls();

  // Running: neither removed nor followed by a new job; the settings are
  // written all the same.
  setenv("VXCORE_RECORDER_JOB_STATE", "2", 1);
  VXDBServerConfig job_at_0200{2048, 1, 30, 7200, 0, 5242880};
  VXDBSetDBServerConfig(nullptr, &job_at_0200);
  unsetenv("VXCORE_RECORDER_JOB_STATE");
  EXPECT_EQ(QueueCalls(), "305\n157\n158\n");
  EXPECT_EQ(PruningJobs(), before);
  EXPECT_EQ(Setting("PruningTime"), 7200u);

  // Waiting (the real queue's answer): replaced.
  VXDBSetDBServerConfig(nullptr, &job_at_0200);
  EXPECT_EQ(QueueCalls(), "305\n157\n158\n143\n500\n");
  std::vector<std::vector<std::uint8_t>> after = PruningJobs();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(plat::GetU32(after[0].data() + VXCORE_ENTRY_ID), plat::GetU32(before[0].data() + VXCORE_ENTRY_ID));
  EXPECT_EQ(plat::GetU32(after[0].data() + VXCORE_ENTRY_NEXT_RUN),
            static_cast<std::uint32_t>(LocalTime(2026, 4, 4, 2, 0)));
}

class CatalogServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The catalog's extension module "qdsdll" is the test's echo module.
    ASSERT_TRUE(catclient_test::ServeAsCatalogModule("libechomod.so"));
  }
  void SetUp() override {
    ASSERT_TRUE(catclient_test::EnsureServer());
    ASSERT_TRUE(catclient::Load(platform_));
  }
  void TearDown() override { catclient::Unload(); }

  plat::FakeClock clock_;
  plat::FakeEventLog events_;
  plat::Platform platform_{plat::Root::At(quorbis_test::Root()), clock_, events_};
};

TEST_F(CatalogServer, StatusComesFromTheServersBlock) {
  std::int16_t session = catclient_test::Login();
  ASSERT_NE(session, 0);
  VXDBServerStatus s{};
  VXDBGetDBServerStatus(nullptr, &s);
  EXPECT_EQ(s.state, 4u);  // running
  EXPECT_GE(s.sessions, 1u);
  EXPECT_GT(s.calls, 0u);
  EXPECT_EQ(s.zero, 0u);
  VXDBGetDBServerStatus(catclient::Ctx().computer.c_str(), &s);
  EXPECT_EQ(s.state, 4u);
  s_logout(session);
  VXDBGetDBServerStatus(nullptr, nullptr);  // nothing to fill

  // Without the block (no server keeps one on this root): zeros.
  catclient::Unload();
  plat::TestRoot elsewhere;
  plat::Platform other(plat::Root::At(elsewhere.dir()), clock_, events_);
  ASSERT_TRUE(catclient::Load(other));
  VXDBServerStatus none{1, 2, 3, 4};
  VXDBGetDBServerStatus(nullptr, &none);
  EXPECT_EQ(none.sessions, 0u);
  EXPECT_EQ(none.state, 0u);
  EXPECT_EQ(none.calls, 0u);
  EXPECT_EQ(none.zero, 0u);
}

TEST_F(CatalogServer, AccessModeAndMinimumFreeSpace) {
  EXPECT_EQ(VXDBGetMinDiskFreeSpace(nullptr), 10485760u);  // none set
  EXPECT_EQ(VXDBSetMinDiskFreeSpace(nullptr, 4000000000u), 0);
  EXPECT_EQ(VXDBGetMinDiskFreeSpace(nullptr), 4000000000u);

  EXPECT_EQ(VXDBSetDatabaseAccessMode(nullptr, -3), 0);
  std::int32_t mode = 0;
  EXPECT_EQ(VXDBGetDatabaseAccessMode(nullptr, &mode), 0);
  EXPECT_EQ(mode, -3);  // sign-extended
  EXPECT_EQ(VXDBInitializeDatabase(nullptr, "vxobject"), 0);
  EXPECT_NE(VXDBInitializeDatabase(nullptr, "nosuchdb"), 0);

  // No login (a server that is not there): the default, the failed login's
  // status, and the mode untouched.
  catclient_test::SetLoginString("ServerName", "NOSUCHSERVER");
  EXPECT_EQ(VXDBGetMinDiskFreeSpace(nullptr), 10485760u);
  mode = 77;
  std::int16_t st = VXDBGetDatabaseAccessMode(nullptr, &mode);
  EXPECT_NE(st, 0);
  EXPECT_EQ(mode, 77);
  EXPECT_EQ(VXDBSetMinDiskFreeSpace(nullptr, 1), st);
  catclient_test::SetLoginString("ServerName", "");
}

TEST_F(CatalogServer, AnUnknownModuleIsRegisteredAndLoaded) {
  std::int16_t session = catclient_test::Login();
  ASSERT_NE(session, 0);
  SysExtModule module{};
  ASSERT_NE(s_emGet("vxem", &module, session), 0);  // the server does not know it
  std::int16_t handle = 0;
  ASSERT_EQ(VXDBLoadEM(&handle, session), 0);
  EXPECT_NE(handle, 0);
  ASSERT_EQ(s_emGet("vxem", &module, session), 0);
  EXPECT_STREQ(module.library, "qdsdll");
  EXPECT_EQ(VXDBUnloadEM(handle, session), 0);
  EXPECT_EQ(VXDBUnloadEM(0, session), 0);
  // Known now: loaded again without a second registration.
  ASSERT_EQ(VXDBLoadEM(&handle, session), 0);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(VXDBUnloadEM(handle, session), 0);
  s_logout(session);
}

TEST_F(CatalogServer, AModuleThatCannotBeLoadedIsLoggedAs4001) {
  // The logging library is the test's recorder; the module's library is gone.
  catclient_test::MapLibrary("VXLOG.DLL", "libvxlog_recorder.so");
  std::string library = quorbis_test::Root() + "/modules-libechomod.so/libqdsdll.so";
  std::filesystem::rename(library, library + ".away");
  ASSERT_TRUE(catclient_test::FreshCatalog());  // a server that has not loaded it yet
  std::string events = quorbis_test::Root() + "/vxlog-events.txt";
  std::filesystem::remove(events);
  std::int16_t session = catclient_test::Login();
  ASSERT_NE(session, 0);
  std::int16_t handle = 7;
  std::int16_t status = VXDBLoadEM(&handle, session);
  EXPECT_NE(status, 0);
  EXPECT_EQ(handle, 0);
  s_logout(session);
  std::filesystem::rename(library + ".away", library);
  EXPECT_EQ(plat::TestRoot::Read(events),
            "4001|vxem|" + std::to_string(status) + "\n");
}

// The server of another computer (a pipe host mapped to this machine) with
// the catalog's own module.
class CatalogRemoteServer : public CatalogServer {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(catclient_test::ServeAsCatalogModule("libqdsdll.so"));
    quorbis_test::MapPipeHost("CATREMOTE", 0);
  }
};

TEST_F(CatalogRemoteServer, StatusComesThroughTheCatalogModule) {
  VXDBServerStatus s{};
  VXDBGetDBServerStatus("CATREMOTE", &s);
  EXPECT_EQ(s.state, 4u);      // running
  EXPECT_GE(s.sessions, 1u);   // at least the status's own
  EXPECT_GT(s.calls, 0u);
  EXPECT_EQ(s.zero, 0u);

  // No server to log in to: zeros.
  catclient_test::SetLoginString("ServerName", "NOSUCHSERVER");
  VXDBServerStatus none{1, 2, 3, 4};
  VXDBGetDBServerStatus("CATREMOTE", &none);
  catclient_test::SetLoginString("ServerName", "");
  EXPECT_EQ(none.sessions, 0u);
  EXPECT_EQ(none.state, 0u);
  EXPECT_EQ(none.calls, 0u);
  EXPECT_EQ(none.zero, 0u);
}

}  // namespace
