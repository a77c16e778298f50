// The catalog listings against the real server, each case on a catalog
// written for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "catalog_writer.h"
#include "catclient.h"
#include "recstub.h"

namespace catclient_test {
namespace {

// Writes small catalogs and checks what the server, volume, tape, session, data and version
// listings return for them. ListingsTest makes a fresh catalog, a login, a writer and two tapes,
// one of them erased, for each test; the tests add records first and then list them. Entries from
// one listing are passed to the next, from computer to volume to directory to file to history.
// ListingsWithModule asks the catalog module as well and compares its answers with those of the
// direct walks. Returned lists are held in a Block, which frees them.
template <typename T>
struct Block {
  T* items = nullptr;
  std::uint32_t count = 0;
  // The block owns its list, so it must not be copied: both destructors would free the same items.
  ~Block() { VXDBFreeList(items); }
  // Copies the entries, so the result stays valid after the block has freed its list.
  std::vector<T> all() const { return std::vector<T>(items, items + count); }
};

class ListingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The catalog is made anew before the login, so session numbers and texts can repeat from test
    // to test without meeting older records.
    ASSERT_TRUE(FreshCatalog());
    session_ = Login();
    ASSERT_NE(session_, 0);
    writer_ = std::make_unique<vxcatgen::CatalogWriter>(session_);
    ASSERT_TRUE(writer_->ok());
    // The numbers after the name are identifier A and identifier B, and the flag marks the tape as
    // erased. The returned tape number is what session records refer to.
    tape_ = writer_->AddTape("DAILY", 1, 0, false);
    erased_tape_ = writer_->AddTape("OLD", 9, 0, true);
  }
  void TearDown() override {
    // The writer was built on this session, so it has to go before the logout; left to the
    // fixture's destructor it would outlive the session.
    writer_.reset();
    s_logout(session_);
  }

  // A tape of 0 stands for the usual tape, tape_. The tests use s20 to set the order of volumes
  // and versions, and it comes back as field 16 of a volume or server entry.
  std::uint32_t Session(std::uint16_t number, std::uint8_t type, const std::string& host, const std::string& path,
                        std::uint32_t s20 = 0, std::uint16_t tape = 0) {
    VXDBSessionRecord r{};
    r.session_number = number;
    r.tape_number = tape ? tape : tape_;
    r.session_type = type;
    r.s20 = s20;
    return writer_->AddSession(r, host, path);
  }
  // Looks up without inserting, so asking for an identifier does not change the dictionary under
  // test; a text that was not stored gives 0.
  std::uint32_t Id(const std::string& text) { return VXDBGetStringIDOnly(writer_->string_db(), text.c_str()); }
  // The volume list is asked for with nothing but the host's identifier in field 8; the rest of
  // the entry stays zero.
  VXDBListEntry Computer(const std::string& host) {
    VXDBListEntry e{};
    e.field8 = Id(host);
    return e;
  }
  // For hosts, paths and volumes, which are in the string dictionary. An identifier without a
  // record comes back as the empty text, which is how the damaged entries show up in the
  // expectations.
  std::string Text(std::uint32_t id) {
    char text[256];
    return VXDBGetString(writer_->string_db(), id, text, sizeof text);
  }
  // Directory and file names are in the name dictionary of the data database, so their identifiers
  // mean nothing to Text.
  std::string NameOf(std::uint32_t id) {
    char text[256];
    return VXDBGetName(writer_->data_db(), id, text, sizeof text);
  }

  std::int16_t session_ = 0;
  std::unique_ptr<vxcatgen::CatalogWriter> writer_;
  std::uint16_t tape_ = 0, erased_tape_ = 0;
};

// A session record whose host leads nowhere.
VXDBSessionRecord Damaged(std::uint16_t number, std::uint8_t type, std::uint16_t tape) {
  VXDBSessionRecord r{};
  r.session_number = number;
  r.session_type = type;
  r.tape_number = tape;
  // Two different identifiers, both without a string record, so that a host and a path can still
  // be told apart. The record has to be stored with AddSessionRecord, which takes the identifiers
  // as they are.
  r.host_id = 0x0100FFF0;
  r.path_id = 0x0100FFF1;
  return r;
}

TEST_F(ListingsTest, ServerAndComputerListsByTypeOnePerComputer) {
  Session(1, 10, "ALPHA", "C:");
  Session(2, 11, "ALPHA", "D:");  // the second of ALPHA's sessions
  Session(3, 20, "BRAVO", "C:", 7);
  Session(4, 21, "CHARLIE", "C:");
  Session(5, 27, "DELTA", "C:");
  Session(6, 23, "ECHO", "C:");  // in neither selection
  ASSERT_NE(writer_->AddSessionRecord(Damaged(7, 10, tape_)), 0u);
  struct Case {
    std::uint32_t flag;
    std::vector<std::pair<std::string, std::uint8_t>> computers;  // host, computer kind
    // The session each computer's entry is taken from, in list order. ALPHA has sessions 1 and 2
    // and is represented by the first.
    std::vector<std::uint16_t> sessions;
  };
  // The damaged catalog still lists what it holds: session 7's host has no
  // text, and its computer is listed all the same.
  const Case cases[] = {
      {0, {{"ALPHA", 0}, {"", 0}}, {1, 7}},
      {1, {{"BRAVO", 1}, {"CHARLIE", 2}, {"DELTA", 20}}, {3, 4, 5}},
      {2, {{"BRAVO", 1}, {"CHARLIE", 2}, {"DELTA", 20}}, {3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    Block<VXDBListEntry> list;
    list.items = VXDBGetServerList(session_, c.flag, &list.count);
    ASSERT_NE(list.items, nullptr);
    ASSERT_EQ(list.count, c.computers.size());
    for (std::size_t i = 0; i < c.computers.size(); ++i) {
      const VXDBListEntry& e = list.items[i];
      EXPECT_EQ(Text(e.field8), c.computers[i].first);
      EXPECT_EQ(e.kind, c.computers[i].second);
      EXPECT_EQ(e.session_number, c.sessions[i]);
      EXPECT_EQ(e.field4, 0u);
      EXPECT_EQ(e.field12, 0u);
      EXPECT_EQ(e.address, 0u);
    }
  }
  Block<VXDBListEntry> servers;
  servers.items = VXDBGetServerList(session_, 1, &servers.count);
  EXPECT_EQ(servers.items[0].field16, 7u);
  EXPECT_EQ(servers.items[0].session_type, 20);

  Block<VXDBComputerEntry> computers;
  computers.items = VXDBGetComputerList(session_, &computers.count);
  ASSERT_NE(computers.items, nullptr);
  std::vector<std::string> hosts;
  for (const auto& c : computers.all()) hosts.push_back(Text(c.host_id));
  // The order of the computer list is not part of the expectation, so the hosts are sorted before
  // comparing; the damaged host's empty text sorts first.
  std::sort(hosts.begin(), hosts.end());
  EXPECT_EQ(hosts, (std::vector<std::string>{"", "ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO"}));
}

TEST_F(ListingsTest, VolumesMergeByVolumeTextAndSkipErasedTapes) {
  Session(1, 10, "ALPHA", "C:\\Users", 10);
  Session(2, 10, "ALPHA", "C:", 5);        // the bare drive stays in place of C:\Users
  Session(3, 10, "ALPHA", "D:\\Data", 30);  // earlier in the first sort: stays
  Session(4, 10, "ALPHA", "D:\\Work", 20);
  Session(5, 10, "ALPHA", "C:", 3);         // older session of the same path
  Session(6, 10, "ALPHA", "E:", 50, erased_tape_);
  Session(7, 10, "ALPHA", "F:", 60);
  Session(8, 10, "BRAVO", "C:", 1, erased_tape_);  // its only session is on an erased tape
  VXDBSessionRecord broken = Damaged(9, 10, tape_);  // a path that leads nowhere
  // ALPHA's identifier exists by now because the sessions above stored the text; looked up earlier
  // it would be 0.
  broken.host_id = Id("ALPHA");
  broken.s20 = 100;
  ASSERT_NE(writer_->AddSessionRecord(broken), 0u);
  Block<VXDBListEntry> list;
  VXDBListEntry alpha = Computer("ALPHA");
  list.items = VXDBGetVolumeList(session_, writer_->string_db(), &alpha, &list.count);
  ASSERT_NE(list.items, nullptr);
  struct Want {
    std::uint16_t session;
    std::string volume, path;
    std::uint32_t s20;
  };
  // Session 9's path has no text: a bare volume of its own, listed.
  const Want want[] = {{9, "", "", 100},
                       {7, "F:", "F:", 60},
                       {3, "", "D:\\Data", 30} /* "D:" is not in the dictionary */,
                       {2, "C:", "C:", 5}};
  ASSERT_EQ(list.count, std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const VXDBListEntry& e = list.items[i];
    EXPECT_EQ(e.kind, 5);
    EXPECT_EQ(e.session_number, want[i].session);
    EXPECT_EQ(Text(e.field8), want[i].volume);
    EXPECT_EQ(Text(e.field12), want[i].path);
    EXPECT_EQ(Text(e.field4), "ALPHA");
    EXPECT_EQ(e.field16, want[i].s20);
    EXPECT_NE(e.address, 0u);
  }
  Block<VXDBListEntry> bravo;
  VXDBListEntry b = Computer("BRAVO");
  bravo.items = VXDBGetVolumeList(session_, writer_->string_db(), &b, &bravo.count);
  // A known computer without a listable volume gives an allocated list of count 0; a null list
  // would mean that the call failed.
  EXPECT_NE(bravo.items, nullptr);
  EXPECT_EQ(bravo.count, 0u);
}

TEST_F(ListingsTest, TapesOncePerIdentifierAAndTheirSessions) {
  // The same name and identifier A as tape_, but identifier B is 1: a further part of the same
  // tape, with a tape number of its own.
  std::uint16_t second = writer_->AddTape("DAILY", 1, 1, false, "second part");
  writer_->AddTape("daily", 1, 2, false);  // the same name to the tape list
  writer_->AddTape("DAILY", 2, 0, false);
  Session(1, 10, "ALPHA", "C:", 11);
  VXDBSessionRecord r{};
  r.session_number = 2;
  r.tape_number = second;
  r.session_type = 20;
  // Set here by hand because the Session helper has no parameter for s8.
  r.s8 = 0xFFFE;
  r.s20 = 12;
  writer_->AddSession(r, "BRAVO", "D:");
  Block<VXDBTapeEntry> tapes;
  tapes.items = VXDBGetTapeList(session_, &tapes.count);
  ASSERT_NE(tapes.items, nullptr);
  // Five tapes are in the catalog. The three with identifier A of 1 become one entry, "daily"
  // included, the one with 2 is the other, and the erased "OLD" is left out.
  ASSERT_EQ(tapes.count, 2u);
  EXPECT_STREQ(tapes.items[0].name, "DAILY");
  EXPECT_EQ(tapes.items[0].id_a, 1);
  EXPECT_EQ(tapes.items[0].kind, 8);
  EXPECT_EQ(tapes.items[1].id_a, 2);

  Block<VXDBListEntry> sessions;
  sessions.items = VXDBGetSessionList(session_, &tapes.items[0], &sessions.count);
  ASSERT_NE(sessions.items, nullptr);
  // The single tape entry leads to the sessions of its parts: session 1 is on tape_ and session 2
  // on the second part.
  ASSERT_EQ(sessions.count, 2u);
  EXPECT_EQ(sessions.items[0].kind, 9);
  EXPECT_EQ(sessions.items[0].session_number, 1);
  EXPECT_EQ(sessions.items[1].session_number, 2);
  EXPECT_EQ(sessions.items[1].session_type, 20);
  // 0xFFFE is -2 in 16 bits and stays -2 in 32; widened without the sign it would be 0x0000FFFE.
  EXPECT_EQ(sessions.items[1].field24, 0xFFFFFFFEu);  // S8 sign-extended
  EXPECT_EQ(Text(sessions.items[1].field8), "D:");

  // A single record comes back allocated like a list, so it is released with the same function.
  std::unique_ptr<VXDBVersionRecord, void (*)(void*)> info(VXDBGetTapeSessionInfo(session_, &sessions.items[1]),
                                                           VXDBFreeList);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->tape_name, "DAILY");
  // Identifier B of 1 shows that the session's own part was found, although the tape list had
  // merged it into the entry of the first part.
  EXPECT_EQ(info->id_b, 1);
  // Compares exactly the 11 characters of "second part", without relying on a terminator in the
  // field.
  EXPECT_EQ(std::string(info->tape_text, 11), "second part");
  EXPECT_EQ(info->s20, 12u);
  EXPECT_EQ(info->entry.session_type, 20);
  VXDBListEntry unknown{};
  unknown.session_number = 77;
  EXPECT_EQ(VXDBGetTapeSessionInfo(session_, &unknown), nullptr);
}

TEST_F(ListingsTest, DirectoriesFilesAndTheirVersions) {
  for (std::uint16_t n = 1; n <= 4; ++n) {
    // Session 4 has the highest s20 but is on the erased tape, so session 3 is the newest one that
    // the listings may show.
    Session(n, 10, "ALPHA", "C:", n, n == 4 ? erased_tape_ : tape_);
    std::string top = vxcatgen::CatalogWriter::TopDirectory("ALPHA", "C:");
    // AddItem returns the path of the new item, which serves as the parent of the file added next.
    std::string users = writer_->AddItem(n, 10, top, "Users", 6, n * 10);
    if (n == 1) writer_->AddItem(n, 10, top, "Users", 6, 99);  // merged: the larger D8 stays
    writer_->AddItem(n, 10, users, "report.doc", 7, n * 100, 5, 6);
  }
  VXDBDataRecord orphan{};  // a version whose session was pruned
  std::string users = vxcatgen::CatalogWriter::ItemPath("ALPHA/C:", 10, "Users");
  orphan.session_number = 50;
  orphan.path_id = Id(users);
  // The lookup works because the loop above has already stored "report.doc"; the low fields repeat
  // the lower 16 bits of the same identifier.
  orphan.first_name_id = orphan.second_name_id = VXDBGetNameIDOnly(writer_->data_db(), "report.doc");
  orphan.first_name_low = orphan.second_name_low = static_cast<std::uint16_t>(orphan.first_name_id);
  orphan.kind = 7;
  writer_->AddDataRecord(orphan);

  VXDBListEntry alpha = Computer("ALPHA");
  Block<VXDBListEntry> volumes;
  volumes.items = VXDBGetVolumeList(session_, writer_->string_db(), &alpha, &volumes.count);
  ASSERT_EQ(volumes.count, 1u);
  EXPECT_EQ(volumes.items[0].session_number, 3);

  VXDBListEntry volume = volumes.items[0];
  // A data list shows the contents of the session named in the entry. Pointing the copy at session
  // 1 selects the one with two "Users" records, while volumes.items[0] keeps session 3 for the
  // history below.
  volume.session_number = 1;
  Block<VXDBListEntry> top;
  top.items = VXDBGetDataList(nullptr, writer_->string_db(), writer_->data_db(), &volume, &top.count);
  ASSERT_EQ(top.count, 1u);
  EXPECT_EQ(NameOf(top.items[0].field8), "Users");
  EXPECT_EQ(top.items[0].field16, 99u);
  EXPECT_EQ(top.items[0].kind, 6);
  EXPECT_EQ(top.items[0].session_type, 10);

  Block<VXDBListEntry> files;
  // The directory entry carries its session along, so the file found is that of session 1, with a
  // D8 of 1 * 100.
  files.items = VXDBGetDataList(nullptr, writer_->string_db(), writer_->data_db(), &top.items[0], &files.count);
  ASSERT_EQ(files.count, 1u);
  EXPECT_EQ(NameOf(files.items[0].field8), "report.doc");
  EXPECT_EQ(files.items[0].field16, 100u);
  EXPECT_EQ(files.items[0].field20, 5u);
  EXPECT_EQ(files.items[0].field24, 6u);
  EXPECT_EQ(Text(files.items[0].field4), users);

  struct Case {
    const char* what;
    VXDBListEntry entry;
    // The sessions of the expected versions, newest first. File and directory entries come from
    // session 1, yet their histories reach the other sessions too; 4 is missing for its erased
    // tape and 50 because it has no session record.
    std::vector<std::uint16_t> sessions;
  };
  const Case cases[] = {{"file", files.items[0], {3, 2, 1}},
                        {"directory", top.items[0], {3, 2, 1, 1}}  /* both records of session 1 */,
                        {"volume", volumes.items[0], {3, 2, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block<VXDBVersionRecord> history;
    history.items = VXDBGetVersionHistory(session_, writer_->string_db(), &c.entry, &history.count);
    ASSERT_NE(history.items, nullptr);
    std::vector<std::uint16_t> sessions;
    for (const auto& v : history.all()) {
      sessions.push_back(v.entry.session_number);
      EXPECT_STREQ(v.tape_name, "DAILY");
      // Holds because the loop above wrote each session with its own number as s20.
      EXPECT_EQ(v.s20, v.entry.session_number);
      EXPECT_EQ(Text(v.host_id), "ALPHA");
    }
    EXPECT_EQ(sessions, c.sessions);
  }
  Block<VXDBVersionRecord> file;
  file.items = VXDBGetVersionHistory(session_, writer_->string_db(), &files.items[0], &file.count);
  EXPECT_EQ(file.items[1].entry.field16, 200u);  // D8 of session 2's record

  Block<VXDBListEntry> none;
  none.items = VXDBGetDataList(nullptr, writer_->string_db(), 0, &volume, &none.count);
  // Without a data database the call fails, which shows as a null list and not as an allocated
  // empty one.
  EXPECT_EQ(none.items, nullptr);
  EXPECT_EQ(none.count, 0u);
  VXDBListEntry tape{};
  tape.kind = 8;
  Block<VXDBVersionRecord> of_tape;
  of_tape.items = VXDBGetVersionHistory(session_, writer_->string_db(), &tape, &of_tape.count);
  // A tape entry, kind 8, has no version history, so the answer is null as well.
  EXPECT_EQ(of_tape.items, nullptr);
}

TEST_F(ListingsTest, HistoriesOfErasedTapesAreEmpty) {
  std::string top = vxcatgen::CatalogWriter::TopDirectory("ALPHA", "C:");
  for (std::uint16_t n = 1; n <= 2; ++n) {
    Session(n, 10, "ALPHA", "C:", n, erased_tape_);
    writer_->AddItem(n, 10, top, "notes.txt", 7, n);
  }
  VXDBListEntry file{};
  file.kind = 7;
  file.field4 = Id(top);
  // Built by hand as a data list would return it: the directory's path in field 4 and the name's
  // identifier in field 8. The identifiers are looked up after the loop because the items store
  // the texts.
  file.field8 = file.field12 = VXDBGetNameIDOnly(writer_->data_db(), "notes.txt");
  VXDBListEntry volume{5, 10, 1, Id("ALPHA"), Id("C:"), 0, 0, 0, 0, 0};
  // Like the volume above, but with an identifier in field 8 that leads to no string record.
  VXDBListEntry nowhere{5, 10, 1, Id("ALPHA"), 0x0100FFF1, 0, 0, 0, 0, 0};
  for (const VXDBListEntry& e : {file, volume, nowhere}) {
    Block<VXDBVersionRecord> history;
    history.items = VXDBGetVersionHistory(session_, writer_->string_db(), &e, &history.count);
    // Nothing to list is not a failure: the list is allocated and its count is 0, unlike the null
    // returned for a tape entry.
    EXPECT_NE(history.items, nullptr);
    EXPECT_EQ(history.count, 0u);
  }
}

// The same catalog through the walks here and through the server's catalog
// module, which runs the same walks next to the database files.
class ListingsWithModule : public ListingsTest {
 protected:
  void SetUp() override {
    // The module is set up before the base class makes the catalog and logs in; loading it comes
    // last because VXDBLoadEM needs the session.
    ASSERT_TRUE(ServeAsCatalogModule("libqdsdll.so"));
    ListingsTest::SetUp();
    ASSERT_EQ(VXDBLoadEM(&module_, session_), 0);
    ASSERT_NE(module_, 0);
  }
  void TearDown() override {
    // Unloading still uses the session, so it has to come before the base class logs out.
    VXDBUnloadEM(module_, session_);
    ListingsTest::TearDown();
  }

  // The volumes of `host`, through both; they must be equal byte for byte.
  std::vector<VXDBListEntry> Volumes(const std::string& host) {
    VXDBListEntry computer = Computer(host);
    Block<VXDBListEntry> walked, asked;
    walked.items = VXDBGetVolumeList(session_, writer_->string_db(), &computer, &walked.count);
    asked.items = VXDBemGetVolumeList(module_, session_, writer_->string_db(), &computer, &asked.count);
    EXPECT_NE(walked.items, nullptr);
    EXPECT_EQ(walked.count, asked.count);
    // With unequal counts the comparison would read past the shorter list; the failed count check
    // above has already reported that case.
    if (walked.count == asked.count && walked.count > 0) {
      // Compares whole entries, fields that no test looks at included, so both ways have to fill
      // them alike.
      EXPECT_EQ(std::memcmp(walked.items, asked.items, walked.count * sizeof(VXDBListEntry)), 0);
    }
    return walked.all();
  }
  // The history of `volume`, through both, equal entry for entry.
  std::vector<VXDBVersionRecord> History(const VXDBListEntry& volume) {
    Block<VXDBVersionRecord> walked, asked;
    walked.items = VXDBGetVersionHistory(session_, writer_->string_db(), &volume, &walked.count);
    asked.items = VXDBemGetVersionHistory(module_, session_, writer_->string_db(), &volume, &asked.count);
    EXPECT_EQ(walked.count, asked.count);
    // Runs to the shorter of the two counts and compares one entry at a time, so a failure names
    // the first version that differs.
    for (std::uint32_t i = 0; i < walked.count && i < asked.count; ++i) {
      EXPECT_EQ(std::memcmp(&walked.items[i], &asked.items[i], sizeof(VXDBVersionRecord)), 0) << "entry " << i;
    }
    return walked.all();
  }

  std::int16_t module_ = 0;
};

TEST_F(ListingsWithModule, AMergedVolumeHasTheHistoryOfItsPath) {
  // 150 sessions of H:\data; "H:" is not in the dictionary by itself, so the
  // merged volume's field 8 is 0. Three sessions of another volume are not
  // its versions.
  for (std::uint16_t n = 1; n <= 150; ++n) Session(n, 10, "HOTEL", "H:\\data", n);
  for (std::uint16_t n = 151; n <= 153; ++n) Session(n, 10, "HOTEL", "G:\\other", n);
  // The premise of the test: should the dictionary hold "H:", the merged volume would have an
  // identifier and the case would no longer be covered.
  ASSERT_EQ(Id("H:"), 0u);
  std::vector<VXDBListEntry> volumes = Volumes("HOTEL");
  ASSERT_EQ(volumes.size(), 2u);
  // Volumes are ordered by their newest s20, so G: with 153 comes first and H: with 150 second.
  const VXDBListEntry& h = volumes[1];
  EXPECT_EQ(h.session_number, 150);
  EXPECT_EQ(h.field8, 0u);
  EXPECT_EQ(Text(h.field12), "H:\\data");
  std::vector<VXDBVersionRecord> history = History(h);
  ASSERT_EQ(history.size(), 150u);
  for (std::size_t i = 0; i < history.size(); ++i) {
    // Newest first without a gap: entry 0 is session 150 and entry 149 is session 1. With field 8
    // at 0, the path in field 12 is what tells these versions from those of G:.
    EXPECT_EQ(history[i].entry.session_number, 150 - i);
    EXPECT_EQ(Text(history[i].path_id), "H:\\data");
  }
  EXPECT_EQ(History(volumes[0]).size(), 3u);  // G:
}

TEST_F(ListingsWithModule, ADamagedCatalogListsWhatItHolds) {
  Session(1, 10, "ALPHA", "C:\\Users", 10);
  VXDBSessionRecord dangling_host = Damaged(2, 10, tape_);  // neither host nor path has a text
  dangling_host.s20 = 20;
  ASSERT_NE(writer_->AddSessionRecord(dangling_host), 0u);
  VXDBSessionRecord missing_path = Damaged(3, 10, tape_);  // ALPHA's, its path has no text
  missing_path.host_id = Id("ALPHA");
  missing_path.s20 = 30;
  ASSERT_NE(writer_->AddSessionRecord(missing_path), 0u);

  Block<VXDBListEntry> walked, asked;
  walked.items = VXDBGetServerList(session_, 0, &walked.count);
  asked.items = VXDBemGetServerList(module_, session_, 0, &asked.count);
  // Three sessions but two computers: session 3 belongs to ALPHA and merges with session 1.
  ASSERT_EQ(walked.count, 2u);
  ASSERT_EQ(asked.count, 2u);
  EXPECT_EQ(std::memcmp(walked.items, asked.items, 2 * sizeof(VXDBListEntry)), 0);
  EXPECT_EQ(Text(walked.items[0].field8), "ALPHA");
  // The entry keeps the identifier from the record although it leads to no text, so the computer
  // can still be asked for its volumes.
  EXPECT_EQ(walked.items[1].field8, dangling_host.host_id);
  Block<VXDBComputerEntry> computers;
  computers.items = VXDBGetComputerList(session_, &computers.count);
  EXPECT_EQ(computers.count, 2u);

  // ALPHA's volumes: C: and the bare volume of the path without a text.
  std::vector<VXDBListEntry> volumes = Volumes("ALPHA");
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].session_number, 3);
  // A path without a text has no drive to split off, so its own identifier stands as the volume.
  // With an s20 of 30 it comes before C:\Users with 10.
  EXPECT_EQ(volumes[0].field8, missing_path.path_id);
  EXPECT_EQ(volumes[1].session_number, 1);
  EXPECT_EQ(Text(volumes[1].field12), "C:\\Users");
  // The dangling host's volume, reached through its server-list entry.
  EXPECT_EQ(Volumes("").size(), 0u);  // no text, no identifier
  VXDBListEntry dangling = walked.items[1];
  VXDBListEntry computer{};
  // The host is matched by identifier, so its volume is found although no text could have led to
  // it.
  computer.field8 = dangling.field8;
  Block<VXDBListEntry> of_dangling;
  of_dangling.items = VXDBGetVolumeList(session_, writer_->string_db(), &computer, &of_dangling.count);
  EXPECT_EQ(of_dangling.count, 1u);
}

}  // namespace
}  // namespace catclient_test
