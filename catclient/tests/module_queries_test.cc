// The catalog queries answered by the extension module, against the real
// server with the scripted test module in its place: what each function
// asks for, how the pages are gathered, and what is done with them here.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "callhub.h"
#include "catalog_fixture.h"
#include "catclient.h"
#include "context.h"
#include "em_call.h"
#include "plat/fake_clock.h"
#include "plat/fake_eventlog.h"
#include "plat/root.h"
#include "recstub.h"

namespace {

using catclient::EmRequest;
using Request = std::vector<std::string>;  // the function number, then type:value each

// Each test loads the scripted module through a real login, queues replies under the number of the
// function it expects to be called, runs a client query, and then compares both the result and the
// log of requests. Replies wait per function, oldest first, and a function with none left gets
// status 0 and no results, which is how paging runs dry. Queue must therefore come before the
// query it serves. Requests empties the module's log as it reads it, so every look shows just what
// was sent since the one before.
constexpr std::uint16_t kQueue = 901;
// Both numbers must match those in scripted_module.cc, where a call under another number is logged
// as an ordinary query.
constexpr std::uint16_t kLog = 902;

// The fixture gives each test its own login, module handle and two open databases. The queued
// replies and the log belong to the module's session, so they start empty with each VXDBLoadEM.
class ModuleQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(catclient_test::ServeAsCatalogModule("libscriptmod.so"));
  }
  void SetUp() override {
    ASSERT_TRUE(catclient_test::EnsureServer());
    ASSERT_TRUE(catclient::Load(platform_));
    session_ = catclient_test::Login();
    ASSERT_NE(session_, 0);
    ASSERT_EQ(VXDBLoadEM(&handle_, session_), 0);
    strings_ = catclient_test::OpenDb(session_, "vxobject");
    data_ = catclient_test::OpenDb(session_, "vxtpsdat");
    ASSERT_NE(strings_, 0u);
    ASSERT_NE(data_, 0u);
  }
  // Released in reverse order: the databases and the module are given up while the session they
  // were opened on is still logged in. This also runs after a failed SetUp, with whatever handles
  // are still 0.
  void TearDown() override {
    d_iclose(strings_);
    d_iclose(data_);
    VXDBUnloadEM(handle_, session_);
    s_logout(session_);
    catclient::Unload();
  }

  // Queues the module's answer to the next request of `function`.
  void Queue(std::uint16_t function, std::int16_t status, const std::function<void(EmRequest&)>& results) {
    EmRequest r(8);
    // The module takes the first two values as the target function and the status, and refuses the
    // request unless they are an unsigned short and a short, in that order. What `results` adds
    // after them is sent back unchanged.
    r.UShort(function).Short(status);
    results(r);
    // Starts at -1 so that a call that leaves the status unset fails the check below.
    std::int16_t st = -1;
    ASSERT_EQ(rpc_emCall(handle_, kQueue, r.list(), nullptr, &st, session_), 0);
    ASSERT_EQ(st, 0);
  }
  // A page: `bytes` of records (none for null) and the count `n`.
  void QueuePage(std::uint16_t function, const void* data, std::size_t bytes, std::uint32_t n,
                 std::int16_t status = 0) {
    // The byte count travels in 16 bits, so a page must stay below 65536 bytes. `n` is sent
    // separately from the data, which lets a test report a count that the bytes do not bear out.
    Queue(function, status, [&](EmRequest& r) { r.Bytes(data, static_cast<std::uint16_t>(bytes)).ULong(n); });
  }
  // The requests the module got since the last look.
  std::vector<Request> Requests() {
    // Function 902 returns the log as one string and clears it; neither 901 nor 902 is logged
    // itself.
    EmRequest r(2);
    RpcParmList* reply = nullptr;
    std::int16_t st = -1;
    EXPECT_EQ(rpc_emCall(handle_, kLog, r.list(), &reply, &st, session_), 0);
    const char* log = nullptr;
    if (reply) rpc_getParm(reply, &log, nullptr);
    std::vector<Request> out;
    // The stream takes a copy of the text, so the reply can be freed once the lines are parsed.
    std::istringstream lines(log ? log : "");
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      Request request;
      // Words are split at white space, so a logged string with a space in it would come apart
      // into several values. The blocks arrive as hex and the database names have no spaces.
      for (std::string w; words >> w;) request.push_back(w);
      out.push_back(request);
    }
    rpc_freeParmList(reply);
    return out;
  }
  static std::string Hex(const void* data, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
      char two[3];
      // Lower-case, two digits a byte, exactly as the module writes byte blocks to its log; the
      // third char holds the NUL.
      std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char*>(data)[i]);
      out += two;
    }
    return out;
  }

  // The clock and the event log are declared before platform_ because members are initialised in
  // that order and platform_ is built from both.
  plat::FakeClock clock_;
  plat::FakeEventLog events_;
  plat::Platform platform_{plat::Root::At(quorbis_test::Root()), clock_, events_};
  std::int16_t session_ = 0;
  std::int16_t handle_ = 0;
  std::uint32_t strings_ = 0, data_ = 0;
};

// List entries whose session numbers count up from 1.
std::vector<VXDBListEntry> Entries(std::uint32_t n) {
  std::vector<VXDBListEntry> e(n);
  // The number is 16 bits wide, so it would wrap to 0 at the 65536th entry.
  for (std::uint32_t i = 0; i < n; ++i) {
    e[i].kind = 9;
    e[i].session_number = static_cast<std::uint16_t>(i + 1);
  }
  return e;
}

// Records that are zero except for the session number, in the order given.
std::vector<VXDBVersionRecord> Versions(const std::vector<std::uint16_t>& sessions) {
  std::vector<VXDBVersionRecord> v(sessions.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i].entry.session_number = sessions[i];
  }
  return v;
}

TEST_F(ModuleQueries, PagesAreAskedForWhileTheLastOneCameFull) {
  // One queued reply. Records sent and count reported are kept apart so that a case can make them
  // disagree.
  struct Page {
    std::uint32_t records;  // sent
    std::int64_t reported = -1;  // the count the reply gives; -1: `records`
    std::int16_t status = 0;
    bool null_data = false;
  };
  enum List { kServers, kItemHistory, kVolumeHistory };
  struct Case {
    const char* what;
    List list;
    std::vector<Page> pages;
    // The number of requests expected, including the last one that brings nothing when the page
    // before it was full.
    std::size_t requests;
    std::uint32_t count;
  };
  // A page is full at 512 computers or at 100 versions, judged by the reported count. With 600
  // reported, 512 are copied and a second request follows; with 10 sent but 20 reported, 10 are
  // copied and the paging ends, since 20 is below 512. A status other than 0 or missing data ends
  // it as well, even at a count of 512.
  const Case cases[] = {
      {"512 computers: a second request, which brings none", kServers, {{512}}, 2, 512},
      {"511 computers: one request", kServers, {{511}}, 1, 511},
      {"pages are appended", kServers, {{512}, {512}, {3}}, 3, 1027},
      {"a full page with a status ends the paging", kServers, {{512, -1, 5}}, 1, 512},
      {"a full count without data adds nothing and ends it", kServers, {{0, 512, 0, true}}, 1, 0},
      {"a count beyond the page copies one page", kServers, {{600}}, 2, 512},
      {"a count beyond the data copies what came", kServers, {{10, 20}}, 1, 10},
      {"a history of 100 takes two requests", kItemHistory, {{100}}, 2, 100},
      {"a history of 99 takes one", kItemHistory, {{99}}, 1, 99},
      {"a volume history pages the same way", kVolumeHistory, {{100}, {1}}, 2, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint16_t function = c.list == kServers ? 8 : c.list == kItemHistory ? 6 : 7;
    // All pages are queued before the call, as the client fetches them within one call.
    for (const Page& p : c.pages) {
      const std::uint32_t reported = p.reported < 0 ? p.records : static_cast<std::uint32_t>(p.reported);
      if (c.list == kServers) {
        std::vector<VXDBListEntry> e = Entries(p.records);
        QueuePage(function, p.null_data ? nullptr : e.data(), e.size() * sizeof e[0], reported, p.status);
      } else {
        // Session number 1 throughout, because an item's history leaves records with session
        // number 0 out of its count.
        std::vector<VXDBVersionRecord> v = Versions(std::vector<std::uint16_t>(p.records, 1));
        QueuePage(function, p.null_data ? nullptr : v.data(), v.size() * sizeof v[0], reported, p.status);
      }
    }
    // Neither 0 nor an expected count, so a count that was never written shows up.
    std::uint32_t count = 99;
    void* block = nullptr;
    if (c.list == kServers) {
      block = VXDBemGetServerList(handle_, session_, 1, &count);
    } else {
      VXDBListEntry item{};
      // The same client function serves both histories: kind 7 leads to module function 6 and kind
      // 5 to function 7.
      item.kind = c.list == kItemHistory ? 7 : 5;
      block = VXDBemGetVersionHistory(handle_, session_, strings_, &item, &count);
    }
    // Even the case that ends with a count of 0 gets a block, which has to be freed like the
    // others.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(count, c.count);
    if (c.list == kServers && count > 0) {
      // In the order the pages brought them: 1.. on each page.
      auto* e = static_cast<VXDBListEntry*>(block);
      EXPECT_EQ(e[0].session_number, 1);
      // The numbering restarts on each page: 1027 entries end with the third of the last page
      // (1027 % 512 = 3), while 512 entries end with 512 itself, where the remainder is 0.
      EXPECT_EQ(e[count - 1].session_number, count % 512 == 0 ? 512 : count % 512);
    }
    VXDBFreeList(block);
    std::vector<Request> sent = Requests();
    ASSERT_EQ(sent.size(), c.requests);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i][0], std::to_string(function));
      EXPECT_EQ(sent[i].back(), i == 0 ? "6:1" : "6:0");  // the first-page flag
      if (i > 0) {
        // Follow-up requests carry no position. They repeat the first one value for value, apart
        // from the flag at the end.
        EXPECT_EQ(Request(sent[i].begin(), sent[i].end() - 1), Request(sent[0].begin(), sent[0].end() - 1));
      }
    }
    Requests();
  }
}

// Nothing is queued here, so each query gets an empty reply and stops after a single request,
// whose function number, value types and order are then compared as a whole.
TEST_F(ModuleQueries, EachFunctionSendsItsValuesWithTheirTypes) {
  VXDBListEntry entry{};
  entry.kind = 7;
  entry.session_type = 24;
  entry.session_number = 300;
  entry.field4 = 0x01020304;
  VXDBTapeEntry tape{};
  tape.kind = 8;
  std::strcpy(tape.name, "MONDAY");
  tape.id_a = 17;
  // The session goes to the module under the number rpc_remoteSess gives for it, not the client's
  // own, and as an unsigned short.
  const std::string rs = "11:" + std::to_string(static_cast<std::uint16_t>(rpc_remoteSess(session_)));
  std::uint32_t n = 0, value = 0;
  std::int16_t st = 0;
  double d = 0;
  char text[VXDB_DISK_SPACE_TEXT_SIZE];
  struct Case {
    std::function<void()> call;
    Request expected;
  };
  // Expected values read as type:value, with an open database shown by name. The negative numbers
  // show which values are sent signed, and 0x80000001 must arrive as 2147483649, so its top bit
  // may not turn into a sign. List entries are compared byte for byte through Hex.
  const Case cases[] = {
      {[&] { VXDBemPurgeCatUp(handle_, session_, strings_, data_, &value); }, {"1", rs, "10:@vxobject", "10:@vxtpsdat"}},
      {[&] { VXDBemPurgeCatSession(handle_, session_, strings_, data_, -70000, -3, &value); },
       {"2", rs, "10:@vxobject", "10:@vxtpsdat", "5:-70000", "6:-3"}},
      {[&] { VXDBFreeList(VXDBemGetDetailList(handle_, session_, data_, -2, &n, 9, &st)); },
       {"4", "10:@vxtpsdat", "6:-2", "6:9"}},
      {[&] { VXDBemGetDiskSpace(handle_, session_, text, &d, &d, &d, &d); }, {"5"}},
      {[&] { VXDBFreeList(VXDBemGetVersionHistory(handle_, session_, strings_, &entry, &n)); },
       {"6", rs, "10:@vxobject", "10:@vxtpsdat", "7:" + Hex(&entry, sizeof entry), "6:1"}},
      {[&] { VXDBFreeList(VXDBemGetVolumeVersionHistory(handle_, session_, strings_, &entry, &n)); },
       {"7", rs, "10:@vxobject", "10:@vxtape", "7:" + Hex(&entry, sizeof entry), "6:1"}},
      {[&] { VXDBFreeList(VXDBemGetServerList(handle_, session_, 0x80000001u, &n)); },
       {"8", "10:@vxtape", "9:2147483649", "6:1"}},
      {[&] { VXDBFreeList(VXDBemGetVolumeList(handle_, session_, strings_, &entry, &n)); },
       {"9", "10:@vxtape", "7:" + Hex(&entry, sizeof entry), "6:1"}},
      {[&] { VXDBFreeList(VXDBemGetTapeList(handle_, session_, &n)); }, {"10", "10:@vxtape", "6:1"}},
      {[&] { VXDBFreeList(VXDBemGetSessionList(handle_, session_, &tape, &n)); },
       {"11", "10:@vxtape", "7:" + Hex(&tape, sizeof tape), "6:1"}},
      {[&] { VXDBFreeList(VXDBemGetJobRecList(handle_, session_, data_, &n, 4, &st)); }, {"12", "10:@vxtpsdat", "6:4"}},
      {[&] { VXDBFreeList(VXDBemGetTapeRecList(handle_, session_, data_, &n, 5, &st)); }, {"13", "10:@vxtpsdat", "6:5"}},
      {[&] { VXDBFreeList(VXDBemGetSessRecList(handle_, session_, data_, 1, 2, &n, 3, &st)); },
       {"14", "10:@vxtpsdat", "6:1", "6:2", "6:3"}},
      {[&] { VXDBFreeList(VXDBemGetFileByTapeView(handle_, session_, data_, 7, 1, &n, &st)); },
       {"15", "10:@vxtpsdat", "6:7", "6:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected[0]);
    c.call();
    std::vector<Request> sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], c.expected);
  }
}

TEST_F(ModuleQueries, TheDataListSendsTheDirectorysPath) {
  const std::uint32_t host = VXDBGetStringID(strings_, "HOST");
  const std::uint32_t volume = VXDBGetStringID(strings_, "C:");
  // The path is the host, a slash and the volume joined into one string. Its identifier, not those
  // of the two parts, is what the request has to carry.
  const std::uint32_t path = VXDBGetStringID(strings_, "HOST/C:");
  ASSERT_NE(path, 0u);
  VXDBListEntry parent{};
  parent.kind = 5;
  parent.session_type = 23;
  // 65535 is sent as a signed short, so the request shows it as -1.
  parent.session_number = 65535;
  parent.field4 = host;
  parent.field8 = volume;
  std::vector<VXDBListEntry> items = Entries(2);
  QueuePage(3, items.data(), items.size() * sizeof items[0], 2);
  std::uint32_t count = 0;
  VXDBListEntry* list = VXDBemGetDataList(handle_, session_, strings_, data_, &parent, &count);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 2u);
  VXDBFreeList(list);
  EXPECT_EQ(Requests(), (std::vector<Request>{
                            {"3", "10:@vxtpsdat", "6:-1", "5:" + std::to_string(static_cast<std::int32_t>(path)), "1:23",
                             "6:1"}}));
}

TEST_F(ModuleQueries, HistoriesComeNewestFirstAndTheVolumeMergesAsTheClientSideList) {
  // Out of order on purpose and with one session number 0, which stands for a dropped version.
  std::vector<VXDBVersionRecord> v = Versions({3, 0, 9, 5});
  struct Case {
    std::uint8_t kind;
    std::uint32_t count;
  };
  for (Case c : {Case{6, 3}, Case{5, 4}}) {  // a dropped version counts only in a volume's history
    SCOPED_TRACE(c.kind);
    // Four records are far below a full page of 100, so each history takes one request.
    QueuePage(c.kind == 5 ? 7 : 6, v.data(), v.size() * sizeof v[0], 4);
    VXDBListEntry item{};
    item.kind = c.kind;
    std::uint32_t count = 0;
    VXDBVersionRecord* h = VXDBemGetVersionHistory(handle_, session_, strings_, &item, &count);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(count, c.count);
    std::vector<int> order;
    // Reads all four records whatever the count says: for kind 6 the count is 3, yet the dropped
    // version still lies in the block, sorted to the end.
    for (int i = 0; i < 4; ++i) order.push_back(h[i].entry.session_number);
    EXPECT_EQ(order, (std::vector<int>{9, 5, 3, 0}));
    VXDBFreeList(h);
  }
  Requests();

  // A drive with a directory and the bare drive: the bare one stays.
  std::vector<VXDBListEntry> volumes(2);
  // Both entries share field4 and the drive letter, so they merge into one. The bare drive wins
  // with session number 4 although the entry with the directory has the higher number 7.
  volumes[0] = VXDBListEntry{5, 10, 7, 1, VXDBGetStringID(strings_, "D:\\work"), 0, 5, 0, 0, 0};
  volumes[1] = VXDBListEntry{5, 10, 4, 1, VXDBGetStringID(strings_, "D:"), 0, 3, 0, 0, 0};
  QueuePage(9, volumes.data(), volumes.size() * sizeof volumes[0], 2);
  VXDBListEntry computer{};
  std::uint32_t count = 0;
  VXDBListEntry* list = VXDBemGetVolumeList(handle_, session_, strings_, &computer, &count);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(list[0].session_number, 4);
  EXPECT_EQ(list[0].field8, VXDBGetStringIDOnly(strings_, "D:"));
  VXDBFreeList(list);
}

TEST_F(ModuleQueries, OneRequestQueriesFillTheirBlock) {
  std::vector<unsigned char> details(40 * VXDB_DETAIL_RECORD_SIZE);
  // Since 7 is odd, the bytes repeat only after 256 positions, so records copied to a slightly
  // wrong offset would not compare equal.
  for (std::size_t i = 0; i < details.size(); ++i) details[i] = static_cast<unsigned char>(i * 7);
  QueuePage(4, details.data(), details.size(), 40);
  std::uint32_t count = 0;
  // Set to 9 so that the 0 checked below must have been written by the call.
  std::int16_t status = 9;
  auto* block = static_cast<unsigned char*>(VXDBemGetDetailList(handle_, session_, data_, 1, &count, 2, &status));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(count, 40u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::memcmp(block, details.data(), details.size()), 0);
  VXDBFreeList(block);

  // More than the block holds: what fits; a status comes with no records.
  std::vector<VXDBTapeRecord> many(31);
  QueuePage(13, many.data(), many.size() * sizeof many[0], 31);
  VXDBFreeList(VXDBemGetTapeRecList(handle_, session_, data_, &count, 0, &status));
  EXPECT_EQ(count, 30u);
  QueuePage(12, nullptr, 0, 0, 6);
  block = static_cast<unsigned char*>(VXDBemGetJobRecList(handle_, session_, data_, &count, 0, &status));
  // A status with no records still yields a block here, which the caller frees; the files by tape
  // below return null in the same situation.
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(status, 6);
  VXDBFreeList(block);

  // Files by tape: a block of exactly the records that came, or none.
  std::vector<unsigned char> files(3 * VXDB_FILE_BY_TAPE_RECORD_SIZE, 0xAB);
  QueuePage(15, files.data(), files.size(), 3);
  block = static_cast<unsigned char*>(VXDBemGetFileByTapeView(handle_, session_, data_, 0, 1, &count, &status));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::memcmp(block, files.data(), files.size()), 0);
  VXDBFreeList(block);
  QueuePage(15, nullptr, 0, 0, 2);
  EXPECT_EQ(VXDBemGetFileByTapeView(handle_, session_, data_, 0, 1, &count, &status), nullptr);
  EXPECT_EQ(status, 2);
  // One each for the details, the tape records and the jobs, and two for the files by tape.
  EXPECT_EQ(Requests().size(), 5u);
  EXPECT_EQ(VXDBemGetFileByTapeView(handle_, session_, data_, 0, 0, &count, &status), nullptr);
  EXPECT_TRUE(Requests().empty());  // b = 0 asks nothing
}

TEST_F(ModuleQueries, DiskSpaceAndPruningTakeTheirResults) {
  // The text is cut to its record, whatever the module sends: the caller's
  // buffer has no size argument.
  const std::string long_text(VXDB_DISK_SPACE_TEXT_SIZE + 40, 'd');
  Queue(5, 0, [&](EmRequest& r) {
    double values[] = {1.5, 2e12, -3, 0.25};
    // The string and the doubles are put into the list directly, in the order in which the client
    // hands them out.
    rpc_putParm(r.list(), RPC_T_STRING, long_text.c_str(), 0);
    for (double v : values) rpc_putParm(r.list(), RPC_T_DOUBLE, &v, 0);
  });
  // The 64 spare bytes are more than the 40 by which the text exceeds its record, so an uncut copy
  // would stay inside this array and be caught by the check for 'x' rather than damage the stack.
  char text[VXDB_DISK_SPACE_TEXT_SIZE + 64];
  std::memset(text, 'x', sizeof text);
  double v[4] = {9, 9, 9, 9};
  EXPECT_EQ(VXDBemGetDiskSpace(handle_, session_, text, &v[0], &v[1], &v[2], &v[3]), 0);
  // One character less than the record size, which leaves room for the NUL.
  EXPECT_EQ(std::string(text), long_text.substr(0, VXDB_DISK_SPACE_TEXT_SIZE - 1));
  EXPECT_EQ(text[VXDB_DISK_SPACE_TEXT_SIZE], 'x');  // nothing past the record
  EXPECT_EQ(v[0], 1.5);
  EXPECT_EQ(v[1], 2e12);
  EXPECT_EQ(v[2], -3);
  EXPECT_EQ(v[3], 0.25);

  // The status rule: the call's result when the call failed, else the
  // module's status.
  Queue(1, 0, [](EmRequest& r) { r.ULong(77); });
  // A status of 4 does not discard the result: the caller gets both the 4 and the value 78.
  Queue(2, 4, [](EmRequest& r) { r.ULong(78); });
  std::uint32_t value = 1;
  EXPECT_EQ(VXDBemPurgeCatUp(handle_, session_, strings_, data_, &value), 0);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(VXDBemPurgeCatSession(handle_, session_, strings_, data_, 1, 2, &value), 4);
  EXPECT_EQ(value, 78u);
  // A session number that was never logged in makes the call itself fail, so its own error is
  // returned, and the value left from the call before is reset to 0.
  const std::int16_t unknown_session = 30000;
  EXPECT_EQ(VXDBemPurgeCatUp(handle_, unknown_session, strings_, data_, &value), RPC_S_NOSESSION);
  EXPECT_EQ(value, 0u);
  std::int16_t status = 0;
  std::uint32_t count = 5;
  VXDBFreeList(VXDBemGetDetailList(handle_, unknown_session, strings_, 1, &count, 1, &status));
  EXPECT_EQ(status, RPC_S_NOSESSION);
  EXPECT_EQ(count, 0u);
  Requests();
}

TEST_F(ModuleQueries, NoHandleSessionOrDatabaseAsksNothing) {
  VXDBListEntry entry{};
  // Kind 6 is one the item history accepts, so a null result in the loop comes from the missing
  // handle and not from the kind.
  entry.kind = 6;
  VXDBTapeEntry tape{};
  const std::int16_t h = handle_, s = session_;
  const std::uint32_t db = strings_;
  std::uint32_t n = 1, value = 1;
  std::int16_t st = 1;
  char text[4] = "x";
  double d = 1;
  // Each call with its required handles, then each of them 0 in turn.
  struct Case {
    const char* what;
    std::function<const void*(std::int16_t h, std::int16_t s, std::uint32_t db)> call;
    // Tells the loop whether there is a third turn, with the database set to 0.
    bool needs_db;
    // Marks the calls that write `st`; for the others it starts at 0, so the one check in the loop
    // fits both.
    bool has_status = false;
  };
  const Case cases[] = {
      {"data list", [&](auto h, auto s, auto db) { return VXDBemGetDataList(h, s, db, db, &entry, &n); }, true},
      {"history", [&](auto h, auto s, auto db) { return VXDBemGetVersionHistory(h, s, db, &entry, &n); }, true},
      {"volume history", [&](auto h, auto s, auto db) { return VXDBemGetVolumeVersionHistory(h, s, db, &entry, &n); },
       true},
      {"servers", [&](auto h, auto s, auto) { return VXDBemGetServerList(h, s, 0, &n); }, false},
      {"volumes", [&](auto h, auto s, auto db) { return VXDBemGetVolumeList(h, s, db, &entry, &n); }, true},
      {"tapes", [&](auto h, auto s, auto) { return VXDBemGetTapeList(h, s, &n); }, false},
      {"sessions", [&](auto h, auto s, auto) { return VXDBemGetSessionList(h, s, &tape, &n); }, false},
      {"details", [&](auto h, auto s, auto db) { return VXDBemGetDetailList(h, s, db, 0, &n, 0, &st); }, true, true},
      {"jobs", [&](auto h, auto s, auto db) { return VXDBemGetJobRecList(h, s, db, &n, 0, &st); }, true, true},
      {"tape records", [&](auto h, auto s, auto db) { return VXDBemGetTapeRecList(h, s, db, &n, 0, &st); }, true, true},
      {"session records",
       [&](auto h, auto s, auto db) { return VXDBemGetSessRecList(h, s, db, 0, 0, &n, 0, &st); }, true, true},
      {"files by tape", [&](auto h, auto s, auto db) { return VXDBemGetFileByTapeView(h, s, db, 0, 1, &n, &st); },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Turn 0 clears the module handle, turn 1 the session and turn 2 the database, while the
    // others stay valid.
    for (int zero = 0; zero < (c.needs_db ? 3 : 2); ++zero) {
      // Reset before each turn, so that the 0 expected afterwards was written by this very call.
      n = 1;
      st = c.has_status ? 1 : 0;
      EXPECT_EQ(c.call(zero == 0 ? 0 : h, zero == 1 ? 0 : s, zero == 2 ? 0 : db), nullptr) << zero;
      EXPECT_EQ(n, 0u) << zero;
      EXPECT_EQ(st, 0) << zero;
    }
  }
  // Kind 8 has no history, so even valid handles give null and send no request.
  entry.kind = 8;
  EXPECT_EQ(VXDBemGetVersionHistory(h, s, db, &entry, &n), nullptr);
  // The calls that answer a status return 0 at once without a module.
  EXPECT_EQ(VXDBemPurgeCatUp(0, s, db, db, &value), 0);
  EXPECT_EQ(value, 0u);
  value = 1;
  EXPECT_EQ(VXDBemPurgeCatSession(0, s, db, db, 1, 1, &value), 0);
  EXPECT_EQ(value, 0u);
  // First without a module handle, then without a session. The one `d` takes all four numbers, so
  // this shows that 0 is written but not by which argument.
  for (std::int16_t zero : {0, 1}) {
    text[0] = 'x';
    d = 1;
    EXPECT_EQ(VXDBemGetDiskSpace(zero == 0 ? 0 : h, zero == 1 ? 0 : s, text, &d, &d, &d, &d), 0);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(d, 0);
  }
  // Asked through the fixture's valid handle at the very end, so it covers every call above,
  // including the one with kind 8.
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
