#include "plat/paths.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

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

// A directory of thousands of names is indexed once a lookup of a missing
// name had to read it whole; what others do to it afterwards (create,
// delete, rename, replace the directory, a forked child's changes) is in
// every later answer.
TEST(PathMapTest, LargeDirectoriesAnswerWhatIsThereNow) {
  TestRoot root;
  const std::string dir = root.dir() + "/queue";
  for (int i = 0; i < 1500; ++i) root.Write("queue/Q" + std::to_string(i) + ".DAT", "");
  auto resolve = [&](const std::string& name) { return ResolveCaseInsensitive(dir + "/" + name); };
  auto in_dir = [&](const std::string& name) { return dir + "/" + name; };
  auto run_elsewhere = [](const std::function<void()>& change) {
    const pid_t child = fork();
    if (child == 0) {
      change();
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  };

  EXPECT_EQ(resolve("NEW.TXT"), in_dir("NEW.TXT"));  // missing: read whole, now indexed
  root.Write("queue/new.txt", "");
  EXPECT_EQ(resolve("NEW.TXT"), in_dir("new.txt"));
  std::filesystem::rename(in_dir("new.txt"), in_dir("Renamed.Txt"));
  EXPECT_EQ(resolve("NEW.TXT"), in_dir("NEW.TXT"));
  EXPECT_EQ(resolve("renamed.txt"), in_dir("Renamed.Txt"));
  run_elsewhere([&] { std::filesystem::remove(in_dir("Renamed.Txt")); });
  EXPECT_EQ(resolve("renamed.txt"), in_dir("renamed.txt"));
  run_elsewhere([&] { std::ofstream(in_dir("FromChild.txt")); });
  EXPECT_EQ(resolve("fromchild.TXT"), in_dir("FromChild.txt"));

  // A child's own lookups see its own changes, and the parent's index stays right.
  run_elsewhere([&] {
    std::ofstream(in_dir("Child2.txt"));
    _exit(ResolveCaseInsensitive(dir + "/CHILD2.TXT") == dir + "/Child2.txt" ? 0 : 1);
  });
  EXPECT_EQ(resolve("child2.txt"), in_dir("Child2.txt"));

  // The directory replaced by another of the same name.
  std::filesystem::remove_all(dir);
  root.Write("queue/Other.DAT", "");
  EXPECT_EQ(resolve("OTHER.dat"), in_dir("Other.DAT"));
  EXPECT_EQ(resolve("q1.dat"), in_dir("q1.dat"));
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
