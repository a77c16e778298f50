// The catalog module's lists through its module table, in this process, on
// catalogs that a running quorbisd writes: the module reads the same files
// from another process. Each list is compared with the catalog client's own
// walk of the same catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "catalog_writer.h"
#include "catclient.h"
#include "module_client.h"
#include "plat/child_process.h"
#include "plat/svc.h"
#include "plat/test_root.h"
#include "recstub.h"
#include "volume_merge.h"

namespace qdsdll_test {
namespace {

using catclient_test::FreshCatalog;
using catclient_test::Login;

// These repeat the values of vxem_status.h without including it, so a status changed there and not
// here makes the tests fail.
constexpr std::int16_t kBadRequest = -1;
constexpr std::int16_t kNotSupported = -16;
constexpr std::int16_t kNoListing = -40;
constexpr std::int16_t kUnknownDatabase = -41;
// Records in a full page. A page with fewer ends the listing, while a full one makes the client
// ask once more, so 511 tapes take one call and 512 take two.
constexpr std::uint32_t kListPage = 512;
constexpr std::uint32_t kHistoryPage = 100;

// The scalar helpers pass the address of a parameter that is gone when they return, so they rely
// on rpc_putParm taking the value at once. Blocks behave differently, see PutBlock.
void PutShort(RpcParmList* list, std::int16_t value) { rpc_putParm(list, RPC_T_SHORT, &value, 0); }
void PutUShort(RpcParmList* list, std::uint16_t value) { rpc_putParm(list, RPC_T_USHORT, &value, 0); }
void PutULong(RpcParmList* list, std::uint32_t value) { rpc_putParm(list, RPC_T_ULONG, &value, 0); }
void PutLong(RpcParmList* list, std::int32_t value) { rpc_putParm(list, RPC_T_LONG, &value, 0); }
void PutChar(RpcParmList* list, std::uint8_t value) { rpc_putParm(list, RPC_T_CHAR, &value, 0); }
// The list keeps the address of a block and not its bytes, so `value` must live until the module
// call is over. Do not pass a temporary that ends with this statement.
template <typename T>
void PutBlock(RpcParmList* list, const T& value) {
  rpc_putParm(list, RPC_T_BYTES, &value, sizeof value);
}

// What a client-side listing returns: `list` is called with the count to
// fill.
template <typename List>
auto Client(List list) {
  std::uint32_t count = 0;
  auto* items = list(&count);
  // The items are copied out before VXDBFreeList releases them. A null list with count 0 gives an
  // empty vector.
  std::vector<std::remove_pointer_t<decltype(items)>> out(items, items + count);
  VXDBFreeList(items);
  return out;
}

// Compares whole records, padding and unused fields included, so both sides must fill every byte
// alike. Two empty lists are equal without memcmp, as data() may then be null.
template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Gives each test a catalog written through a running server, and the module loaded into this
// process on the same database directory. The client's open handles, in their server form, are
// registered with the module by name, and the helper methods send them as request values. Each
// expected result comes from the client's own listing of that catalog.
class ModuleListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quorbis_test::SetServerString("ModuleDirectory", quorbis_test::TestModuleDirectory());
    ASSERT_TRUE(FreshCatalog());
    session_ = Login();
    ASSERT_NE(session_, 0);
    writer_ = std::make_unique<vxcatgen::CatalogWriter>(session_);
    ASSERT_TRUE(writer_->ok());
    tape_ = writer_->AddTape("DAILY", 1, 0, false);
    // An erased tape, which the tape list leaves out: a fresh fixture lists one tape, DAILY.
    erased_tape_ = writer_->AddTape("OLD", 9, 0, true);
    // The tests need this open handle for its server form, which is what requests for vxtape
    // carry.
    tape_db_ = catclient_test::OpenDb(session_, "vxtape", "r");
    ASSERT_NE(tape_db_, 0u);
    module_ = std::make_unique<InProcessModule>(ModuleLibrary(), quorbis_test::Root() + "/db", SchemaDirectory());
    ASSERT_TRUE(module_->attached()) << module_->error();
    // The module finds a database name through these entries, so a request with a handle that is
    // not registered gets kUnknownDatabase.
    module_->SetDatabase(RemoteTapes(), "vxtape");
    module_->SetDatabase(RemoteStrings(), "vxobject");
    module_->SetDatabase(RemoteData(), "vxtpsdat");
  }
  // Runs even when an ASSERT stopped SetUp halfway, hence the test of tape_db_. The module and the
  // database users go first and the logout last, since the handles belong to the session.
  void TearDown() override {
    module_.reset();
    if (tape_db_) d_iclose(tape_db_);
    writer_.reset();
    s_logout(session_);
  }

  std::uint32_t RemoteTapes() const { return rpc_remoteDb(tape_db_); }
  std::uint32_t RemoteStrings() const { return rpc_remoteDb(writer_->string_db()); }
  std::uint32_t RemoteData() const { return rpc_remoteDb(writer_->data_db()); }

  // Adds one session record. Tape 0 stands for the fixture's DAILY tape, and s12 cycles through 0,
  // 1 and 2 with the number, so session 4 gets 1.
  std::uint32_t Session(std::uint16_t number, std::uint8_t type, const std::string& host, const std::string& path,
                        std::uint32_t s20 = 0, std::uint16_t tape = 0) {
    VXDBSessionRecord r{};
    r.session_number = number;
    r.tape_number = tape ? tape : tape_;
    r.session_type = type;
    r.s20 = s20;
    r.s12 = number % 3;
    return writer_->AddSession(r, host, path);
  }
  std::uint32_t Id(const std::string& text) { return VXDBGetStringIDOnly(writer_->string_db(), text.c_str()); }
  // A computer is named by the string id in field8 alone; the other fields stay zero.
  VXDBListEntry Computer(const std::string& host) {
    VXDBListEntry e{};
    e.field8 = Id(host);
    return e;
  }

  // The module's lists, paged to the end.
  InProcessModule::Listing Tapes() {
    // The values given here stop before the first-page flag, which ListAll has to add for each
    // page: function 10 refuses a request that holds the handle alone.
    return module_->ListAll(
        10, [&](RpcParmList* l) { PutULong(l, RemoteTapes()); }, kListPage);
  }
  InProcessModule::Listing Servers(std::uint32_t flag) {
    return module_->ListAll(
        8,
        [&](RpcParmList* l) {
          PutULong(l, RemoteTapes());
          // Sent as an unsigned int where the other helpers send longs; the module's Long reader
          // takes both kinds.
          rpc_putParm(l, RPC_T_UINT, &flag, 0);
        },
        kListPage);
  }
  // `computer` is taken by reference and its address goes into the request, so it must outlive the
  // whole paged listing, not just the first call.
  InProcessModule::Listing Volumes(const VXDBListEntry& computer) {
    return module_->ListAll(
        9,
        [&](RpcParmList* l) {
          PutULong(l, RemoteTapes());
          PutBlock(l, computer);
        },
        kListPage);
  }
  InProcessModule::Listing Sessions(const VXDBTapeEntry& tape) {
    return module_->ListAll(
        11,
        [&](RpcParmList* l) {
          PutULong(l, RemoteTapes());
          PutBlock(l, tape);
        },
        kListPage);
  }
  // The parent's path P as the client computes it.
  InProcessModule::Listing Items(const VXDBListEntry& parent) {
    // A directory (kind 6) needs both dictionaries to work out its path id. For a volume, the host
    // id in field4 and the path id in field8 are combined directly.
    std::uint32_t path = parent.kind == 6 ? VXDBGetCombinedPathID(writer_->string_db(), writer_->data_db(), &parent)
                                          : VXDBCombineHostIDPathID(writer_->string_db(), parent.field4, parent.field8);
    return module_->ListAll(
        3,
        [&, path](RpcParmList* l) {
          PutULong(l, RemoteData());
          PutShort(l, static_cast<std::int16_t>(parent.session_number));
          // The path id travels as a signed long. The cast keeps its bits, so ids above 0x7FFFFFFF
          // arrive unchanged when read back as unsigned.
          PutLong(l, static_cast<std::int32_t>(path));
          PutChar(l, parent.session_type);
        },
        kListPage);
  }
  // Volumes (kind 5) have their history in function 7, read from vxtape; other entries use
  // function 6 on vxtpsdat. The request layout is the same for both, and it must open with the
  // module's own session id or it is refused.
  InProcessModule::Listing History(const VXDBListEntry& entry) {
    const bool volume = entry.kind == 5;
    return module_->ListAll(
        volume ? 7 : 6,
        [&, volume](RpcParmList* l) {
          PutUShort(l, static_cast<std::uint16_t>(module_->remote_session()));
          PutULong(l, RemoteStrings());
          PutULong(l, volume ? RemoteTapes() : RemoteData());
          PutBlock(l, entry);
        },
        kHistoryPage);
  }

  std::int16_t session_ = 0;
  std::unique_ptr<vxcatgen::CatalogWriter> writer_;
  std::uint16_t tape_ = 0, erased_tape_ = 0;
  std::uint32_t tape_db_ = 0;
  std::unique_ptr<InProcessModule> module_;
};

TEST_F(ModuleListsTest, A511EntryListTakesOnePageAnd512TakeTwo) {
  // The two tapes of the fixture, one erased: 511 current tapes.
  for (int i = 1; i < 511; ++i) ASSERT_NE(writer_->AddTape(("T" + std::to_string(i)).c_str(), 1, 0, false), 0);
  // DAILY and T1 to T510 make 511 current tapes, one less than a page, so the first reply is short
  // and no second call follows.
  InProcessModule::Listing one = Tapes();
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.calls, 1);
  EXPECT_EQ(one.count, 511u);
  EXPECT_TRUE(SameBytes(Records<VXDBTapeEntry>(one.records),
                        Client([&](std::uint32_t* count) { return VXDBGetTapeList(session_, count); })));

  // The 512th tape fills the page exactly. A full page does not tell whether more follow, so the
  // listing ends only with the next, empty one.
  ASSERT_NE(writer_->AddTape("T511", 1, 0, false), 0);
  InProcessModule::Listing two = Tapes();
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.calls, 2);  // a full page, then an empty one
  EXPECT_EQ(two.count, 512u);
  EXPECT_TRUE(SameBytes(Records<VXDBTapeEntry>(two.records),
                        Client([&](std::uint32_t* count) { return VXDBGetTapeList(session_, count); })));
}

TEST_F(ModuleListsTest, HistoriesPageByHundredsAndContinueInOrder) {
  // One hundred sessions of the same volume, exactly one history page. Each has its number as s20
  // too, so the records differ and a wrong order would show in the byte comparison.
  for (std::uint16_t n = 1; n <= 100; ++n) Session(n, 10, "ALPHA", "C:\\Data", n);
  VXDBListEntry volume{5, 10, 1, Id("ALPHA"), Id("C:\\Data"), 0, 0, 0, 0, 0};
  InProcessModule::Listing hundred = History(volume);
  // As with 512 tapes, the exactly full page is followed by an empty one.
  EXPECT_EQ(hundred.calls, 2);
  EXPECT_EQ(hundred.count, 100u);
  EXPECT_TRUE(SameBytes(Records<VXDBVersionRecord>(hundred.records), Client([&](std::uint32_t* count) {
                          return VXDBGetVersionHistory(session_, writer_->string_db(), &volume, count);
                        })));

  for (std::uint16_t n = 101; n <= 150; ++n) Session(n, 10, "ALPHA", "C:\\Data", n);
  auto values = [&](std::int16_t first_page, std::uint32_t strings) {
    // The returned lambda runs after `values` has returned, so it copies the flag, the handle and
    // the entry. The block put into the request points at that copied entry, which lives until the
    // call is over.
    return [=, this](RpcParmList* l) {
      PutUShort(l, static_cast<std::uint16_t>(module_->remote_session()));
      PutULong(l, strings);
      PutULong(l, RemoteTapes());
      PutBlock(l, volume);
      PutShort(l, first_page);
    };
  };
  // Taken after the last sessions are added, so it holds all 150 that the two pages together must
  // give.
  std::vector<VXDBVersionRecord> client = Client(
      [&](std::uint32_t* count) { return VXDBGetVersionHistory(session_, writer_->string_db(), &volume, count); });
  ASSERT_EQ(client.size(), 150u);
  InProcessModule::Reply first = module_->Call(7, values(1, RemoteStrings()));
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(first.count, 100u);
  // A continuation with other values is not this listing; the listing
  // itself goes on undisturbed.
  InProcessModule::Reply other = module_->Call(7, values(0, RemoteData()));
  EXPECT_EQ(other.status, kNoListing);
  EXPECT_EQ(other.count, 0u);
  InProcessModule::Reply second = module_->Call(7, values(0, RemoteStrings()));
  ASSERT_EQ(second.status, 0);
  ASSERT_EQ(second.count, 50u);
  // The 100 records of the first page and the 50 of the second are joined and compared as one
  // list, so a record lost or repeated at the page border fails.
  std::vector<VXDBVersionRecord> paged = Records<VXDBVersionRecord>(first.data + second.data);
  EXPECT_TRUE(SameBytes(paged, client));
  // The short page ended it.
  EXPECT_EQ(module_->Call(7, values(0, RemoteStrings())).status, kNoListing);
  // A new start lists from the top again.
  InProcessModule::Reply again = module_->Call(7, values(1, RemoteStrings()));
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.data, first.data);
}

TEST_F(ModuleListsTest, EveryListHasTheEntriesOfTheClientsWalk) {
  // With the fixture's DAILY there are now four current tapes but two entries are expected: the
  // two DAILY and the one daily, all with number 1, count as one, and WEEKLY is the other.
  std::uint16_t second_part = writer_->AddTape("DAILY", 1, 1, false, "second part");
  writer_->AddTape("daily", 1, 2, false);
  writer_->AddTape("WEEKLY", 2, 0, false);
  Session(1, 10, "ALPHA", "C:\\Users", 10);
  // Sessions 2 and 5 are both of ALPHA's C:. Session 2 has the lower number but the larger s20, 5
  // against 3, and is the one the merged volume entry is expected to carry.
  Session(2, 10, "ALPHA", "C:", 5);
  Session(3, 10, "ALPHA", "D:\\Data", 30);
  Session(4, 10, "ALPHA", "D:\\Work", 20, second_part);
  Session(5, 10, "ALPHA", "C:", 3);
  // Session 6, below, lies on the erased tape, so the lists are also compared where a session's
  // tape is no longer current.
  Session(6, 10, "ALPHA", "E:", 50, erased_tape_);
  Session(7, 20, "BRAVO", "C:", 7);
  Session(8, 21, "CHARLIE", "C:", 8, second_part);
  Session(9, 27, "DELTA", "C:", 9);
  std::string top = vxcatgen::CatalogWriter::TopDirectory("ALPHA", "C:");
  // Sessions 2 and 5 get the same tree with different numbers, for example 200 and 500 for
  // report.doc, so items taken from the wrong session do not match.
  for (std::uint16_t n : {2, 5}) {
    std::string users = writer_->AddItem(n, 10, top, "Users", 6, n * 10u);
    if (n == 2) writer_->AddItem(n, 10, top, "Users", 6, 99);  // merged: the larger D8 stays
    writer_->AddItem(n, 10, top, "boot.ini", 7, n);
    writer_->AddItem(n, 10, users, "report.doc", 7, n * 100u, 5, 6);
    writer_->AddItem(n, 10, users, "letter.doc", 7, n * 100u + 1);
  }

  for (std::uint32_t flag : {0u, 1u}) {
    SCOPED_TRACE(flag);
    InProcessModule::Listing servers = Servers(flag);
    EXPECT_EQ(servers.status, 0);
    // Without this, two empty lists would pass the comparison below.
    EXPECT_GT(servers.count, 0u);
    EXPECT_TRUE(SameBytes(Records<VXDBListEntry>(servers.records),
                          Client([&](std::uint32_t* count) { return VXDBGetServerList(session_, flag, count); })));
  }

  InProcessModule::Listing tapes = Tapes();
  std::vector<VXDBTapeEntry> tape_entries = Records<VXDBTapeEntry>(tapes.records);
  ASSERT_EQ(tape_entries.size(), 2u);
  EXPECT_TRUE(SameBytes(tape_entries, Client([&](std::uint32_t* count) { return VXDBGetTapeList(session_, count); })));
  for (const VXDBTapeEntry& tape : tape_entries) {
    SCOPED_TRACE(tape.name);
    InProcessModule::Listing sessions = Sessions(tape);
    EXPECT_EQ(sessions.status, 0);
    EXPECT_TRUE(SameBytes(Records<VXDBListEntry>(sessions.records),
                          Client([&](std::uint32_t* count) { return VXDBGetSessionList(session_, &tape, count); })));
  }

  std::vector<VXDBListEntry> alpha_volumes;
  // NOBODY has no sessions: the module must still answer with status 0, and its list must agree
  // with the client's.
  for (const char* host : {"ALPHA", "BRAVO", "NOBODY"}) {
    SCOPED_TRACE(host);
    VXDBListEntry computer = Computer(host);
    InProcessModule::Listing gathered = Volumes(computer);
    EXPECT_EQ(gathered.status, 0);
    std::vector<VXDBListEntry> merged = Records<VXDBListEntry>(gathered.records);
    // The module returns the volumes as gathered, and merging them is the client's part. `kept`
    // goes in as the number gathered and comes out as the number left, to which the vector is then
    // cut.
    std::uint32_t kept = gathered.count;
    catclient::MergeVolumeList(writer_->string_db(), merged.data(), &kept);
    merged.resize(kept);
    std::vector<VXDBListEntry> client = Client(
        [&](std::uint32_t* count) { return VXDBGetVolumeList(session_, writer_->string_db(), &computer, count); });
    EXPECT_TRUE(SameBytes(merged, client));
    if (std::string(host) == "ALPHA") alpha_volumes = client;
  }
  ASSERT_FALSE(alpha_volumes.empty());

  // Down the tree of session 2's volume C:, each level and its histories.
  VXDBListEntry volume = alpha_volumes.back();
  // The walk below depends on this entry: it must be the C: volume of session 2, for which the
  // items were added.
  ASSERT_EQ(volume.session_number, 2);
  std::vector<VXDBListEntry> parents{volume};
  int items_seen = 0;
  while (!parents.empty()) {
    // A copy and not a reference, because pop_back destroys the element and the later push_back
    // may move the rest.
    VXDBListEntry parent = parents.back();
    parents.pop_back();
    std::vector<VXDBVersionRecord> client_history = Client(
        [&](std::uint32_t* count) { return VXDBGetVersionHistory(session_, writer_->string_db(), &parent, count); });
    InProcessModule::Listing history = History(parent);
    EXPECT_EQ(history.status, 0);
    EXPECT_TRUE(SameBytes(Records<VXDBVersionRecord>(history.records), client_history)) << int(parent.kind);
    // Files (kind 7) have a history but nothing below them, so the walk does not ask for their
    // items.
    if (parent.kind == 7) continue;
    InProcessModule::Listing items = Items(parent);
    EXPECT_EQ(items.status, 0);
    std::vector<VXDBListEntry> client_items = Client([&](std::uint32_t* count) {
      return VXDBGetDataList(nullptr, writer_->string_db(), writer_->data_db(), &parent, count);
    });
    EXPECT_TRUE(SameBytes(Records<VXDBListEntry>(items.records), client_items)) << int(parent.kind);
    for (const VXDBListEntry& item : client_items) parents.push_back(item);
    items_seen += static_cast<int>(client_items.size());
  }
  // Each item of session 2 is met once: two under the volume and two under Users. The doubled
  // Users record counts once, and session 5's items do not appear.
  EXPECT_EQ(items_seen, 4);  // Users, boot.ini, report.doc, letter.doc
}

TEST_F(ModuleListsTest, BadRequestsGetANegativeStatusAndLaterCallsAreServed) {
  const std::uint32_t tapes = RemoteTapes();
  // Declared outside the cases because requests hold its address while they are sent.
  const VXDBListEntry entry{};
  struct Case {
    const char* what;
    std::uint16_t function;
    InProcessModule::Values values;
    std::int16_t status;
  };
  // The wrong requests run one after another on the same module, so a case also shows that the
  // ones before it left the module able to answer.
  const Case cases[] = {
      {"no values", 10, nullptr, kBadRequest},
      {"a short for the handle", 10,
       [](RpcParmList* l) {
         PutShort(l, 1);
         PutShort(l, 1);
       },
       kBadRequest},
      {"no first-page flag", 10, [&](RpcParmList* l) { PutULong(l, tapes); }, kBadRequest},
      {"a value to spare", 10,
       [&](RpcParmList* l) {
         // The handle and the flag are complete, so the second short is left over and the check
         // for the end of the request refuses it.
         PutULong(l, tapes);
         PutShort(l, 1);
         PutShort(l, 1);
       },
       kBadRequest},
      {"a short entry", 9,
       [&](RpcParmList* l) {
         PutULong(l, tapes);
         // One byte less than the entry: a block has to match the record size exactly.
         rpc_putParm(l, RPC_T_BYTES, &entry, sizeof entry - 1);
         PutShort(l, 1);
       },
       kBadRequest},
      {"another session's id", 7,
       [&](RpcParmList* l) {
         // The other values have the right kinds, so the session id that is one too high is what
         // gets this refused.
         PutUShort(l, static_cast<std::uint16_t>(module_->remote_session() + 1));
         PutULong(l, RemoteStrings());
         PutULong(l, tapes);
         PutBlock(l, entry);
         PutShort(l, 1);
       },
       kBadRequest},
      {"a handle not open", 10,
       [](RpcParmList* l) {
         PutULong(l, 0x00630009);
         PutShort(l, 1);
       },
       kUnknownDatabase},
      {"a handle of another database", 10,
       [&](RpcParmList* l) {
         // This handle is open, but it names vxobject while function 10 lists vxtape. The status
         // is the same as for a handle that is not open.
         PutULong(l, RemoteStrings());
         PutShort(l, 1);
       },
       kUnknownDatabase},
      {"a continuation never started", 10,
       [&](RpcParmList* l) {
         PutULong(l, tapes);
         PutShort(l, 0);
       },
       kNoListing},
      {"a data list on another database", 3,
       [&](RpcParmList* l) {
         // All five values have the kinds that function 3 expects, so the request gets as far as
         // the database check, where vxtape is not the database it lists.
         PutULong(l, tapes);
         PutShort(l, 1);
         PutULong(l, 5);
         PutChar(l, 10);
         PutShort(l, 1);
       },
       kUnknownDatabase},
      {"status with values", 16, [](RpcParmList* l) { PutShort(l, 1); }, kBadRequest},
      {"function 0", 0, nullptr, kNotSupported},
      {"texts without values", 17, nullptr, kBadRequest},
      {"texts of no identifiers", 17,
       [&](RpcParmList* l) {
         PutULong(l, RemoteData());
         PutShort(l, 0);
         // A block that is present but empty is refused as well, not answered with an empty list
         // of texts.
         rpc_putParm(l, RPC_T_BYTES, "", 0);
       },
       kBadRequest},
      {"texts of 513 identifiers", 17,
       [&](RpcParmList* l) {
         // Static, since the list keeps the address after this lambda has returned.
         static const std::vector<std::uint32_t> ids(513, 1);
         PutULong(l, RemoteData());
         PutShort(l, 0);
         rpc_putParm(l, RPC_T_BYTES, ids.data(), static_cast<std::uint16_t>(ids.size() * 4));
       },
       kBadRequest},
      {"texts of a third dictionary", 17,
       [&](RpcParmList* l) {
         static std::uint32_t id = 1;  // the list keeps the address until the call
         PutULong(l, RemoteData());
         PutShort(l, 2);
         rpc_putParm(l, RPC_T_BYTES, &id, 4);
       },
       kBadRequest},
      {"function 18", 18, nullptr, kNotSupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InProcessModule::Reply reply = module_->Call(c.function, c.values);
    EXPECT_EQ(reply.status, c.status);
    // A refused call must also carry no records, so a client that reads the count without the
    // status finds 0.
    EXPECT_EQ(reply.count, 0u);
    EXPECT_TRUE(reply.data.empty());
  }
  // After all the refused requests the tape list still gives the one current tape.
  EXPECT_EQ(Tapes().count, 1u);
}

TEST_F(ModuleListsTest, TextsComeAsTheDictionariesHoldThemAndStopBeforeTheBlockIsFull) {
  // A short text, a middling one and one of 301 characters, each of which must come back whole.
  const std::vector<std::string> names{"a", "thirteen_char", std::string(300, 'n') + "x"};
  std::vector<std::uint32_t> ids;
  for (const std::string& n : names) ids.push_back(VXDBGetNameID(writer_->data_db(), n.c_str()));
  ids.push_back(0);  // none: an empty text
  const std::uint32_t string_id = VXDBGetStringID(writer_->string_db(), (std::string(50, 's') + "t").c_str());
  auto texts = [&](std::uint32_t db, std::int16_t kind, const std::vector<std::uint32_t>& asked) {
    // `asked` is used by address in the request. A vector made in the argument list still lives
    // until the call returns, so the calls below may pass temporaries.
    return module_->Call(17, [&](RpcParmList* l) {
      PutULong(l, db);
      PutShort(l, kind);
      rpc_putParm(l, RPC_T_BYTES, asked.data(), static_cast<std::uint16_t>(asked.size() * 4));
    });
  };
  InProcessModule::Reply reply = texts(RemoteData(), 0, ids);
  ASSERT_EQ(reply.status, 0);
  EXPECT_EQ(reply.count, 4u);
  // Texts come in the order asked, each closed by a zero byte, and id 0 adds just that byte: 2 +
  // 14 + 302 + 1 = 319 bytes.
  EXPECT_EQ(reply.data, names[0] + '\0' + names[1] + '\0' + names[2] + '\0' + '\0');
  reply = texts(RemoteStrings(), 1, {string_id});
  ASSERT_EQ(reply.status, 0);
  EXPECT_EQ(reply.count, 1u);
  EXPECT_EQ(reply.data, std::string(50, 's') + "t" + '\0');
  // 302 bytes each: 198 fit in the 60,000 bytes of a reply, the client asks again for the rest.
  reply = texts(RemoteData(), 0, std::vector<std::uint32_t>(200, ids[2]));
  ASSERT_EQ(reply.status, 0);
  // 198 texts take 59,796 bytes; one more would make 60,098 and pass the limit. The count tells
  // the client how many of its 200 ids were answered.
  EXPECT_EQ(reply.count, 198u);
  EXPECT_EQ(reply.data.size(), 198u * 302u);
}

TEST_F(ModuleListsTest, AnOpenTheUserMayNotMakeFailsTheListing) {
  // Makes the rights check answer -50 for vxtape, so the handle is known but the open behind it
  // fails.
  module_->Refuse("vxtape", -50);
  InProcessModule::Listing tapes = Tapes();
  EXPECT_LT(tapes.status, 0);
  EXPECT_EQ(tapes.count, 0u);
  // A failed first page ends the listing; the client does not ask for a continuation.
  EXPECT_EQ(tapes.calls, 1);
}

TEST_F(ModuleListsTest, ServerStatusIsTheRunningServersSharedBlock) {
  InProcessModule::Reply reply = module_->Call(16, nullptr);
  ASSERT_EQ(reply.status, 0);
  ASSERT_EQ(reply.data.size(), sizeof(VXDBServerStatus));
  EXPECT_EQ(reply.count, 1u);
  VXDBServerStatus status;
  // Copied out, since bytes in a string need not be aligned for the struct.
  std::memcpy(&status, reply.data.data(), sizeof status);
  EXPECT_EQ(status.state, plat::svc::SERVICE_RUNNING);
  // The fixture's own login is one session, so the server must report at least one.
  EXPECT_GE(status.sessions, 1u);
  EXPECT_GT(status.calls, 0u);
  EXPECT_EQ(status.zero, 0u);
}

TEST_F(ModuleListsTest, ListsSeeWhatTheServerCommitsAndCreateNoFiles) {
  EXPECT_EQ(Tapes().count, 1u);
  writer_->AddTape("NEXT", 3, 0, false);  // written by the server while the module has the file open
  EXPECT_EQ(Tapes().count, 2u);

  // A directory without the catalog's files: nothing to list, and the
  // module makes none of them.
  std::string empty = quorbis_test::Root() + "/no-catalog";
  // The directory itself exists, so what is missing is the catalog's files.
  std::filesystem::create_directories(empty);
  InProcessModule elsewhere(ModuleLibrary(), empty, SchemaDirectory());
  ASSERT_TRUE(elsewhere.attached()) << elsewhere.error();
  // Registered so that the request passes the name lookup and fails at opening the file instead.
  elsewhere.SetDatabase(RemoteTapes(), "vxtape");
  InProcessModule::Listing none = elsewhere.ListAll(
      10, [&](RpcParmList* l) { PutULong(l, RemoteTapes()); }, kListPage);
  EXPECT_LT(none.status, 0);
  EXPECT_EQ(none.count, 0u);
  EXPECT_TRUE(std::filesystem::is_empty(empty));
}

// The server loads the module by the name the catalog client registers and
// answers its functions over the wire.
TEST_F(ModuleListsTest, TheServerLoadsTheModuleAndAnswersOverTheWire) {
  writer_->AddTape("WEEKLY", 2, 0, false);
  std::int16_t handle = 0;
  ASSERT_EQ(VXDBLoadEM(&handle, session_), 0);
  ASSERT_NE(handle, 0);
  struct Answer {
    // `rc` is the outcome of the remote call itself, `status` what the module function returned;
    // both must be 0 for a good answer.
    std::int16_t rc = 0, status = 0;
    std::string data;
    std::uint32_t count = 0;
  };
  auto call = [&](std::uint16_t function, RpcParmList* request) {
    Answer a;
    RpcParmList* reply = nullptr;
    a.rc = rpc_emCall(handle, function, request, &reply, &a.status, session_);
    // The function's block and count are the third and fourth entries. With a shorter reply the
    // answer keeps its empty data and count 0.
    if (reply && reply->count >= 4) {
      const RpcParm& block = reply->entries[2];
      // The block is copied here because the reply list is freed before the lambda returns.
      if (const void* data = rpc_parmPointer(&block)) a.data.assign(static_cast<const char*>(data), block.count);
      std::memcpy(&a.count, reply->entries[3].value, sizeof a.count);
    }
    rpc_freeParmList(reply);
    // The lambda frees the request as well, so a caller must build a new one for each call.
    rpc_freeParmList(request);
    return a;
  };
  RpcParmList* request = rpc_initParmList(dpl_makeDataDesc(4, nullptr, 0));
  PutULong(request, RemoteTapes());
  PutShort(request, 1);
  Answer tapes = call(10, request);
  EXPECT_EQ(tapes.rc, 0);
  EXPECT_EQ(tapes.status, 0);
  EXPECT_EQ(tapes.count, 2u);
  EXPECT_TRUE(SameBytes(Records<VXDBTapeEntry>(tapes.data),
                        Client([&](std::uint32_t* count) { return VXDBGetTapeList(session_, count); })));

  Answer status = call(16, nullptr);
  EXPECT_EQ(status.rc, 0);
  ASSERT_EQ(status.data.size(), sizeof(VXDBServerStatus));
  VXDBServerStatus server;
  std::memcpy(&server, status.data.data(), sizeof server);
  EXPECT_EQ(server.state, plat::svc::SERVICE_RUNNING);
  // Another computer's status is what the catalog client asks the module
  // for (a computer whose pipes are this machine's: this server is its).
  quorbis_test::MapPipeHost("ANOTHER", 0);
  // Zeroed because the call's result is not looked at: if nothing were filled in, the state would
  // not be SERVICE_RUNNING and the check below would fail.
  VXDBServerStatus through_client{};
  VXDBGetDBServerStatus("ANOTHER", &through_client);
  EXPECT_EQ(through_client.state, plat::svc::SERVICE_RUNNING);
  EXPECT_GE(through_client.sessions, 1u);
  EXPECT_EQ(through_client.zero, 0u);
  EXPECT_EQ(VXDBUnloadEM(handle, session_), 0);
}

// The server writes a catalog (vxcatgen, another process) while the module
// lists it from a third: every listing succeeds, none blocks the writer,
// and at the end the module and the client list the same.
TEST_F(ModuleListsTest, ListingWhileTheServerWritesNeitherFailsNorBlocksIt) {
  plat::ChildOptions options;
  options.output = quorbis_test::Root() + "/vxcatgen.out";
  plat::ChildProcess writer;
  ASSERT_TRUE(writer.Start(
      {quorbis_test::Bin() + "vxcatgen", "--computers", "8", "--volumes", "2", "--sessions", "2", "--files", "400"},
      options));
  std::uint32_t last = 0;
  int listings = 0;
  // Wait(0) does not block: it reports whether the writer has ended, so the module lists again and
  // again while the writer is at work.
  while (!writer.Wait(0)) {
    InProcessModule::Listing servers = Servers(0);
    ASSERT_EQ(servers.status, 0);
    // The count may stand still between two commits but must not drop, as it would if a listing
    // missed sessions that an earlier one had seen.
    EXPECT_GE(servers.count, last);  // committed sessions never vanish
    last = servers.count;
    ++listings;
  }
  ASSERT_TRUE(writer.Wait(60000));
  EXPECT_EQ(writer.exit_code(), 0) << plat::TestRoot::Read(options.output);
  // At least two listings must have run while the writer was still going, otherwise the test would
  // show nothing about the two working side by side.
  EXPECT_GT(listings, 1);
  InProcessModule::Listing servers = Servers(0);
  // The fixture adds no sessions of its own, so the servers are exactly the 8 computers asked of
  // vxcatgen.
  EXPECT_EQ(servers.count, 8u);
  EXPECT_TRUE(SameBytes(Records<VXDBListEntry>(servers.records),
                        Client([&](std::uint32_t* count) { return VXDBGetServerList(session_, 0, count); })));
}

}  // namespace
}  // namespace qdsdll_test
