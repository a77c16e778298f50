/*
 * Runs ConfigStore against files below a test root: saving and loading application configurations,
 * falling back to ALERT.CFG for a method, and the modem file. Tests build an AppConfig in memory
 * and save it through the store, or plant bytes with WriteFileAtomic where the store itself would
 * not produce them. They then check the loaded lists, the result code or the raw file.
 */
#include "common/config_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "plat/test_root.h"

namespace alertcommon {
namespace {

class ConfigStoreTest : public ::testing::Test {
 protected:
  ConfigStoreTest() { plat::CreateDirectories(root_.platform().Native("C:\\ALERT")); }

  // The broadcast flag is set even for an empty list, which gives the case of a method that is
  // enabled but has no recipients.
  static AppConfig WithBroadcast(std::initializer_list<const char*> names) {
    AppConfig c = AppConfig::Empty();
    c.flags.bytes[kSlotBroadcast] = 1;
    for (const char* n : names) {
      BroadcastRecipient r;
      r.name.Set(n);
      c.broadcast.push_back(r);
    }
    return c;
  }

  std::string Raw(const std::string& file) {
    return plat::TestRoot::Read(store_.NativePath(file));
  }

  // root_ must stay ahead of store_: members are initialised in declaration order, and store_
  // takes its platform from root_.
  plat::TestRoot root_;
  ConfigStore store_{root_.platform(), "C:\\ALERT"};
};

// Fills the five lists and turns on their slots. Two pagers against one of everything else make a
// count written to the wrong slot visible.
AppConfig FullConfig() {
  AppConfig c = AppConfig::Empty();
  for (int slot : kListSlots) c.flags.bytes[slot] = 1;
  BroadcastRecipient b;
  b.name.Set("\\\\SERVER1");
  c.broadcast = {b};
  PagerRecipient p;
  p.number.Set("5551234");
  p.type = kPagerAlpha;
  c.pagers = {p, p};
  EmailRecipient e;
  e.name.Set("ops");
  c.email = {e};
  SnmpManager s;
  s.name.Set("nms");
  c.snmp = {s};
  PrintQueueRecipient q;
  q.queue.Set("\\\\SRV\\Q");
  c.print_queues = {q};
  c.settings.email.subject.Set("subject");
  c.settings.email.SetPassword("secret");
  c.settings.pager_text.bytes[10] = 7;
  return c;
}

TEST_F(ConfigStoreTest, SaveThenLoadGivesTheSameBytes) {
  AppConfig c = FullConfig();
  ASSERT_EQ(store_.SaveAppConfig("BACKUP", c), plat::kSuccess);
  std::string raw = Raw("BACKUP.CFG");
  // The fixed part is 4052 bytes; the lists add 52, 296, 56, 68 and 208, so the file has 4732.
  EXPECT_EQ(raw.size(), 4052u + 52 + 2 * 148 + 56 + 68 + 208);
  // Counts at 12 + 2 x slot follow the lists.
  EXPECT_EQ(raw[12], 1);
  // Offset 14 is slot 1, the two pagers; 18, 24 and 26 are slots 3, 6 and 7.
  EXPECT_EQ(raw[14], 2);
  EXPECT_EQ(raw[18], 1);
  EXPECT_EQ(raw[24], 1);
  EXPECT_EQ(raw[26], 1);
  AppConfig back;
  // The lower-case name must find BACKUP.CFG, so case does not matter in application names.
  ASSERT_EQ(store_.LoadAppConfig("backup", &back), LoadResult::kOk);
  EXPECT_EQ(back.Encode(), raw);
  EXPECT_EQ(back.settings.email.Password(), "secret");
  struct stat st;
  ASSERT_EQ(stat(store_.NativePath("BACKUP.CFG").c_str(), &st), 0);
  // Access is for the owner alone: the file holds a password whose scrambling is undone by
  // applying it again.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The output is filled even though the result is kMissingFile. The empty configuration is not all
// zeros, because an empty password is stored scrambled.
TEST_F(ConfigStoreTest, MissingFileLoadsTheEmptyConfiguration) {
  AppConfig c;
  ASSERT_EQ(store_.LoadAppConfig("NONE", &c), LoadResult::kMissingFile);
  std::string bytes = c.Encode();
  ASSERT_EQ(bytes.size(), 4052u);
  std::uint8_t zeros[48] = {}, scrambled_empty[48];
  ScrambleField(zeros, scrambled_empty);
  std::string expected(4052, '\0');
  // The settings start at 108 and their e-mail part at 464; the receipt and profile take 4 + 49 =
  // 53 bytes, which puts the password at 625. A second scrambled field follows at 108 + 973 =
  // 1081.
  std::memcpy(expected.data() + 108 + 464 + 53, scrambled_empty, 48);
  std::memcpy(expected.data() + 108 + 973, scrambled_empty, 48);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(c.settings.email.Password(), "");
}

// A file that exists loads as kOk however short it is. The number of records is limited by the
// count and by the whole records present: cutting 10 bytes spoils the third of three and leaves 2,
// a count of 127 still gives 3, and a negative one gives 0.
TEST_F(ConfigStoreTest, ShortAndInconsistentFilesLoadWhatIsThere) {
  AppConfig c = WithBroadcast({"A", "B", "C"});
  std::string raw = c.Encode();
  struct {
    const char* name;
    std::string bytes;
    std::size_t broadcast;
  } cases[] = {
      {"two records of three", raw.substr(0, raw.size() - 10), 2},
      {"header cut", raw.substr(0, 100), 0},
      {"empty file", "", 0},
      {"count beyond file", [&] { std::string r = raw; r[12] = 0x7F; return r; }(), 3},
      {"negative count", [&] { std::string r = raw; r[12] = '\xFF'; r[13] = '\xFF'; return r; }(), 0},
  };
  for (const auto& k : cases) {
    plat::WriteFileAtomic(store_.NativePath("SHORT.CFG"), k.bytes);
    AppConfig back;
    EXPECT_EQ(store_.LoadAppConfig("SHORT", &back), LoadResult::kOk) << k.name;
    EXPECT_EQ(back.broadcast.size(), k.broadcast) << k.name;
  }
}

// X.CFG really exists outside the home directory, so a name that reached it would load "evil"
// rather than merely fail. The method lookup treats such names like an absent application and uses
// ALERT, whereas saving reports an error.
TEST_F(ConfigStoreTest, NamesThatLeaveHomeAreTreatedAsMissing) {
  plat::CreateDirectories(root_.platform().Native("C:\\OUTSIDE"));
  plat::WriteFileAtomic(root_.platform().Native("C:\\OUTSIDE\\X.CFG"), WithBroadcast({"evil"}).Encode());
  plat::WriteFileAtomic(root_.platform().Native("C:\\ALERT\\ALERT.CFG"), WithBroadcast({"good"}).Encode());
  for (const char* name : {"..\\OUTSIDE\\X", "../OUTSIDE/X", "C:X", "NINECHARS", "", ".."}) {
    AppConfig c;
    EXPECT_EQ(store_.LoadAppConfig(name, &c), LoadResult::kMissingFile) << name;
    MethodConfig m;
    ASSERT_TRUE(store_.LoadMethodConfig(name, kSlotBroadcast, &m)) << name;
    EXPECT_EQ(m.application, "ALERT");
    EXPECT_EQ(m.config.broadcast[0].name.Get(), "good");
  }
  EXPECT_NE(store_.SaveAppConfig("..\\X", AppConfig::Empty()), plat::kSuccess);
}

// An application's own file supplies a method if it exists, has the method's flag set and lists at
// least one recipient; otherwise ALERT.CFG is tried, and with neither the load returns false. The
// choice is made per method: "own" takes broadcast from APP but e-mail from ALERT.
TEST_F(ConfigStoreTest, MethodFallBackPerMethod) {
  AppConfig def = WithBroadcast({"\\\\DEFAULT1", "\\\\DEFAULT2"});
  def.flags.bytes[kSlotEmail] = 1;
  EmailRecipient e;
  e.name.Set("default-mail");
  def.email = {e};
  def.settings.email.SetPassword("pw");

  AppConfig disabled = WithBroadcast({"\\\\OWN"});
  disabled.flags.bytes[kSlotBroadcast] = 0;
  AppConfig zero_count = WithBroadcast({});
  AppConfig own = WithBroadcast({"\\\\OWN"});  // broadcast on, e-mail off

  struct {
    const char* name;
    const AppConfig* app;     // null: no file
    const AppConfig* deflt;   // null: no ALERT.CFG
    int slot;
    bool accepted;
    const char* source;
    const char* first;
  } cases[] = {
      {"missing file", nullptr, &def, kSlotBroadcast, true, "ALERT", "\\\\DEFAULT1"},
      {"disabled method", &disabled, &def, kSlotBroadcast, true, "ALERT", "\\\\DEFAULT1"},
      {"enabled with count 0", &zero_count, &def, kSlotBroadcast, true, "ALERT", "\\\\DEFAULT1"},
      {"own broadcast", &own, &def, kSlotBroadcast, true, "APP", "\\\\OWN"},
      {"own file lacks e-mail", &own, &def, kSlotEmail, true, "ALERT", "default-mail"},
      {"nothing anywhere", nullptr, nullptr, kSlotBroadcast, false, "", ""},
      {"default disables it", &own, &def, kSlotSnmp, false, "", ""},
  };
  for (const auto& c : cases) {
    // Both files go first, since a null entry means absent and the files of the previous case
    // would otherwise remain.
    plat::DeleteFile(store_.NativePath("APP.CFG"));
    plat::DeleteFile(store_.NativePath("ALERT.CFG"));
    if (c.app) store_.SaveAppConfig("APP", *c.app);
    if (c.deflt) store_.SaveAppConfig("ALERT", *c.deflt);
    MethodConfig m;
    ASSERT_EQ(store_.LoadMethodConfig("APP", c.slot, &m), c.accepted) << c.name;
    // A rejected load has no list to index below.
    if (!c.accepted) continue;
    EXPECT_EQ(m.application, c.source) << c.name;
    std::string first = c.slot == kSlotEmail ? m.config.email[0].name.Get() : m.config.broadcast[0].name.Get();
    EXPECT_EQ(first, c.first) << c.name;
    // The password arrives unscrambled, from the same file as the recipients.
    if (c.slot == kSlotEmail) EXPECT_EQ(m.email_password, "pw");
  }
}

TEST_F(ConfigStoreTest, ReadingSettingsLeavesTheStoredPasswordAsItWas) {
  AppConfig c = FullConfig();
  ASSERT_EQ(store_.SaveAppConfig("APP", c), plat::kSuccess);
  std::string before = Raw("APP.CFG");
  AppConfig loaded;
  ASSERT_EQ(store_.LoadAppConfig("APP", &loaded), LoadResult::kOk);
  EXPECT_EQ(loaded.settings.email.Password(), "secret");
  // The second call is deliberate: scrambling is its own inverse, so a Password that worked in
  // place would flip the stored bytes, and this call and the saved file would both differ.
  EXPECT_EQ(loaded.settings.email.Password(), "secret");
  MethodConfig m;
  ASSERT_TRUE(store_.LoadMethodConfig("APP", kSlotEmail, &m));
  ASSERT_EQ(store_.SaveAppConfig("APP", loaded), plat::kSuccess);
  EXPECT_EQ(Raw("APP.CFG"), before);
}

TEST_F(ConfigStoreTest, ModemSetup) {
  std::string port;
  EXPECT_FALSE(store_.LoadModemSetup(&port));
  // Reading the record gives an empty one when there is no file, where LoadModemSetup reports
  // false.
  ModemSetup m = store_.ReadModemSetup();
  EXPECT_TRUE(m.port.empty());
  plat::WriteFileAtomic(store_.NativePath(kModemFileName), std::string(512, '\0'));
  EXPECT_FALSE(store_.LoadModemSetup(&port));  // empty name
  m.port.Set("COM3");
  ASSERT_EQ(store_.SaveModemSetup(m), plat::kSuccess);
  EXPECT_EQ(Raw(kModemFileName).size(), 512u);
  ASSERT_TRUE(store_.LoadModemSetup(&port));
  EXPECT_EQ(port, "COM3");
  // Four bytes without a NUL: the rest of the record counts as zeros, so the name still ends after
  // "COM4".
  plat::WriteFileAtomic(store_.NativePath(kModemFileName), "COM4");  // short file
  ASSERT_TRUE(store_.LoadModemSetup(&port));
  EXPECT_EQ(port, "COM4");
}

}  // namespace
}  // namespace alertcommon
