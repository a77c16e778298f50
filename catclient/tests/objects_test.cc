// Stored objects and combined path identifiers against the real server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callhub.h"
#include "catalog_fixture.h"
#include "catclient.h"
#include "context.h"
#include "plat/fake_clock.h"
#include "plat/fake_eventlog.h"
#include "plat/named_semaphore.h"
#include "plat/root.h"
#include "recstub.h"

namespace {

class CatalogObjects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(catclient_test::FreshCatalog()); }
  void SetUp() override {
    ASSERT_TRUE(catclient_test::EnsureServer());
    ASSERT_TRUE(catclient::Load(platform_));
    session_ = catclient_test::Login();
    ASSERT_NE(session_, 0);
  }
  void TearDown() override {
    s_logout(session_);
    catclient::Unload();
  }

  // One stored object as the records hold it.
  struct Stored {
    std::uint32_t address;
    std::size_t continuations;
    std::string text;  // the object text, NULs of the padding removed
  };

  // Every head under the hash of `key` whose text starts with it, read on
  // a session of its own.
  std::vector<Stored> Heads(const std::string& key) {
    std::vector<Stored> heads;
    std::int16_t session = catclient_test::Login();
    std::uint32_t db = catclient_test::OpenDb(session, "vxobject", "r");
    std::uint32_t hash = CalcHashValue(key.data(), static_cast<uint16_t>(key.size()));
    for (int16_t st = d_keyfind(2, &hash, db); st == 0; st = d_keynext(2, db)) {
      std::uint32_t at = 0;
      if (d_keyread(2, &at, db) != 0 || at != hash) break;
      char head[44];
      EXPECT_EQ(d_recread(10000, head, db), 0);
      Stored s{0, 0, std::string(head + 4, strnlen(head + 4, 40))};
      if (s.text.compare(0, std::min<std::size_t>(key.size(), 40), key, 0, 40) != 0) continue;
      EXPECT_EQ(d_crget(&s.address, db), 0);
      EXPECT_EQ(d_setor(20000, db), 0);
      for (int16_t m = d_findfm(20000, db); m == 0; m = d_findnm(20000, db)) {
        char piece[44];
        EXPECT_EQ(d_recread(10001, piece, db), 0);
        s.text.append(piece, strnlen(piece, 44));
        ++s.continuations;
      }
      heads.push_back(s);
    }
    s_logout(session);
    return heads;
  }

  std::string Get(std::uint16_t type, const std::string& name, std::uint16_t size = 512) {
    std::vector<char> buffer(size + 1, '#');
    EXPECT_EQ(VXDBGetObject(session_, type, name.c_str(), buffer.data(), size), 0);
    EXPECT_EQ(buffer[size], '#');  // nothing past the buffer
    return buffer.data();
  }

  plat::FakeClock clock_;
  plat::FakeEventLog events_;
  plat::Platform platform_{plat::Root::At(quorbis_test::Root()), clock_, events_};
  std::int16_t session_ = 0;
};

TEST_F(CatalogObjects, ObjectTextsAreSplitAndReadBackWithinTheirLimits) {
  struct Case {
    std::uint16_t type;
    std::string name;
    std::size_t value_length;
    std::size_t stored_length;   // of the object text
    std::size_t continuations;
    std::size_t read_length;     // of the value read back
  } cases[] = {
      {0x1A, "abc", 3, 12, 0, 3},           // key text "%001Aabc%": nine characters
      {0x0001, "forty", 29, 40, 0, 29},     // exactly the head's 40 characters
      {0x0001, "forty-one", 26, 41, 1, 26}, // one character more: a continuation
      {0x0002, "long", 300, 310, 7, 245},   // stored whole, read as the first 255 characters
      {0x0003, std::string(20, 'n'), 600, 511, 11, 229},  // the object text stops at 511
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string value;
    for (std::size_t i = 0; i < c.value_length; ++i) value += static_cast<char>('A' + i % 26);
    ASSERT_EQ(VXDBPutObject(session_, c.type, c.name.c_str(), value.c_str()), 0);
    char key[300];
    std::snprintf(key, sizeof key, "%%%04hX%s%%", c.type, c.name.c_str());
    std::vector<Stored> heads = Heads(key);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].continuations, c.continuations);
    EXPECT_EQ(heads[0].text, (key + value).substr(0, c.stored_length));
    EXPECT_EQ(Get(c.type, c.name), value.substr(0, c.read_length));
  }
}

TEST_F(CatalogObjects, TheSameValueIsNotWrittenAgainAndANewOneReplacesIt) {
  ASSERT_EQ(VXDBPutObject(session_, 7, "device", "value one"), 0);
  std::vector<Stored> before = Heads("%0007device%");
  ASSERT_EQ(before.size(), 1u);
  // Updates suspended: a write would wait on the clock; the same value returns at once.
  auto* backup_db = static_cast<plat::NamedSemaphore*>(VXDBGetDBSemaphoreHandle());
  ASSERT_EQ(backup_db->Release(1), plat::kSuccess);
  EXPECT_EQ(VXDBPutObject(session_, 7, "device", "value one"), 0);
  EXPECT_EQ(clock_.slept_ms(), 0u);
  // A different value waits until the suspension ends, then replaces the old one.
  clock_.OnSleep([&](std::uint32_t) { backup_db->Wait(0); });
  EXPECT_EQ(VXDBPutObject(session_, 7, "device", std::string(60, 'v').c_str()), 0);
  clock_.OnSleep(nullptr);
  EXPECT_EQ(clock_.slept_ms(), 1000u);
  std::vector<Stored> after = Heads("%0007device%");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0].address, before[0].address);
  EXPECT_EQ(after[0].continuations, 1u);
  EXPECT_EQ(Get(7, "device"), std::string(60, 'v'));
  std::vector<Stored> same = Heads("%0007device%");
  EXPECT_EQ(VXDBPutObject(session_, 7, "device", std::string(60, 'v').c_str()), 0);
  EXPECT_EQ(Heads("%0007device%")[0].address, same[0].address);
}

TEST_F(CatalogObjects, ReadsFillTheBufferOrLeaveItEmpty) {
  ASSERT_EQ(VXDBPutObject(session_, 9, "eight", "12345678"), 0);
  EXPECT_EQ(Get(9, "eight", 5), "1234");
  char buffer[16] = "stale";
  EXPECT_NE(VXDBGetObject(session_, 9, "never-stored", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "stale");
  EXPECT_NE(VXDBGetObject(session_, 10, "eight", buffer, sizeof buffer), 0);  // another type
  EXPECT_STREQ(buffer, "");
  // Nothing to store: no session, no name or no value.
  EXPECT_EQ(VXDBPutObject(0, 9, "x", "y"), 0);
  EXPECT_EQ(VXDBPutObject(session_, 9, "", "y"), 0);
  EXPECT_EQ(VXDBPutObject(session_, 9, "empty", ""), 0);
  EXPECT_TRUE(Heads("%0009empty%").empty());
}

// A list entry's fields as the listings give them.
std::vector<std::uint8_t> Entry(std::uint8_t type, std::uint32_t path, std::uint32_t name8,
                                std::uint32_t name12) {
  std::vector<std::uint8_t> e(32, 0);
  e[0] = 6;
  e[1] = type;
  std::memcpy(&e[4], &path, 4);
  std::memcpy(&e[8], &name8, 4);
  std::memcpy(&e[12], &name12, 4);
  return e;
}

TEST_F(CatalogObjects, PathsAreCombinedWithTheirSeparators) {
  std::uint32_t strings = catclient_test::OpenDb(session_, "vxobject");
  std::uint32_t names = catclient_test::OpenDb(session_, "vxtpsdat");
  ASSERT_NE(strings, 0u);
  ASSERT_NE(names, 0u);
  std::uint32_t dir = VXDBGetStringID(strings, "VOL1\\docs");
  std::uint32_t unc = VXDBGetStringID(strings, "\\\\SERVER");
  std::uint32_t host = VXDBGetStringID(strings, "server");
  std::uint32_t file = VXDBGetNameID(names, "report.txt");
  struct Case {
    std::uint8_t type;
    std::string combined;
  } cases[] = {{23, "VOL1\\docs:report.txt"}, {24, "VOL1\\docs/report.txt"}, {20, "VOL1\\docs\\report.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.combined);
    EXPECT_EQ(VXDBGetCombinedPathID(strings, names, Entry(c.type, dir, file, 0).data()), 0u);  // not stored yet
    std::uint32_t id = VXDBGetStringID(strings, c.combined.c_str());
    EXPECT_EQ(VXDBGetCombinedPathID(strings, names, Entry(c.type, dir, file, 0).data()), id);
    EXPECT_EQ(VXDBGetCombinedPathID(strings, names, Entry(c.type, dir, 0, file).data()), id);
  }
  EXPECT_EQ(VXDBGetCombinedPathID(strings, names, Entry(24, 0, file, 0).data()), 0u);  // no path text

  std::uint32_t unc_path = VXDBGetStringID(strings, "\\\\SERVER\\VOL1\\docs");
  std::uint32_t slash_path = VXDBGetStringID(strings, "server/VOL1\\docs");
  EXPECT_EQ(VXDBCombineHostIDPathID(strings, unc, dir), unc_path);
  EXPECT_EQ(VXDBCombineHostIDPathID(strings, host, dir), slash_path);
  EXPECT_EQ(VXDBCombineHostIDPathID(strings, 0, dir), 0u);
  EXPECT_EQ(VXDBCombineHostIDPathID(strings, dir, host), 0u);  // not in the dictionary
}

}  // namespace
