// The catalog module's pruning, detail, disk-space and record-list
// functions through its module table, in this process, on catalogs that a
// running quorbisd writes: the module reads (and prunes) the same files
// from another process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "catalog_purge.h"
#include "catalog_writer.h"
#include "catclient.h"
#include "module_client.h"
#include "plat/clock.h"
#include "recstub.h"
#include "vxem_records.h"

namespace qdsdll_test {
namespace {

// Status for a request whose values are missing, too many, of the wrong type or out of range.
constexpr std::int16_t kBadRequest = -1;
// Status for a handle that is not open in the client session, and also for one that is open on a
// database other than the function works on, such as the tape handle given to the detail list.
constexpr std::int16_t kUnknownDatabase = -41;
// Function numbers of the module's table. The record-size table of the paging test is indexed by
// them too, so a changed or added number has to fit there as well.
constexpr std::uint16_t kPurgeCatUp = 1, kPurgeCatSession = 2, kDetailList = 4, kDiskSpace = 5, kJobRecList = 12,
                        kTapeRecList = 13, kSessRecList = 14, kFileByTape = 15;

// These helpers differ in the type tag put with the value, and the module checks the tag: a page
// number sent with PutLong where a short is expected is refused with kBadRequest.
void PutShort(RpcParmList* list, std::int16_t value) { rpc_putParm(list, RPC_T_SHORT, &value, 0); }
void PutUShort(RpcParmList* list, std::uint16_t value) { rpc_putParm(list, RPC_T_USHORT, &value, 0); }
void PutULong(RpcParmList* list, std::uint32_t value) { rpc_putParm(list, RPC_T_ULONG, &value, 0); }
void PutLong(RpcParmList* list, std::int32_t value) { rpc_putParm(list, RPC_T_LONG, &value, 0); }

// The catalog of the list tests: 31 tapes (tape 2 erased); sessions 1 to
// 59 on tape n % 3 + 1, of type 10 when odd and 20 when even, session 60 on
// tape 77, which has no record; 150 files in session 1, one directory in
// session 4.
constexpr std::uint16_t kTapes = 31, kSessions = 60, kFiles = 150;
// The most file-by-tape entries one reply holds.
constexpr std::uint32_t kMaxFiles = 1600;

// Each test starts from a new catalog, with writer_ filling it through the server and module_
// attached to the same directory in this process. Requests go to the module directly by Page or
// module_->Call, or through the server by the VXDBem calls, so a test can compare both routes.
// Sessions and Items look at the outcome with the server's handles rather than through the module.
class RecordFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server loads the built module for the calls that go through it.
    quorbis_test::SetServerString("ModuleDirectory", quorbis_test::TestModuleDirectory());
    // The ASSERT lines end SetUp at the first failure, and TearDown still runs then, so members
    // after that point keep their null or zero values.
    ASSERT_TRUE(catclient_test::FreshCatalog());
    session_ = catclient_test::Login();
    ASSERT_NE(session_, 0);
    writer_ = std::make_unique<vxcatgen::CatalogWriter>(session_);
    ASSERT_TRUE(writer_->ok());
    tape_db_ = catclient_test::OpenDb(session_, "vxtape", "s");
    ASSERT_NE(tape_db_, 0u);
    module_ = std::make_unique<InProcessModule>(ModuleLibrary(), quorbis_test::Root() + "/db", SchemaDirectory());
    ASSERT_TRUE(module_->attached()) << module_->error();
    // The module is handed server-form handles, so the names are registered under those and not
    // under the client handles. This has to come after both databases are open, as the handles are
    // translated from the open ones.
    module_->SetDatabase(RemoteTapes(), "vxtape");
    module_->SetDatabase(RemoteData(), "vxtpsdat");
  }
  void TearDown() override {
    // Teardown runs in reverse: the module lets go of the files first, then the tape handle and
    // the writer, and the login session they were opened under goes last.
    module_.reset();
    if (tape_db_) d_iclose(tape_db_);
    writer_.reset();
    s_logout(session_);
  }

  void WriteListCatalog() {
    // The last argument marks a tape as erased, so of T1 to T31 just T2 is.
    for (std::uint16_t i = 1; i <= kTapes; ++i) writer_->AddTape(("T" + std::to_string(i)).c_str(), i, 0, i == 2);
    for (std::uint16_t n = 1; n <= kSessions; ++n) {
      VXDBSessionRecord r{};
      r.session_number = n;
      // Session 1 falls on tape 2 (1 % 3 + 1), session 2 on tape 3 and session 3 on tape 1. Tape 2
      // therefore gets sessions 1, 4, 7 up to 58, which is 20 of them, and the even ones, 4, 10 up
      // to 58, are the 10 of type 20. The expected counts in the tests rest on this.
      r.tape_number = n == kSessions ? 77 : n % 3 + 1;
      r.session_type = n % 2 ? 10 : 20;
      r.s20 = n * 10u;
      ASSERT_NE(writer_->AddSession(r, "HOST", "C:\\"), 0u);
    }
    // The running number i is stored with each file as well as in its name, so a test can tell by
    // it which file a detail record describes.
    for (std::uint32_t i = 0; i < kFiles; ++i) writer_->AddItem(1, 10, "HOST\\C:", "f" + std::to_string(i), 7, i);
    writer_->AddItem(4, 10, "HOST\\C:", "docs", 6, 1);
  }

  // Client handles serve the VXDBem and d_ calls; the module called directly needs the server's
  // form of the same handle. Mixing the two would name a database the host table does not know.
  std::uint32_t RemoteTapes() const { return rpc_remoteDb(tape_db_); }
  std::uint32_t RemoteData() const { return rpc_remoteDb(writer_->data_db()); }

  // Sends the handle first and then the shorts in the order given. For the paged lists the last
  // short is the page, counted from 0; for files by tape it is the largest number of entries
  // wanted.
  InProcessModule::Reply Page(std::uint16_t function, std::uint32_t db, std::vector<std::int16_t> shorts) {
    return module_->Call(function, [&](RpcParmList* l) {
      PutULong(l, db);
      for (std::int16_t v : shorts) PutShort(l, v);
    });
  }

  std::set<std::uint16_t> Sessions() { return catclient_test::SessionNumbers(tape_db_); }
  std::uint32_t Items(std::uint16_t session) { return catclient_test::DataRecordCount(writer_->data_db(), session); }

  std::int16_t session_ = 0;
  std::unique_ptr<vxcatgen::CatalogWriter> writer_;
  std::uint32_t tape_db_ = 0;
  std::unique_ptr<InProcessModule> module_;
};

TEST_F(RecordFunctionsTest, ARequestThatIsShortMalformedOrNamesAnotherDatabaseIsRefused) {
  // SetUp registers the tape and data handles alone, so this one stands for a handle the client
  // session does not have open.
  const std::uint32_t tapes = RemoteTapes(), data = RemoteData(), unknown = 0x7FFF0001;
  // The prune functions take the caller's remote session id as their first value and refuse any
  // other, which is why one case sends me + 1.
  const std::uint16_t me = static_cast<std::uint16_t>(module_->remote_session());
  struct Case {
    const char* what;
    std::uint16_t function;
    InProcessModule::Values values;
    std::int16_t status;
  };
  // Most cases spoil a valid request in a single place, so the status shows which check refused
  // it. In the swapped case both handles are open, but each names the wrong database for its
  // position, and the answer is kUnknownDatabase instead of kBadRequest.
  const Case cases[] = {
      {"prune: no values", kPurgeCatUp, nullptr, kBadRequest},
      {"prune: another session's id", kPurgeCatUp,
       [&](RpcParmList* l) { PutUShort(l, me + 1), PutULong(l, tapes), PutULong(l, data); }, kBadRequest},
      {"prune: the databases swapped", kPurgeCatUp,
       [&](RpcParmList* l) { PutUShort(l, me), PutULong(l, data), PutULong(l, tapes); }, kUnknownDatabase},
      {"prune: a value to spare", kPurgeCatUp,
       [&](RpcParmList* l) { PutUShort(l, me), PutULong(l, tapes), PutULong(l, data), PutShort(l, 1); }, kBadRequest},
      {"prune one: no session number", kPurgeCatSession,
       [&](RpcParmList* l) { PutUShort(l, me), PutULong(l, tapes), PutULong(l, data), PutLong(l, 0); }, kBadRequest},
      {"prune one: text for a number", kPurgeCatSession,
       [&](RpcParmList* l) {
         // The number of values is right here, five as in a valid request; only the type of the
         // last one is wrong.
         PutUShort(l, me), PutULong(l, tapes), PutULong(l, data), PutLong(l, 0);
         rpc_putParm(l, RPC_T_STRING, "1", 0);
       },
       kBadRequest},
      {"details: no page", kDetailList, [&](RpcParmList* l) { PutULong(l, data), PutShort(l, 1); }, kBadRequest},
      {"details: a negative page", kDetailList,
       [&](RpcParmList* l) { PutULong(l, data), PutShort(l, 1), PutShort(l, -1); }, kBadRequest},
      {"details: the tape database", kDetailList,
       [&](RpcParmList* l) { PutULong(l, tapes), PutShort(l, 1), PutShort(l, 0); }, kUnknownDatabase},
      {"details: a handle not open", kDetailList,
       [&](RpcParmList* l) { PutULong(l, unknown), PutShort(l, 1), PutShort(l, 0); }, kUnknownDatabase},
      {"disk space: a value", kDiskSpace, [&](RpcParmList* l) { PutShort(l, 0); }, kBadRequest},
      {"jobs: no values", kJobRecList, nullptr, kBadRequest},
      {"jobs: the data database", kJobRecList, [&](RpcParmList* l) { PutULong(l, data), PutShort(l, 0); },
       kUnknownDatabase},
      {"tapes: a long for the page", kTapeRecList, [&](RpcParmList* l) { PutULong(l, tapes), PutLong(l, 0); },
       kBadRequest},
      {"sessions: no page", kSessRecList,
       [&](RpcParmList* l) { PutULong(l, tapes), PutShort(l, 0), PutShort(l, 0); }, kBadRequest},
      {"files by tape: at most 0", kFileByTape,
       [&](RpcParmList* l) { PutULong(l, data), PutShort(l, 1), PutShort(l, 0); }, kBadRequest},
      {"files by tape: the tape database", kFileByTape,
       [&](RpcParmList* l) { PutULong(l, tapes), PutShort(l, 1), PutShort(l, 5); }, kUnknownDatabase},
  };
  for (const Case& c : cases) {
    InProcessModule::Reply reply = module_->Call(c.function, c.values);
    EXPECT_EQ(reply.status, c.status) << c.what;
    // A refusal must not carry part of a result either, so the count and the block are checked
    // along with the status.
    EXPECT_EQ(reply.count, 0u) << c.what;
    EXPECT_TRUE(reply.data.empty()) << c.what;
  }
}

TEST_F(RecordFunctionsTest, RecordListsComePageByPageInKeyOrder) {
  WriteListCatalog();
  const std::uint32_t tapes = RemoteTapes(), data = RemoteData();
  struct Case {
    const char* what;
    std::uint16_t function;
    std::uint32_t db;
    std::vector<std::int16_t> values;  // the page last
    std::uint32_t count;
    std::uint16_t first;  // session or tape number of the first record
  };
  // The counts show the page sizes: 150 details split into 100 and 50, 60 jobs into 50 and 10, 31
  // tapes into 30 and 1, while all 60 sessions fit one page. A page past the end, or a filter that
  // matches nothing, is a success with count 0. For sessions the values are tape, type and page,
  // where 0 for tape or type means no filter.
  const Case cases[] = {
      {"details, first page", kDetailList, data, {1, 0}, 100, 1},
      {"details, second page", kDetailList, data, {1, 1}, 50, 1},
      {"details, past the end", kDetailList, data, {1, 2}, 0, 0},
      {"details of a session without items", kDetailList, data, {2, 0}, 0, 0},
      {"jobs, first page", kJobRecList, tapes, {0}, 50, 1},
      {"jobs, second page", kJobRecList, tapes, {1}, kSessions - 50, 51},
      {"tapes, first page", kTapeRecList, tapes, {0}, 30, 1},
      {"tapes, second page", kTapeRecList, tapes, {1}, kTapes - 30, 31},
      {"sessions, all", kSessRecList, tapes, {0, 0, 0}, kSessions, 1},
      {"sessions, all, second page", kSessRecList, tapes, {0, 0, 1}, 0, 0},
      {"sessions of tape 2", kSessRecList, tapes, {2, 0, 0}, 20, 1},
      {"sessions of tape 2 of type 20", kSessRecList, tapes, {2, 20, 0}, 10, 4},
      {"sessions of a tape without sessions", kSessRecList, tapes, {9, 0, 0}, 0, 0},
  };
  // Indexed by function number: 4 for details, 12 for jobs, 13 for tapes and 14 for sessions. A
  // case for another function needs its record size entered at its number, or the size check
  // compares with 0.
  const std::size_t sizes[16] = {0, 0, 0, 0, sizeof(VxemDetailRecord), 0, 0, 0, 0, 0, 0, 0, sizeof(VxemJobRecord),
                                 sizeof(VXDBTapeRecord), sizeof(VXDBSessionRecord), 0};
  for (const Case& c : cases) {
    InProcessModule::Reply reply = Page(c.function, c.db, c.values);
    EXPECT_EQ(reply.status, 0) << c.what;
    ASSERT_EQ(reply.count, c.count) << c.what;
    EXPECT_EQ(reply.data.size(), c.count * sizes[c.function]) << c.what;
    // Stays 0 for an empty page, which is what the cases with count 0 expect as their first
    // number.
    std::uint16_t first = 0;
    if (c.count) std::memcpy(&first, reply.data.data(), sizeof first);  // every record starts with it
    EXPECT_EQ(first, c.first) << c.what;
  }

  // The records say what the catalog holds.
  auto details = Records<VxemDetailRecord>(Page(kDetailList, data, {4, 0}).data);
  ASSERT_EQ(details.size(), 1u);
  EXPECT_STREQ(details[0].name, "docs");
  EXPECT_EQ(details[0].kind, 6);
  // File f7 was added with 7 as its last argument, and the details come in the order the files
  // were added, so index 7 must hold it.
  EXPECT_EQ(Records<VxemDetailRecord>(Page(kDetailList, data, {1, 0}).data)[7].d8, 7u);

  auto jobs = Records<VxemJobRecord>(Page(kJobRecList, tapes, {1}).data);
  // Page 1 starts at session 51, so index i is session 51 + i; the size is checked before the
  // indexing below.
  ASSERT_EQ(jobs.size(), 10u);
  struct JobCase {
    std::size_t at;
    std::uint16_t session, tape;
    std::uint8_t state;
    const char* name;
  };
  // One job for each state a tape can be in here: session 51 is on tape 1 (51 % 3 + 1), session 52
  // on the erased tape 2, and session 60 on tape 77, which has no record and so gives an empty
  // name.
  for (const JobCase& j : {JobCase{0, 51, 1, VXEM_TAPE_CURRENT, "T1"}, JobCase{1, 52, 2, VXEM_TAPE_ERASED, "T2"},
                           JobCase{9, 60, 77, VXEM_TAPE_UNKNOWN, ""}}) {
    EXPECT_EQ(jobs[j.at].session_number, j.session);
    EXPECT_EQ(jobs[j.at].tape_number, j.tape);
    EXPECT_EQ(jobs[j.at].tape_state, j.state) << j.session;
    EXPECT_STREQ(jobs[j.at].tape_name, j.name);
    EXPECT_EQ(jobs[j.at].s20, j.session * 10u);
    EXPECT_EQ(jobs[j.at].erase_date != 0, j.state == VXEM_TAPE_ERASED);
  }

  // Tape records are the stored ones, byte for byte.
  auto tapes_listed = Records<VXDBTapeRecord>(Page(kTapeRecList, tapes, {0}).data);
  ASSERT_EQ(tapes_listed.size(), 30u);
  VXDBTapeRecord stored{};
  // The server's own copy of tape 2, which is index 1 of the list since tapes are listed from
  // number 1. Being the erased one, it also has its erase data compared.
  ASSERT_EQ(VXDBGetTapeRecord(session_, "T2", 2, 0, &stored), 0);
  EXPECT_EQ(std::memcmp(&tapes_listed[1], &stored, sizeof stored), 0);
}

TEST_F(RecordFunctionsTest, FilesByTapeComeAsManyAsAskedAndDiskSpaceIsMeasured) {
  WriteListCatalog();
  struct Case {
    std::uint16_t tape;
    std::int16_t most;
    std::uint32_t count;
  };
  // Tape 2 holds sessions 1 (150 files) and 4 (a directory) among others.
  for (const Case& c : {Case{2, 1000, kFiles + 1}, Case{2, 7, 7}, Case{1, 10, 0}, Case{99, 10, 0}}) {
    InProcessModule::Reply reply = Page(kFileByTape, RemoteData(), {static_cast<std::int16_t>(c.tape), c.most});
    EXPECT_EQ(reply.status, 0) << c.tape;
    EXPECT_EQ(reply.count, c.count) << c.tape << " " << c.most;
    EXPECT_EQ(reply.data.size(), c.count * sizeof(VxemFileByTapeEntry));
  }
  auto files = Records<VxemFileByTapeEntry>(Page(kFileByTape, RemoteData(), {2, 1000}).data);
  ASSERT_EQ(files.size(), kFiles + 1u);
  // Entries come in session order, so the 150 files of session 1 stand first and the directory of
  // session 4 is last.
  EXPECT_EQ(files.front().session_number, 1);
  EXPECT_EQ(files.front().kind, 7);
  EXPECT_EQ(files.back().session_number, 4);
  EXPECT_EQ(files.back().kind, 6);
  for (const VxemFileByTapeEntry& f : files) EXPECT_EQ(f.tape_number, 2);
  // The entry carries the string id of the host, not its name, and it must be the id the string
  // database already holds for HOST.
  EXPECT_EQ(files.front().host_id, VXDBGetStringIDOnly(writer_->string_db(), "HOST"));

  std::string text;
  std::vector<double> values;
  // This reply is a text followed by doubles rather than one byte block, so it is read value by
  // value. The loop takes doubles until rpc_getParm reports that no more fit, so a missing or
  // extra one shows up in the size check below.
  std::int16_t status = module_->Call(kDiskSpace, nullptr, [&](RpcParmList* reply) {
    const char* t = nullptr;
    if (rpc_getParm(reply, &t, nullptr) == 0 && t) text = t;
    for (double v = 0; rpc_getParm(reply, &v, nullptr) == 0;) values.push_back(v);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, quorbis_test::Root() + "/db");
  ASSERT_EQ(values.size(), 4u);
  EXPECT_GT(values[0], 0);          // total
  EXPECT_LE(values[1], values[2]);  // available to the server, free in all
  EXPECT_LE(values[2], values[0]);
  EXPECT_GT(values[3], 0);  // the catalog's files
  EXPECT_LT(values[3], values[0]);
}

// Through the server: the catalog client's calls reach the module in its
// host process, which reads and prunes the files the server has open.
TEST_F(RecordFunctionsTest, TheServersModuleAnswersTheCatalogClientsCalls) {
  WriteListCatalog();
  std::int16_t handle = 0;
  ASSERT_EQ(VXDBLoadEM(&handle, session_), 0);
  ASSERT_NE(handle, 0);
  // The client handle, for calls through the server; the in-process requests below use
  // RemoteData() for the same database.
  const std::uint32_t data = writer_->data_db();
  struct Case {
    const char* what;
    std::function<void*(std::uint32_t*, std::int16_t*)> call;
    // Filled while the case table is being built, so before the server's module is asked and well
    // before the pruning at the end changes the catalog.
    InProcessModule::Reply in_process;  // the same request to the module here
  };
  // Both halves of a case must ask for the same thing: the detail call passes session 1 and page 1
  // on either side of the count pointer, and Page sends them as {1, 1}.
  const Case cases[] = {
      {"details", [&](auto* n, auto* st) { return VXDBemGetDetailList(handle, session_, data, 1, n, 1, st); },
       Page(kDetailList, RemoteData(), {1, 1})},
      {"jobs", [&](auto* n, auto* st) { return VXDBemGetJobRecList(handle, session_, tape_db_, n, 0, st); },
       Page(kJobRecList, RemoteTapes(), {0})},
      {"tapes", [&](auto* n, auto* st) { return VXDBemGetTapeRecList(handle, session_, tape_db_, n, 1, st); },
       Page(kTapeRecList, RemoteTapes(), {1})},
      {"sessions",
       [&](auto* n, auto* st) { return VXDBemGetSessRecList(handle, session_, tape_db_, 2, 20, n, 0, st); },
       Page(kSessRecList, RemoteTapes(), {2, 20, 0})},
      {"files by tape",
       [&](auto* n, auto* st) { return VXDBemGetFileByTapeView(handle, session_, data, 2, 40, n, st); },
       Page(kFileByTape, RemoteData(), {2, 40})},
  };
  for (const Case& c : cases) {
    std::uint32_t count = 0;
    std::int16_t status = -1;
    void* block = c.call(&count, &status);
    EXPECT_EQ(status, 0) << c.what;
    // An empty answer on both routes would compare as equal and prove nothing, so each request has
    // to yield records: 50 details, 50 jobs, 1 tape, 10 sessions and 40 files.
    ASSERT_GT(c.in_process.count, 0u) << c.what;
    EXPECT_EQ(count, c.in_process.count) << c.what;
    ASSERT_NE(block, nullptr) << c.what;
    EXPECT_EQ(std::memcmp(block, c.in_process.data.data(), c.in_process.data.size()), 0) << c.what;
    // The client call hands over the block, and the caller releases it with free.
    std::free(block);
  }

  char text[VXDB_DISK_SPACE_TEXT_SIZE];
  double total = 0, available = 0, free = 0, catalog = 0;
  EXPECT_EQ(VXDBemGetDiskSpace(handle, session_, text, &total, &available, &free, &catalog), 0);
  EXPECT_EQ(std::string(text), quorbis_test::Root() + "/db");
  EXPECT_GT(catalog, 0);
  EXPECT_LE(catalog, total);

  // Tape 2 is erased: its 20 sessions go, with the 151 items of two of them.
  std::uint32_t pruned = 0;
  // Pruning comes last because it removes records the comparisons above need. The 151 items are
  // the 150 files of session 1 and the directory of session 4.
  EXPECT_EQ(VXDBemPurgeCatUp(handle, session_, tape_db_, data, &pruned), 0);
  EXPECT_EQ(pruned, 20u);
  EXPECT_EQ(catclient_test::SessionNumbers(tape_db_).size(), kSessions - 20u);
  EXPECT_EQ(catclient_test::DataRecordCount(data, 1), 0u);
  EXPECT_EQ(VXDBUnloadEM(handle, session_), 0);
}

// The largest reply, 1600 file-by-tape entries, is one message of the
// wire and of the module host's channel.
TEST_F(RecordFunctionsTest, TheLargestFilesByTapeReplyCrossesTheWire) {
  const std::uint16_t tape = writer_->AddTape("FULL", 1, 0, false);
  VXDBSessionRecord s{};
  s.session_number = 1;
  s.tape_number = tape;
  ASSERT_NE(writer_->AddSession(s, "HOST", "C:\\"), 0u);
  // The bound is inclusive, so 1601 records are written, one more than a reply holds. Together
  // with the request for 32767 entries, the largest a short can carry, this makes the module's own
  // limit decide the count.
  for (std::uint32_t i = 0; i <= kMaxFiles; ++i) {
    VXDBDataRecord d{};
    d.session_number = 1;
    d.path_low = static_cast<std::uint16_t>(i);
    ASSERT_NE(writer_->AddDataRecord(d), 0u);
  }
  std::int16_t handle = 0;
  ASSERT_EQ(VXDBLoadEM(&handle, session_), 0);
  std::uint32_t count = 0;
  std::int16_t status = -1;
  void* block = VXDBemGetFileByTapeView(handle, session_, writer_->data_db(), static_cast<std::int16_t>(tape),
                                        32767, &count, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, kMaxFiles);
  ASSERT_NE(block, nullptr);
  // Looks at the last entry to see that the block is filled to its end and not just announced with
  // the right count.
  EXPECT_NE(static_cast<VxemFileByTapeEntry*>(block)[kMaxFiles - 1].address, 0u);
  std::free(block);
  EXPECT_EQ(VXDBUnloadEM(handle, session_), 0);
}

// Pruning: the current tape 1 holds session 1 (2 files); the erased tapes 2
// and 3 hold sessions 2 (3 files), 3 (none) and 4 (more files than one
// step takes).
class PruningTest : public RecordFunctionsTest {
 protected:
  // The base SetUp has to come first, since it creates the writer used here. The sessions refer to
  // the tapes by the numbers 1, 2 and 3.
  void SetUp() override {
    RecordFunctionsTest::SetUp();
    writer_->AddTape("LIVE", 1, 0, false);
    writer_->AddTape("OLD", 2, 0, true);
    writer_->AddTape("GONE", 3, 0, true);
    Session(1, 1, 2);
    // Kept because a single session can be pruned by its record address as well as its number.
    address_two_ = Session(2, 2, 3);
    Session(3, 2, 0);
    // Two records more than a batch, so the pruning has to go on to a further step to finish this
    // session.
    Session(4, 3, catalog_purge::kBatch + 2);
  }
  // Writes one session with the given number of data records and returns the address of the
  // session record. With items 0 the session exists but has nothing in the data database.
  std::uint32_t Session(std::uint16_t number, std::uint16_t tape, std::uint32_t items) {
    VXDBSessionRecord s{};
    s.session_number = number;
    s.tape_number = tape;
    const std::uint32_t address = writer_->AddSession(s, "HOST", "C:\\");
    for (std::uint32_t i = 0; i < items; ++i) {
      VXDBDataRecord d{};
      d.session_number = number;
      d.path_low = static_cast<std::uint16_t>(i);
      d.kind = 7;
      writer_->AddDataRecord(d);
    }
    return address;
  }
  struct Pruned {
    std::int16_t status = 0;
    std::vector<std::uint32_t> removed;  // sessions, data records
  };
  // Sends a prune request and collects the numbers of the reply. The address and session number go
  // along for kPurgeCatSession alone, since kPurgeCatUp refuses a request with a value to spare.
  Pruned Prune(std::uint16_t function, std::int32_t address = 0, std::int16_t number = 0) {
    Pruned out;
    out.status = module_->Call(
        function,
        [&](RpcParmList* l) {
          PutUShort(l, static_cast<std::uint16_t>(module_->remote_session()));
          PutULong(l, RemoteTapes());
          PutULong(l, RemoteData());
          if (function == kPurgeCatSession) PutLong(l, address), PutShort(l, number);
        },
        [&](RpcParmList* reply) {
          // Reads on until no value is left instead of stopping at two, so a reply with a missing
          // or extra count fails the comparison with the expected vector.
          for (std::uint32_t v = 0; rpc_getParm(reply, &v, nullptr) == 0;) out.removed.push_back(v);
        });
    return out;
  }
  std::uint32_t address_two_ = 0;
};

TEST_F(PruningTest, TheModulePrunesErasedTapesSessionsOneOrAll) {
  using Removed = std::vector<std::uint32_t>;
  struct Case {
    const char* what;
    std::uint16_t function;
    std::int32_t address;
    std::int16_t number;
    std::int16_t status;
    Removed removed;
  };
  // The cases run in order on one catalog and build on each other. Session 2 goes with its 3
  // records, and asking again gives status 2, no such session. The full prune then finds sessions
  // 3 and 4, with 0 and kBatch + 2 records, and a second one finds nothing, which is status 0. A
  // session on a current tape is also status 0 with nothing removed.
  const Case cases[] = {
      {"a session of the current tape stays", kPurgeCatSession, 0, 1, 0, {0, 0}},
      {"one session by its address", kPurgeCatSession, static_cast<std::int32_t>(address_two_), 2, 0, {1, 3}},
      {"it is gone", kPurgeCatSession, static_cast<std::int32_t>(address_two_), 2, 2, {0, 0}},
      {"no such session", kPurgeCatSession, 0, 99, 2, {0, 0}},
      {"all the rest", kPurgeCatUp, 0, 0, 0, {2, catalog_purge::kBatch + 2}},
      {"nothing left", kPurgeCatUp, 0, 0, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    Pruned p = Prune(c.function, c.address, c.number);
    EXPECT_EQ(p.status, c.status) << c.what;
    EXPECT_EQ(p.removed, c.removed) << c.what;
  }
  // The server sees it so.
  EXPECT_EQ(Sessions(), (std::set<std::uint16_t>{1}));
  EXPECT_EQ(Items(1), 2u);
  EXPECT_EQ(Items(4), 0u);
}

TEST_F(PruningTest, PruningWaitsForTheServersWriterAndKeepsItsChange) {
  // A transaction of another server session holds both files' write locks
  // (one open of each: a session's second open of a file would wait for its
  // first).
  const std::int16_t holder = catclient_test::Login();
  ASSERT_NE(holder, 0);
  const std::uint32_t held_tapes = catclient_test::OpenDb(holder, "vxtape");
  const std::uint32_t held_data = catclient_test::OpenDb(holder, "vxtpsdat");
  ASSERT_NE(held_tapes, 0u);
  ASSERT_NE(held_data, 0u);
  ASSERT_EQ(d_trbegin("hold", holder), 0);
  // The new record belongs to session 1, which is on the current tape, so the pruning must leave
  // it alone. If it were lost, the pruning would have worked on a state from before the commit.
  VXDBDataRecord added{};
  added.session_number = 1;
  added.path_low = 999;
  ASSERT_EQ(d_fillnew(10000, &added, held_data), 0);

  // Prune blocks until the locks are free, so it runs on a thread of its own while this one holds
  // the transaction and later ends it.
  std::future<Pruned> pruning = std::async(std::launch::async, [&] { return Prune(kPurgeCatUp); });
  // Gives the pruning time to reach the locks; wait_for with zero seconds then only asks whether
  // it has finished. A timeout alone does not tell waiting from a late start, so the result is
  // checked after the commit too.
  plat::Clock::Default().Sleep(300);
  EXPECT_EQ(pruning.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "it waits";
  // Ending the transaction commits the added record and releases the locks the pruning waits for,
  // so it has to come before pruning.get().
  ASSERT_EQ(d_trend(holder), 0);
  d_close(holder);
  s_logout(holder);

  Pruned p = pruning.get();
  EXPECT_EQ(p.status, 0);
  // Sessions 2, 3 and 4 go, with 3, 0 and kBatch + 2 data records.
  EXPECT_EQ(p.removed, (std::vector<std::uint32_t>{3, 3 + catalog_purge::kBatch + 2}));
  EXPECT_EQ(Sessions(), (std::set<std::uint16_t>{1}));
  // The 2 files from SetUp and the one added in the transaction.
  EXPECT_EQ(Items(1), 3u) << "the server's committed change stays";
}

}  // namespace
}  // namespace qdsdll_test
