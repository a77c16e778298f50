/*
 * Checks how Windows paths turn into native ones below a throwaway root. By default a drive letter
 * picks a drive_x directory, names already on disk are matched ignoring case, and a registry value
 * can send a drive elsewhere.
 */
#include "plat/paths.h"

#include <gtest/gtest.h>

#include "plat/test_root.h"

namespace plat {
namespace {

TEST(PathMapTest, DrivePathsLandUnderTheRoot) {
  TestRoot root;
  const PathMap& map = root.platform().paths();
  // The root is still empty, so names keep the caller's case. A doubled separator collapses, a
  // path without a drive goes to drive_c, and a native absolute path passes unchanged.
  struct {
    const char* windows;
    std::string native;
  } cases[] = {
      {"C:\\ALERT", root.dir() + "/drive_c/ALERT"},
      {"c:\\ALERT\\LOG\\ALERT.LOG", root.dir() + "/drive_c/ALERT/LOG/ALERT.LOG"},
      {"D:\\x\\\\y", root.dir() + "/drive_d/x/y"},
      {"C:", root.dir() + "/drive_c"},
      {"\\ALERT.CFG", root.dir() + "/drive_c/ALERT.CFG"},
      {"/etc/hosts", "/etc/hosts"},
  };
  for (const auto& c : cases) EXPECT_EQ(map.ToNative(c.windows), c.native) << c.windows;
}

TEST(PathMapTest, ExistingNamesAreFoundIgnoringCase) {
  TestRoot root;
  root.Write("drive_c/Alert/Log/alert.log", "");
  EXPECT_EQ(root.platform().Native("C:\\ALERT\\LOG\\ALERT.LOG"),
            root.dir() + "/drive_c/Alert/Log/alert.log");
  // Below a missing component the rest keeps the caller's case.
  EXPECT_EQ(root.platform().Native("C:\\ALERT\\NEW\\File.TXT"),
            root.dir() + "/drive_c/Alert/NEW/File.TXT");
}

TEST(PathMapTest, RegistryMapsADriveElsewhere) {
  TestRoot root;
  RegKey key;
  ASSERT_EQ(root.platform().registry().CreateKey(Hive::kLocalMachine, kDriveMapKey, "", 0,
                                                 KEY_ALL_ACCESS, &key),
            kSuccess);
  // The value ends in a slash, yet the result has just one before "data".
  ASSERT_EQ(key.SetString("E", root.dir() + "/elsewhere/"), kSuccess);
  EXPECT_EQ(root.platform().Native("e:\\data"), root.dir() + "/elsewhere/data");
}

}  // namespace
}  // namespace plat
