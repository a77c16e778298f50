/*
 * Tests Settings on the registry of a test root, which starts without the settings key. Values are
 * planted directly through PathKey or written through Settings, then read back to check defaults,
 * reported lengths, buffer limits and the key that a write creates. What one step stores stays for
 * the later steps of the same test.
 */
#include "common/settings.h"

#include <gtest/gtest.h>

#include "plat/test_root.h"

namespace alertcommon {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // Declared before settings_, which is built from this root's registry.
  plat::TestRoot root_;
  Settings settings_{root_.platform().registry()};

  // Goes past Settings to the registry, so a test can store values that the class did not write.
  // It creates the key on first use and opens it again later, leaving earlier values in place. The
  // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  plat::RegKey PathKey() {
    plat::RegKey key;
    EXPECT_EQ(root_.platform().registry().CreateKey(
                  plat::Hive::kLocalMachine, std::string(kSettingsRoot) + "\\Path", kKeyClass, 0,
                  plat::KEY_ALL_ACCESS, &key),
              plat::kSuccess);
    return key;
  }
};

// With no key to open, each read must return the default it was given. The defaults come from
// DefaultsFor, so the expected column also pins the paths of both programs, including the
// manager's empty home.
TEST_F(SettingsTest, DefaultsOfBothProgramsWithoutTheKey) {
  struct {
    Program program;
    const char* value;
    const char* def;
    std::size_t buffer;
    const char* expected;
  } cases[] = {
      {Program::kService, kHomeValue, DefaultsFor(Program::kService).home, kDirBufferSize, "C:\\ALERT"},
      {Program::kService, kLogValue, DefaultsFor(Program::kService).log, kLogDirBufferSize, "C:\\ALERT\\LOG"},
      {Program::kService, kEventLogValue, DefaultsFor(Program::kService).event_log, kDirBufferSize, "C:\\ALERT"},
      {Program::kManager, kHomeValue, DefaultsFor(Program::kManager).home, kDirBufferSize, ""},
      {Program::kManager, kLogValue, DefaultsFor(Program::kManager).log, kLogDirBufferSize, "C:\\ALERT"},
      {Program::kManager, kEventLogValue, DefaultsFor(Program::kManager).event_log, kLogDirBufferSize, "C:\\ALERT"},
      {Program::kManager, kControlValue, DefaultsFor(Program::kManager).control, kDirBufferSize, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings_.ReadString(kPathSubkey, c.value, c.def, c.buffer), c.expected) << c.value;
  }
  EXPECT_EQ(settings_.ReadSettingDword(kPathSubkey, nullptr, kTotalTimeOutValue, kDefaultTotalTimeOut),
            6000u);
}

TEST_F(SettingsTest, StoredValuesWinAndReportTheirLength) {
  PathKey().SetString(kHomeValue, "D:\\QUEUE");
  char buf[kDirBufferSize];
  // Nine is the eight characters of the path plus the stored NUL.
  EXPECT_EQ(settings_.ReadSettingString(kPathSubkey, "", kHomeValue, "C:\\ALERT", buf, sizeof buf), 9u);
  EXPECT_STREQ(buf, "D:\\QUEUE");
  // The default path reports characters, without the NUL.
  EXPECT_EQ(settings_.ReadSettingString(kPathSubkey, "", "absent", "C:\\ALERT", buf, sizeof buf), 8u);
}

// A value that does not fit is not cut to size: the query fails and the default is returned whole,
// so no shortened path can come out.
TEST_F(SettingsTest, ValueLongerThanTheBufferFallsBack) {
  PathKey().SetString(kHomeValue, std::string(300, 'x'));
  EXPECT_EQ(settings_.ReadString(kPathSubkey, kHomeValue, "C:\\ALERT", kDirBufferSize), "C:\\ALERT");
  // Exactly 255 characters and the NUL still fit.
  PathKey().SetString(kHomeValue, std::string(255, 'y'));
  EXPECT_EQ(settings_.ReadString(kPathSubkey, kHomeValue, "C:\\ALERT", kDirBufferSize), std::string(255, 'y'));
}

TEST_F(SettingsTest, WriteCreatesTheKeyWithItsClass) {
  // The key does not exist yet, so this write has to create it, and the class checked below can
  // come from nowhere else.
  EXPECT_EQ(settings_.WriteSettingDword(kPathSubkey, nullptr, kTotalTimeOutValue, 6000), 0u);
  plat::RegKey key;
  ASSERT_EQ(root_.platform().registry().OpenKey(plat::Hive::kLocalMachine,
                                                std::string(kSettingsRoot) + "\\Path", plat::KEY_READ, &key),
            plat::kSuccess);
  std::string cls;
  key.KeyClass(&cls);
  EXPECT_EQ(cls, "TBIData");
  // On input size is the room in data, on output the length of the value, so it must be set before
  // the query.
  std::uint32_t type = 0, size = 4;
  unsigned char data[4];
  ASSERT_EQ(key.QueryValue(kTotalTimeOutValue, &type, data, &size), plat::kSuccess);
  EXPECT_EQ(type, plat::REG_DWORD);
  EXPECT_EQ(size, 4u);

  EXPECT_EQ(settings_.WriteSettingString(kUserSubkey, "", kCompanyValue, "Tamberly"), 0u);
  EXPECT_EQ(settings_.ReadString(kUserSubkey, kCompanyValue, "", kUserBufferSize), "Tamberly");
  // The key opened earlier still gives its value after the write to the other subkey.
  ASSERT_EQ(key.QueryValue(kTotalTimeOutValue, &type, data, &size), plat::kSuccess);
  // A value changed by hand is read back as it is.
  PathKey().SetDword(kTotalTimeOutValue, 1234);
  // The default of 6000 differs from the stored 1234, so a read that fell back would be noticed.
  EXPECT_EQ(settings_.ReadSettingDword(kPathSubkey, nullptr, kTotalTimeOutValue, 6000), 1234u);
}

// Opening the full path by hand shows that the two subkeys became nested keys, not one combined
// name.
TEST_F(SettingsTest, SecondSubkeyJoinsThePath) {
  EXPECT_EQ(settings_.WriteSettingString(kPathSubkey, "Extra", "V", "x"), 0u);
  plat::RegKey key;
  EXPECT_EQ(root_.platform().registry().OpenKey(plat::Hive::kLocalMachine,
                                                std::string(kSettingsRoot) + "\\Path\\Extra",
                                                plat::KEY_READ, &key),
            plat::kSuccess);
}

}  // namespace
}  // namespace alertcommon
