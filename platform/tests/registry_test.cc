/*
 * Tests the registry, which is kept as files below a TestRoot. Registry creates or opens a key by
 * hive and path and fills in a RegKey, through which values and subkeys are then read, written,
 * listed and deleted. Lookups ignore case, and failures come back as a Status. ParseKeyPath is
 * checked apart, as it needs no registry.
 */
#include "plat/registry.h"

#include <gtest/gtest.h>

#include "plat/file.h"
#include "plat/test_root.h"

namespace plat {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  TestRoot root_;
  const Registry& reg() { return root_.platform().registry(); }
};

TEST_F(RegistryTest, CreateGivesClassAndDisposition) {
  RegKey key;
  std::uint32_t disposition = 0;
  ASSERT_EQ(reg().CreateKey(Hive::kLocalMachine, "SOFTWARE\\Tamberly\\ALERT", "TBIData",
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key, &disposition),
            kSuccess);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  std::string cls;
  ASSERT_EQ(key.KeyClass(&cls), kSuccess);
  EXPECT_EQ(cls, "TBIData");
  // The path differs only in case, so the existing key is opened and not a second one created.
  ASSERT_EQ(reg().CreateKey(Hive::kLocalMachine, "software\\tamberly\\alert", "Other", 0,
                            KEY_ALL_ACCESS, &key, &disposition),
            kSuccess);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(key.name(), "SOFTWARE\\Tamberly\\ALERT");  // case as created
  // Every key created on the way has the class too.
  RegKey parent;
  ASSERT_EQ(reg().OpenKey(Hive::kLocalMachine, "SOFTWARE", KEY_READ, &parent), kSuccess);
  ASSERT_EQ(parent.KeyClass(&cls), kSuccess);
  EXPECT_EQ(cls, "TBIData");
}

TEST_F(RegistryTest, QueryResults) {
  RegKey key;
  ASSERT_EQ(reg().CreateKey(Hive::kLocalMachine, "K", "", 0, KEY_ALL_ACCESS, &key), kSuccess);
  ASSERT_EQ(key.SetString("Home", "C:\\ALERT"), kSuccess);
  ASSERT_EQ(key.SetDword("TotalTimeOut", 6000), kSuccess);

  char buf[9];  // "C:\ALERT" and its NUL exactly
  std::uint32_t size = sizeof buf, type = 0;
  // size goes in as the room in the buffer and comes out as the bytes the value takes, here 8
  // characters and the NUL.
  EXPECT_EQ(key.QueryValue("home", &type, buf, &size), kSuccess);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 9u);
  EXPECT_STREQ(buf, "C:\\ALERT");

  char small[8] = "unset";
  size = sizeof small;
  // Eight bytes are one too few. size still comes back as 9, so a caller can make a larger buffer
  // and ask again.
  EXPECT_EQ(key.QueryValue("Home", &type, small, &size), kErrMoreData);
  EXPECT_EQ(size, 9u);
  EXPECT_STREQ(small, "unset");  // nothing copied

  std::uint32_t dword = 0;
  EXPECT_EQ(key.QueryDword("TOTALTIMEOUT", &dword), kSuccess);
  EXPECT_EQ(dword, 6000u);
  EXPECT_EQ(key.QueryDword("missing", &dword), kErrFileNotFound);

  RegKey none;
  EXPECT_EQ(reg().OpenKey(Hive::kLocalMachine, "K\\absent", KEY_READ, &none), kErrFileNotFound);
}

TEST_F(RegistryTest, OddNamesStayInsideTheirKey) {
  RegKey key;
  ASSERT_EQ(reg().CreateKey(Hive::kLocalMachine, "K", "", 0, KEY_ALL_ACCESS, &key), kSuccess);
  // Used directly as file names these would climb out of the key, clash with the key's class, be
  // empty, need a subdirectory or look like an escape sequence.
  for (const char* name : {"../escape", ".class", "", "a/b", "%41"}) {
    ASSERT_EQ(key.SetString(name, name), kSuccess) << name;
  }
  std::vector<RegKey::ValueInfo> values;
  ASSERT_EQ(key.EnumValues(&values), kSuccess);
  // Five names went in, so five entries mean that none was lost, merged with another or stored
  // elsewhere.
  EXPECT_EQ(values.size(), 5u);
  std::string text;
  ASSERT_EQ(key.QueryString(".class", &text), kSuccess);
  EXPECT_EQ(text, ".class");
  ASSERT_EQ(key.KeyClass(&text), kSuccess);
  EXPECT_EQ(text, "");  // the key's class is not a value
  std::vector<std::string> subkeys;
  ASSERT_EQ(key.EnumSubKeys(&subkeys), kSuccess);
  EXPECT_TRUE(subkeys.empty());
}

// A subkey and a value never share a file, whatever their names; keys
// stored in the older layout stay readable.
TEST_F(RegistryTest, SubkeysAndValuesNeverCollide) {
  RegKey parent;
  ASSERT_EQ(kSuccess, reg().CreateKey(Hive::kLocalMachine, "SOFTWARE\\Names", "", 0,
                                      KEY_ALL_ACCESS, &parent));
  ASSERT_EQ(kSuccess, parent.SetString("foo", "value"));
  // Ignoring case these are one subkey. The first round creates it and the later ones open it,
  // which is why the listing shows a single "v.foo".
  for (const char* spelling : {"v.foo", "V.foo", "v.FOO"}) {
    RegKey child;
    ASSERT_EQ(kSuccess, parent.CreateSubKey(spelling, "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &child, nullptr)) << spelling;
    ASSERT_EQ(kSuccess, child.SetDword("inner", 7)) << spelling;
  }
  // Replaces the value "foo". Unlike a key, which keeps the spelling it was created with, a value
  // takes the spelling of the latest write.
  ASSERT_EQ(kSuccess, parent.SetString("Foo", "again"));
  std::string text;
  EXPECT_EQ(kSuccess, parent.QueryString("foo", &text));
  EXPECT_EQ("again", text);
  std::vector<std::string> keys;
  ASSERT_EQ(kSuccess, parent.EnumSubKeys(&keys));
  EXPECT_EQ((std::vector<std::string>{"v.foo"}), keys);
  std::vector<RegKey::ValueInfo> values;
  ASSERT_EQ(kSuccess, parent.EnumValues(&values));
  ASSERT_EQ(1u, values.size());
  EXPECT_EQ("Foo", values[0].name);

  // The older layout: a subkey "v.old" kept as the directory "v.old".
  ASSERT_TRUE(CreateDirectories(reg().dir() + "/HKEY_LOCAL_MACHINE/SOFTWARE/Names/v.old") == kSuccess);
  RegKey old;
  EXPECT_EQ(kSuccess, parent.OpenSubKey("V.OLD", KEY_READ, &old));
  ASSERT_EQ(kSuccess, parent.EnumSubKeys(&keys));
  EXPECT_EQ((std::vector<std::string>{"v.foo", "v.old"}), keys);
  ASSERT_EQ(kSuccess, parent.EnumValues(&values));
  // Still one value: the directory "v.old" must count as a subkey and not also as a value.
  EXPECT_EQ(1u, values.size());
}

TEST_F(RegistryTest, DeleteValueAndKeys) {
  RegKey key;
  // Creates A and B on the way to C, so B has a subkey when its deletion is tried below.
  ASSERT_EQ(reg().CreateKey(Hive::kLocalMachine, "A\\B\\C", "", 0, KEY_ALL_ACCESS, &key), kSuccess);
  ASSERT_EQ(key.SetDword("v", 1), kSuccess);
  EXPECT_EQ(key.DeleteValue("V"), kSuccess);
  EXPECT_EQ(key.DeleteValue("V"), kErrFileNotFound);
  RegKey a;
  ASSERT_EQ(reg().OpenKey(Hive::kLocalMachine, "A", KEY_ALL_ACCESS, &a), kSuccess);
  EXPECT_EQ(a.DeleteSubKey("B"), kErrAccessDenied);  // has a subkey
  // DeleteTree removes B together with C, where DeleteSubKey takes only a key without subkeys.
  EXPECT_EQ(a.DeleteTree("B"), kSuccess);
  EXPECT_EQ(reg().OpenKey(Hive::kLocalMachine, "A\\B", KEY_READ, &key), kErrFileNotFound);
}

TEST_F(RegistryTest, ReadOnlyHandleRefusesWrites) {
  RegKey key;
  ASSERT_EQ(reg().CreateKey(Hive::kLocalMachine, "K", "", 0, KEY_ALL_ACCESS, &key), kSuccess);
  // Opening into the same RegKey replaces its full access with read access. The refusal comes from
  // the rights of the handle, since the key itself was writable a moment ago.
  ASSERT_EQ(reg().OpenKey(Hive::kLocalMachine, "K", KEY_READ, &key), kSuccess);
  EXPECT_EQ(key.SetDword("v", 1), kErrAccessDenied);
}

TEST(ParseKeyPathTest, Hives) {
  Hive hive;
  std::string sub;
  ASSERT_TRUE(ParseKeyPath("HKLM\\SOFTWARE\\X", &hive, &sub));
  EXPECT_EQ(hive, Hive::kLocalMachine);
  EXPECT_EQ(sub, "SOFTWARE\\X");
  // Long and short hive names are both known, in either case. A hive alone is a valid path and
  // gives an empty subkey.
  ASSERT_TRUE(ParseKeyPath("hkey_current_user", &hive, &sub));
  EXPECT_EQ(hive, Hive::kCurrentUser);
  EXPECT_EQ(sub, "");
  EXPECT_FALSE(ParseKeyPath("HKXX\\A", &hive, &sub));
}

}  // namespace
}  // namespace plat
