// The name and string dictionaries against the real server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callhub.h"
#include "catalog_fixture.h"
#include "catclient.h"
#include "recstub.h"

namespace {

// Stores names and strings through the client calls, looks them up again, and reads the records
// underneath to check how each text was split between a head and its continuations. The fixture
// makes one fresh catalog for its whole suite, while each test gets its own session and database
// handles. Texts stored by one test are therefore still there for the next, so a test that expects
// a text to be absent, or counts its heads, needs one that no other test stores. A Records
// constant tells the helpers which dictionary they walk.
const std::string& kRoot = quorbis_test::Root();

// The cases sit on both sides of the switch between 12 and 13 bytes. The short rule starts from 0:
// "ab" gives 97 * 5 + 98 = 583 and "abc" gives 583 * 5 + 99 = 3014. In the long rule j counts from
// 1, so "a" adds 97 * 1, "b" adds 98 * 4, and so on up to 86905. A signed reading of "\xff" would
// give 0xFFFFFFFF instead of 255.
TEST(CatalogHash, FollowsTheLengthRules) {
  struct Case {
    std::string text;
    std::uint32_t hash;
  } cases[] = {
      {"", 0},
      {"abc", 3014},
      {"abcdefghijkl", 1640701622},  // 12 bytes: h * 5 + b, wrapping
      {"abcdefghijklm", 86905},      // 13 bytes: the sum of b * j * j
      {"\xff", 255},                 // bytes are unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CalcHashValue(c.text.data(), static_cast<uint16_t>(c.text.size())), c.hash) << c.text;
  }
}

// One dictionary's records, to look at what was stored.
struct Records {
  const char* database;
  std::int16_t head;
  std::int16_t continuation;
  // The key holds the hash of the whole text, not the text, so different texts can stand under one
  // key value.
  std::int32_t key;
  std::size_t head_chars;
  // Also sizes the buffer that d_recread fills in Continuations, so it has to match the stored
  // continuation record.
  std::size_t continuation_chars;
};
constexpr Records kNameRecords{"vxtpsdat", 10001, 10002, 1002, 13, 17};
constexpr Records kStringRecords{"vxobject", 10000, 10001, 2, 40, 44};

class CatalogDictionary : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; the catalog is not emptied between tests.
  static void SetUpTestSuite() { ASSERT_TRUE(catclient_test::FreshCatalog()); }
  void SetUp() override {
    session_ = catclient_test::Login();
    ASSERT_NE(session_, 0);
    names_ = catclient_test::OpenDb(session_, kNameRecords.database);
    strings_ = catclient_test::OpenDb(session_, kStringRecords.database);
    ASSERT_NE(names_, 0u);
    ASSERT_NE(strings_, 0u);
  }
  void TearDown() override { s_logout(session_); }

  // The continuation records of the head `id`, as stored.
  std::vector<std::string> Continuations(const Records& r, std::uint32_t db, std::uint32_t id) {
    std::vector<std::string> pieces;
    // The head has to be the current record first, because d_setor takes the owner of set 20000
    // from it; the member walk below then covers this head's pieces alone.
    EXPECT_EQ(d_crset(&id, db), 0);
    EXPECT_EQ(d_setor(20000, db), 0);
    std::vector<char> piece(r.continuation_chars);
    for (int16_t st = d_findfm(20000, db); st == 0; st = d_findnm(20000, db)) {
      EXPECT_EQ(d_recread(r.continuation, piece.data(), db), 0);
      // Built from the full length, not up to a terminator, so the zero padding of a last piece
      // stays visible to the caller.
      pieces.emplace_back(piece.data(), piece.size());
    }
    return pieces;
  }

  // How many heads carry the hash of `text`.
  int Heads(const Records& r, std::uint32_t db, const std::string& text) {
    std::uint32_t hash = CalcHashValue(text.data(), static_cast<uint16_t>(text.size()));
    int count = 0;
    for (int16_t st = d_keyfind(r.key, &hash, db); st == 0; st = d_keynext(r.key, db)) {
      std::uint32_t key = 0;
      // d_keynext runs on into the following key values, so the walk has to stop at the first key
      // that differs from the hash.
      if (d_keyread(r.key, &key, db) != 0 || key != hash) break;
      ++count;
    }
    // Counts by hash, so a different text with the same hash is included: "ab" counts 2 once "`g"
    // is stored as well.
    return count;
  }

  std::int16_t session_ = 0;
  std::uint32_t names_ = 0;
  std::uint32_t strings_ = 0;
};

TEST_F(CatalogDictionary, NamesAreSplitIntoHeadAndContinuations) {
  struct Case {
    std::size_t length;
    // With 13 characters in the head and 17 in each continuation, 30 = 13 + 17 still needs one
    // piece and 31 needs a second; 200 leaves 187 = 11 * 17, which fills eleven pieces exactly.
    std::size_t continuations;
  } cases[] = {{1, 0}, {13, 0}, {14, 1}, {30, 1}, {31, 2}, {200, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string name;
    // The length shifts the starting letter (1 gives "b", 13 gives "n", 14 gives "o"), so no name
    // here is the beginning of another.
    for (std::size_t i = 0; i < c.length; ++i) name += static_cast<char>('a' + (i * 7 + c.length) % 26);
    std::uint32_t id = VXDBGetNameID(names_, name.c_str());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(VXDBGetNameID(names_, name.c_str()), id);      // found, not inserted again
    EXPECT_EQ(VXDBGetNameIDOnly(names_, name.c_str()), id);
    EXPECT_EQ(VXDBGetNameIDNoLock(names_, name.c_str()), id);
    EXPECT_EQ(Heads(kNameRecords, names_, name), 1);
    std::vector<std::string> pieces = Continuations(kNameRecords, names_, id);
    ASSERT_EQ(pieces.size(), c.continuations);
    if (c.length == 14) {
      // The 14th character is alone in its piece, and the other 16 of the 17 bytes have to be
      // zero.
      EXPECT_EQ(pieces[0], name.substr(13) + std::string(16, '\0'));
    }
    char buffer[256];
    EXPECT_STREQ(VXDBGetName(names_, id, buffer, sizeof buffer), name.c_str());
  }
}

TEST_F(CatalogDictionary, NamesOfOneHashAreToldApart) {
  // "ab" and "`g" share the hash 583; a shorter and a longer name start alike.
  std::vector<std::string> names = {"ab", "`g", "abcdefghijklmnop", "abcdefghijklm", "abcdefghijklmnopq"};
  std::vector<std::uint32_t> ids;
  // All the names are stored before the first lookup, so each lookup has to choose among its
  // rivals. The three long ones share the same 13 head characters and differ in their
  // continuations or in having none.
  for (const std::string& n : names) ids.push_back(VXDBGetNameID(names_, n.c_str()));
  ASSERT_EQ(CalcHashValue("ab", 2), CalcHashValue("`g", 2));
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_NE(ids[i], 0u);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]);
    EXPECT_EQ(VXDBGetNameIDOnly(names_, names[i].c_str()), ids[i]);
    char buffer[64];
    EXPECT_STREQ(VXDBGetName(names_, ids[i], buffer, sizeof buffer), names[i].c_str());
  }
  EXPECT_EQ(Heads(kNameRecords, names_, "ab"), 2);
}

TEST_F(CatalogDictionary, LookingUpOnlyCreatesNothing) {
  const std::string unknown = "never-stored-name-of-some-length";
  EXPECT_EQ(VXDBGetNameIDOnly(names_, unknown.c_str()), 0u);
  EXPECT_EQ(VXDBGetStringIDOnly(strings_, unknown.c_str()), 0u);
  // Looking at the key itself shows that the failed lookup left no head behind, which a returned 0
  // alone would not prove.
  EXPECT_EQ(Heads(kNameRecords, names_, unknown), 0);
  EXPECT_EQ(Heads(kStringRecords, strings_, unknown), 0);
}

TEST_F(CatalogDictionary, RetrievalNeverPassesTheBuffer) {
  const std::string name = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
  const std::string text(100, 's');
  std::uint32_t name_id = VXDBGetNameID(names_, name.c_str());
  std::uint32_t text_id = VXDBGetStringID(strings_, text.c_str());
  ASSERT_NE(name_id, 0u);
  ASSERT_NE(text_id, 0u);
  char buffer[20];
  EXPECT_STREQ(VXDBGetName(names_, name_id, buffer, 20), name.substr(0, 19).c_str());
  // The sizes pass both text lengths: at 30 the name loses its last character and at 31 it fits
  // with its terminator; for the string the same happens at 100 and 101.
  for (std::uint16_t size = 0; size <= 110; ++size) {
    SCOPED_TRACE(size);
    for (bool strings : {false, true}) {
      // The eight '#' bytes behind the usable part reveal a write past the end. At size 0 they are
      // the whole buffer, so nothing may be written, not even a terminator.
      std::vector<char> space(size + 8, '#');
      const std::string& expected = strings ? text : name;
      char* out = strings ? VXDBGetString(strings_, text_id, space.data(), size)
                          : VXDBGetName(names_, name_id, space.data(), size);
      EXPECT_EQ(out, space.data());
      for (std::size_t i = size; i < space.size(); ++i) ASSERT_EQ(space[i], '#') << "written at " << i;
      if (size > 0) {
        EXPECT_EQ(std::string(space.data()), expected.substr(0, size - 1));
      }
    }
  }
  // An identifier of 0, or of no record, gives the empty text.
  char small[8] = "x";
  EXPECT_STREQ(VXDBGetName(names_, 0, small, sizeof small), "");
  EXPECT_STREQ(VXDBGetString(strings_, 0x00FFFFF0u, small, sizeof small), "");
}

TEST_F(CatalogDictionary, AContinuationThatCannotBeStoredLeavesTheHeadsIdentifier) {
  // Another session holds the continuations' set: connecting the pieces
  // fails at once.
  std::int16_t other = catclient_test::Login();
  ASSERT_NE(other, 0);
  std::uint32_t held = catclient_test::OpenDb(other, kNameRecords.database);
  ASSERT_EQ(d_stlock(20000, "w", held), 0);
  ASSERT_EQ(d_rtlock(kNameRecords.continuation, "w", held), 0);
  // With no waiting time the insert below gives up on the held locks at once instead of waiting
  // for the other session, which does not release them until the insert has returned.
  ASSERT_EQ(d_timeout(0, session_), 0);
  const std::string name = "a-name-longer-than-its-head";
  std::uint32_t id = VXDBGetNameID(names_, name.c_str());
  d_stfree(20000, held);
  d_rtfree(kNameRecords.continuation, held);
  s_logout(other);
  // The text stays partially inserted and its head is the identifier; it
  // reads back as what was stored of it.
  ASSERT_NE(id, 0u);
  EXPECT_EQ(Heads(kNameRecords, names_, name), 1);
  char buffer[64];
  EXPECT_STREQ(VXDBGetName(names_, id, buffer, sizeof buffer), name.substr(0, 13).c_str());
  // A lookup never takes it for the whole name (the stored text must end
  // where the name ends), nor for what it reads back as (its hash is the
  // whole name's).
  EXPECT_EQ(VXDBGetNameIDOnly(names_, name.c_str()), 0u);
  EXPECT_EQ(VXDBGetNameIDOnly(names_, name.substr(0, 13).c_str()), 0u);
}

TEST_F(CatalogDictionary, StringsHaveFortyCharactersInTheHead) {
  struct Case {
    std::size_t length;
    // The same split as for names with 40 and 44 characters: 84 = 40 + 44 fills one continuation
    // and 85 starts a second.
    std::size_t continuations;
  } cases[] = {{40, 0}, {41, 1}, {84, 1}, {85, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text;
    for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('A' + (i + c.length) % 26);
    std::uint32_t id = VXDBGetStringID(strings_, text.c_str());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(VXDBGetStringID(strings_, text.c_str()), id);
    EXPECT_EQ(VXDBGetStringIDOnly(strings_, text.c_str()), id);
    EXPECT_EQ(Continuations(kStringRecords, strings_, id).size(), c.continuations);
    char buffer[200];
    EXPECT_STREQ(VXDBGetString(strings_, id, buffer, sizeof buffer), text.c_str());
  }
}

}  // namespace
