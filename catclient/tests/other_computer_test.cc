// A computer name that cannot be reached, as a caller of the catalog API
// meets it: the call fails, and the local server, which serves the same
// pipe name, sees nothing of it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "callhub.h"
#include "catalog_fixture.h"
#include "catclient.h"
#include "context.h"
#include "plat/fake_clock.h"
#include "plat/fake_eventlog.h"
#include "plat/root.h"
#include "recstub.h"
#include "sysops.h"

namespace {

constexpr std::int16_t kDriveRecord = 10000;

class CatalogOtherComputer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The catalog's own module, so a status that wrongly reached this
    // server would come back as this server's.
    ASSERT_TRUE(catclient_test::ServeAsCatalogModule("libqdsdll.so"));
  }
  void SetUp() override {
    ASSERT_TRUE(catclient_test::FreshCatalog());
    ASSERT_TRUE(catclient::Load(platform_));
  }
  void TearDown() override { catclient::Unload(); }

  // The drive records of the local vxtpdrv.
  static int DriveCount() {
    std::int16_t session = catclient_test::Login();
    std::uint32_t db = catclient_test::OpenDb(session, "vxtpdrv", "r");
    int count = 0;
    for (std::int16_t st = d_recfrst(kDriveRecord, db); st == 0; st = d_recnext(db)) ++count;
    s_logout(session);
    return count;
  }

  plat::FakeClock clock_;
  plat::FakeEventLog events_;
  plat::Platform platform_{plat::Root::At(quorbis_test::Root()), clock_, events_};
};

TEST_F(CatalogOtherComputer, AnUnknownComputerLeavesTheLocalDatabasesAsTheyWere) {
  for (std::uint8_t n = 1; n <= 6; ++n) {
    VXDBDriveDescription drive{};
    drive.address[3] = n;
    drive.type = 4;
    std::memcpy(drive.text1, "DLT", 3);
    drive.drive_number = n;
    ASSERT_EQ(VXDBRegisterTapeDrv(nullptr, &drive), 0);
  }
  ASSERT_EQ(DriveCount(), 6);
  ASSERT_EQ(VXDBSetDatabaseAccessMode(nullptr, 2), 0);

  EXPECT_NE(VXDBInitializeDatabase("NOSUCHPC", "vxtpdrv"), 0);
  EXPECT_EQ(DriveCount(), 6) << "the local vxtpdrv was emptied";
  std::int32_t mode = -7;
  EXPECT_NE(VXDBGetDatabaseAccessMode("OTHERPC", &mode), 0);
  EXPECT_EQ(mode, -7) << "the local access mode answered for another computer";
  EXPECT_NE(VXDBSetDatabaseAccessMode("OTHERPC", 3), 0);
  VXDBServerStatus status{1, 2, 3, 4};
  VXDBGetDBServerStatus("NOSUCHPC", &status);
  EXPECT_EQ(status.state, 0u) << "the local server's status answered for another computer";
  EXPECT_EQ(status.sessions, 0u);
  EXPECT_EQ(status.calls, 0u);

  // This computer's own name is this computer.
  const std::string self = catclient::Ctx().computer;
  ASSERT_EQ(VXDBGetDatabaseAccessMode(self.c_str(), &mode), 0);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(VXDBInitializeDatabase(self.c_str(), "vxtpdrv"), 0);
  EXPECT_EQ(DriveCount(), 0);
}

}  // namespace
