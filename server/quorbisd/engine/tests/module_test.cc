// Module 1 through whole request and reply messages, built as the client
// stubs build them, in the native and in the portable (XDR) form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>

#include "basekit.h"
#include "callhub.h"
#include "eqdm_module.h"
#include "engine_fixture.h"

namespace quorbis {
namespace {

using namespace quorbis::eqdm;
using namespace quorbis::eqdm::testing;

// The session id. It forms the high half of each database handle and is also the last argument of
// calls that concern the session rather than one database.
constexpr int16_t kRemote = 5;
constexpr uint16_t kSysNative = 0, kSysPortable = DPL_SYS_INT16;

// A decoded reply: the function status and the results after it.
struct Result {
  int16_t status = 0;
  // Owned by this object and freed in the destructor, so a Result must not be copied; Call hands
  // it out in a unique_ptr.
  RpcParmList* list = nullptr;
  ~Result() { rpc_freeParmList(list); }

  // This and the other readers take the next parameter from the list, so a test has to read the
  // results in the order the call returns them.
  int16_t Short() {
    int16_t v = -999;
    EXPECT_EQ(rpc_getParm(list, &v, nullptr), RPC_S_OKAY);
    return v;
  }
  uint32_t Long() {
    uint32_t v = 0xDEAD;
    EXPECT_EQ(rpc_getParm(list, &v, nullptr), RPC_S_OKAY);
    return v;
  }
  std::string Block() {
    // The length has to be peeked first, because rpc_getParm yields only the pointer and moves on
    // to the next parameter. The bytes are copied, so the string stays valid after the list is
    // freed.
    uint16_t bytes = 0;
    EXPECT_EQ(rpc_peekNextParm(list, nullptr, nullptr, nullptr, nullptr, &bytes), RPC_S_OKAY);
    void* data = nullptr;
    EXPECT_EQ(rpc_getParm(list, &data, nullptr), RPC_S_OKAY);
    return data ? std::string(static_cast<const char*>(data), bytes) : std::string();
  }
  std::string Text() {
    void* data = nullptr;
    EXPECT_EQ(rpc_getParm(list, &data, nullptr), RPC_S_OKAY);
    return data ? static_cast<const char*>(data) : "";
  }
};

// Each test gets its own root directory, module and attached session, and runs once for each
// message form given by the parameter. Statuses read the same way throughout: 0 is success, 2 is
// not found, and a negative value is a refusal.
class ModuleTest : public ::testing::TestWithParam<uint16_t> {
 protected:
  void SetUp() override {
    // The null third option leaves out the access policy, so these tests open databases without
    // one; TheAccessPolicyDecidesEachOpen supplies it.
    EqdmOptions options{root_.dir() + "/db", QUORBIS_SCHEMA_DIR, nullptr, &root_.clock()};
    std::string error;
    module_ = MakeEqdmModule(options, &error, &admin_);
    ASSERT_TRUE(module_) << error;
    session_ = module_->Attach(SessionInfo{kRemote, "admin", GetParam()});
  }

  using Build = std::function<void(RpcParmList*)>;

  // Sends function `fn` with the arguments `build` puts, through the codec
  // both ways, as the server's transport does.
  std::unique_ptr<Result> Call(uint16_t fn, const Build& build) {
    const uint16_t sys = GetParam();
    RpcParmList* list = dpl_makeDataDesc(8, nullptr, 0);
    // Module and function number lead the message. rpc_srvDecodeRequest hands them back in m and
    // f, and the session gets the function number apart from its arguments.
    uint16_t module = 1;
    rpc_putParm(list, RPC_T_USHORT, &module, 0);
    rpc_putParm(list, RPC_T_USHORT, &fn, 0);
    build(list);
    void* msg = nullptr;
    uint16_t length = 0;
    if (sys == kSysNative) {
      EXPECT_EQ(dpl_encodeNative(list, &msg, &length), RPC_S_OKAY);
    } else {
      EXPECT_EQ(dpl_encode(list, &msg, &length, 0, sys, nullptr), DPL_OK);
    }
    RpcParmList* request = nullptr;
    uint16_t m = 0, f = 0;
    EXPECT_EQ(rpc_srvDecodeRequest(msg, length, sys, 0, &request, &m, &f), RPC_S_OKAY);
    // The portable message is a buffer of its own and is released here; the native one is not
    // given to rm_freeMemory. Both are needed up to this point, so the list is freed only after
    // decoding.
    if (sys != kSysNative) rm_freeMemory(msg, 0);
    rpc_freeParmList(list);
    RpcParmList* reply = nullptr;
    rpc_srvNewReply(4, &reply);
    int16_t status = session_->Call(f, request, reply);
    void* out = nullptr;
    uint16_t out_length = 0;
    EXPECT_EQ(rpc_srvEncodeReply(reply, 0, status, sys, 0, &out, &out_length), RPC_S_OKAY);
    rpc_freeParmList(request);
    rpc_freeParmList(reply);
    auto result = std::make_unique<Result>();
    if (sys == kSysNative) {
      EXPECT_EQ(dpl_decodeNative(&result->list, out, out_length), RPC_S_OKAY);
    } else {
      EXPECT_EQ(dpl_decode(&result->list, out, out_length, 0), DPL_OK);
      rm_freeMemory(out, 0);
    }
    // Two shorts lead every reply: the result of the call as such, then the status of the
    // function. The first must be 0 even when the function refuses its arguments, so a negative
    // status still arrives in a well-formed reply.
    int16_t call_result = -1;
    rpc_getParm(result->list, &call_result, nullptr);
    rpc_getParm(result->list, &result->status, nullptr);
    EXPECT_EQ(call_result, 0);
    return result;
  }

  uint32_t Open(const char* name, const char* mode) {
    auto r = Call(62, [&](RpcParmList* l) { rpc_PutParms(l, "", "%s %s %hu", name, mode, kRemote); });
    EXPECT_EQ(r->status, 0);
    int16_t number = r->Short();
    // Session 5 and database number 1 give the handle 0x00050001. The cast to uint16_t keeps a
    // negative number from spreading its sign bits over the session half.
    return static_cast<uint32_t>(kRemote) << 16 | static_cast<uint16_t>(number);
  }

  // The description of a record (kind 2) or field (kind 3), as d_getDD gets it.
  std::vector<RpcParm> Describe(int16_t kind, int32_t key, uint32_t db) {
    auto r = Call(108, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %ld %lu", kind, key, db); });
    EXPECT_EQ(r->status, 0);
    int16_t count = r->Short();
    // This value is not needed, but it lies between the count and the block and has to be read to
    // get past it.
    r->Short();
    std::string entries = r->Block();
    // The block is an array of RpcParm in memory form, so its size must match the count before the
    // bytes are copied over the vector.
    EXPECT_EQ(entries.size(), count * sizeof(RpcParm));
    std::vector<RpcParm> out(count);
    std::memcpy(out.data(), entries.data(), entries.size());
    return out;
  }

  // Adds a record or field value as the stubs do: a byte block natively,
  // otherwise in the form its description gives.
  void PutValue(RpcParmList* l, const std::vector<RpcParm>& desc, const std::string& data) {
    if (GetParam() == kSysNative) {
      rpc_putParm(l, RPC_T_BYTES, data.data(), static_cast<uint16_t>(data.size()));
    } else if (desc.size() == 1) {
      // A description with one entry is a plain value, as for field 32 with its single unsigned
      // short. Longer ones begin with a structure entry, as for field 33 with five entries, and
      // need rpc_putStructParm.
      rpc_putParm(l, desc[0].type, data.data(), desc[0].count);
    } else {
      rpc_putStructParm(l, desc.data(), data.data());
    }
  }

  int16_t FillNew(uint32_t db, int16_t type, const std::string& data) {
    // The description is fetched by a call of its own before the message is built. The arguments
    // then go in the order type, value, handle.
    std::vector<RpcParm> desc = Describe(2, type, db);
    return Call(35, [&](RpcParmList* l) {
             rpc_PutParms(l, "", "%hd", type);
             PutValue(l, desc, data);
             rpc_PutParms(l, "", "%lu", db);
           })->status;
  }

  int16_t KeyFind(uint32_t db, int32_t field, const std::string& value) {
    // The value must have the full length of the field, since the description decides how it is
    // sent. The status is 0 when the key exists and 2 when it does not.
    std::vector<RpcParm> desc = Describe(3, field, db);
    return Call(50, [&](RpcParmList* l) {
             rpc_PutParms(l, "", "%ld", field);
             PutValue(l, desc, value);
             rpc_PutParms(l, "", "%lu", db);
           })->status;
  }

  // Members are destroyed in reverse order: the session goes before its module, and the module
  // before the root whose clock and directory it was given. Keep the declarations in this order.
  plat::TestRoot root_;
  std::unique_ptr<Module> module_;
  // Filled in by MakeEqdmModule and not deleted here, so it is only for use while module_ exists.
  EngineAdmin* admin_ = nullptr;
  std::unique_ptr<ModuleSession> session_;
};

TEST_P(ModuleTest, TheAdministrativeSideEmptiesADatabaseAndKeepsItsSchema) {
  uint32_t db = Open("vxtape", "sn");
  ASSERT_EQ(FillNew(db, 10000, Tape(4, "TAPE04", 7, 8)), 0);
  // The session still has the database open at this point. The handle stays good afterwards: the
  // old key is gone, and the next record can be stored without another open.
  EXPECT_EQ(admin_->InitializeDatabase("vxtape"), 0);
  EXPECT_EQ(KeyFind(db, 33, TapeIdentity("TAPE04", 7, 8)), 2);
  ASSERT_EQ(FillNew(db, 10000, Tape(5, "TAPE05", 7, 8)), 0);
  EXPECT_LT(admin_->InitializeDatabase("nosuch"), 0);
  auto names = admin_->Databases();
  EXPECT_NE(std::find(names.begin(), names.end(), "vxtape"), names.end());
}

TEST_P(ModuleTest, StoresFindsAndReadsRecords) {
  uint32_t db = Open("vxtape", "sn");
  // The low half of the handle is the database number, which is 1 for the first open of a session.
  EXPECT_EQ(db & 0xFFFF, 1u);
  const std::string tape = Tape(4, "TAPE04", 7, 8);
  ASSERT_EQ(FillNew(db, 10000, tape), 0);
  ASSERT_EQ(KeyFind(db, 33, TapeIdentity("TAPE04", 7, 8)), 0);
  auto read = Call(72, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %lu", 10000, db); });
  EXPECT_EQ(read->status, 0);
  EXPECT_EQ(read->Block(), tape);
  auto field = Call(12, [&](RpcParmList* l) { rpc_PutParms(l, "", "%ld %lu", 32, db); });
  EXPECT_EQ(field->status, 0);
  // Field 32 holds the first argument given to Tape, as a two-byte number.
  EXPECT_EQ(field->Block(), Le(4, 2));
  auto address = Call(10, [&](RpcParmList* l) { rpc_PutParms(l, "", "%lu", db); });
  EXPECT_EQ(address->status, 0);
  EXPECT_EQ(address->Long(), 1u);
  // d_keylast on the empty session index, then the partial key on 33.
  EXPECT_EQ(Call(52, [&](RpcParmList* l) { rpc_PutParms(l, "", "%ld %lu", 1018, db); })->status, 2);
  std::vector<RpcParm> desc = Describe(3, 33, db);
  // The partial key uses two components, the second with both of its bytes, so the name and A
  // count and B does not. B is 0 here but 8 in the stored record, and the find still has to
  // succeed.
  const std::string name_and_a = TapeIdentity("TAPE04", 7, 0);
  auto partial = Call(63, [&](RpcParmList* l) {
    rpc_PutParms(l, "", "%ld %hd %hu", 33, 2, 2);
    PutValue(l, desc, name_and_a);
    rpc_PutParms(l, "", "%lu", db);
  });
  EXPECT_EQ(partial->status, 0);
  EXPECT_EQ(Call(0, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hu", kRemote); })->status, 0);
}

TEST_P(ModuleTest, DescriptionsCoverRecordsAndFields) {
  uint32_t db = Open("vxtape", "rn");
  std::vector<RpcParm> field = Describe(3, 33, db);
  ASSERT_EQ(field.size(), 5u);  // structure: name, A, B
  EXPECT_EQ(field[0].type, RPC_T_STRUCT);
  // 24 characters and two unsigned shorts: 24 + 2 + 2 = 28.
  EXPECT_EQ(field[0].size, 28);
  EXPECT_EQ(field[1].type, RPC_T_CHAR | RPC_F_ARRAY);
  EXPECT_EQ(field[1].count, 24);
  EXPECT_EQ(field[2].type, RPC_T_USHORT);
  EXPECT_EQ(field[4].type, RPC_T_END | RPC_F_LAST);
  std::vector<RpcParm> number = Describe(3, 32, db);
  ASSERT_EQ(number.size(), 1u);
  EXPECT_EQ(number[0].type, RPC_T_USHORT);
  std::vector<RpcParm> record = Describe(2, 10000, db);
  ASSERT_GE(record.size(), 3u);
  EXPECT_EQ(record[0].size, 140);

  auto unknown = Call(108, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %ld %lu", 3, 4711, db); });
  EXPECT_EQ(unknown->status, kBadField);
  // Call 31 returns a 16-byte item followed by the name as text, so Block has to be read before
  // Text. The item carries the field number in its first two bytes.
  auto dict = Call(31, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %hd %lu", 3, 33, db); });
  EXPECT_EQ(dict->status, 0);
  std::string item = dict->Block();
  ASSERT_EQ(item.size(), 16u);
  EXPECT_EQ(item.substr(0, 2), Le(33, 2));
  EXPECT_EQ(item.substr(4, 2), Le(4, 2));  // offset
  EXPECT_EQ(dict->Text(), "tape_identity");
}

TEST_P(ModuleTest, LocksCurrencyAndErrorTexts) {
  uint32_t db = Open("vxtpdrv", "sn");
  ASSERT_EQ(FillNew(db, 10000, Drive("D1")), 0);
  // One lock request is packed into 15 bytes: number at 0, kind at 2, database handle at 8 and
  // lock type at 14. A byte string is used because a C++ struct with these members would be padded
  // to 16.
  std::string request(15, '\0');
  request.replace(0, 2, Le(10000, 2));
  request.replace(2, 2, Le(0, 2));  // the record type
  request.replace(8, 4, Le(db, 4));
  request[14] = 'w';
  auto group = Call(42, [&](RpcParmList* l) {
    rpc_putParm(l, RPC_T_BYTES, request.data(), 15);
    rpc_PutParms(l, "", "%hu %hu", 1, kRemote);
  });
  EXPECT_EQ(group->status, 0);
  // Two requests (the record type and the set), as the portable form sends
  // them: an array of two 15-byte structures.
  std::string two = request + request;
  // The second request starts at byte 15, so its number is at 15 and its kind at 17. The handle
  // and lock type are kept from the copy.
  two.replace(15, 2, Le(20000, 2));
  two.replace(17, 2, Le(1, 2));  // the set
  // The members add up to the stated size of 15: 2 + 2 + 4 + 4 + 2 + 1.
  static const RpcParm kGroupDesc[] = {
      {RPC_T_STRUCT | RPC_F_ARRAY, 2, 15, {}}, {RPC_T_SHORT, 0, 0, {}}, {RPC_T_SHORT, 0, 0, {}},
      {RPC_T_ULONG, 0, 0, {}}, {RPC_T_ULONG, 0, 0, {}}, {RPC_T_SHORT, 0, 0, {}},
      {RPC_T_CHAR, 0, 0, {}}, {RPC_T_END | RPC_F_LAST, 0, 0, {}}};
  auto pair = Call(42, [&](RpcParmList* l) {
    if (GetParam() == kSysNative)
      rpc_putParm(l, RPC_T_BYTES, two.data(), 30);
    else
      rpc_putStructParm(l, kGroupDesc, two.data());
    rpc_PutParms(l, "", "%hu %hu", 2, kRemote);
  });
  // The record type is asked for again by the session that locked it in the call before; its own
  // lock must not stand in its way.
  EXPECT_EQ(pair->status, 0);
  EXPECT_EQ(Call(11, [&](RpcParmList* l) { rpc_PutParms(l, "", "%s %lu", "w", db); })->status, 0);
  EXPECT_EQ(Call(9, [&](RpcParmList* l) { rpc_PutParms(l, "", "%lu", db); })->status, 0);

  auto curr = Call(66, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %lu", 100, db); });
  EXPECT_EQ(curr->status, 0);
  std::string table = curr->Block();
  // Three entries of four bytes each. The short that follows repeats the length in bytes.
  EXPECT_EQ(table.size(), 12u);  // record, then owner and member of set 20000
  EXPECT_EQ(curr->Short(), 12);

  // This failure is there to leave an error behind, whose text call 34 then fetches.
  EXPECT_EQ(Call(38, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %lu", 20000, db); })->status, kNoOwner);
  auto text = Call(34, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %hu", 80, kRemote); });
  EXPECT_EQ(text->status, 0);
  EXPECT_EQ(text->Text(), "The set has no current owner");
  // The limit counts the terminating zero: 8 leaves room for the seven characters of "The set".
  // The text can be fetched a second time, so reading it does not clear the error.
  auto cut = Call(34, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %hu", 8, kRemote); });
  EXPECT_EQ(cut->Text(), "The set");
}

TEST_P(ModuleTest, MalformedRequestsGetNegativeStatusesAndTheSessionGoesOn) {
  uint32_t db = Open("vxtape", "sn");
  // The same database number under session 6, so only the high half of the handle is wrong.
  const uint32_t other_session = (kRemote + 1) << 16 | 1;
  struct Case {
    const char* what;
    uint16_t fn;
    Build build;
    int16_t want;
  };
  // Arguments of the wrong type or number give kBadRequest, while well-formed ones that name
  // something unknown get a status of their own. The short record value has 10 bytes against the
  // 140 of record 10000.
  const Case cases[] = {
      {"unknown call", 99, [](RpcParmList*) {}, kUnknownCall},
      {"call past the table", 4000, [](RpcParmList*) {}, kUnknownCall},
      {"long where a short goes", 72, [&](RpcParmList* l) { rpc_PutParms(l, "", "%ld %lu", 10000, db); }, kBadRequest},
      {"short where the handle goes", 70, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd", 1); }, kBadRequest},
      {"no arguments", 50, [](RpcParmList*) {}, kBadRequest},
      {"one too many", 70, [&](RpcParmList* l) { rpc_PutParms(l, "", "%lu %hd", db, 1); }, kBadRequest},
      {"string as value", 50, [&](RpcParmList* l) { rpc_PutParms(l, "", "%ld %s %lu", 32, "ab", db); }, kBadRequest},
      {"another session's handle", 70, [&](RpcParmList* l) { rpc_PutParms(l, "", "%lu", other_session); }, kBadDatabase},
      {"database not open", 70, [&](RpcParmList* l) { rpc_PutParms(l, "", "%lu", db + 7); }, kBadDatabase},
      {"record not in the schema", 68, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %lu", 4711, db); }, kBadRecord},
      {"field not in the schema", 12, [&](RpcParmList* l) { rpc_PutParms(l, "", "%ld %lu", 4711, db); }, kBadField},
      {"record value too short", 35, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %10s %lu", 10000, "0123456789", db); }, kShortValue},
      {"null lock type", 11, [&](RpcParmList* l) { rpc_putParm(l, RPC_T_STRING, nullptr, 0); rpc_PutParms(l, "", "%lu", db); }, kBadRequest},
      {"group lock of a bad size", 42, [&](RpcParmList* l) { rpc_PutParms(l, "", "%14s %hu %hu", "xxxxxxxxxxxxxx", 1, kRemote); }, kBadRequest},
      {"wrong session id", 0, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hu", kRemote + 1); }, kBadRequest},
      {"a structure for a number", 51, [&](RpcParmList* l) {
         // The structure holds a single short, so its two bytes could pass for a number; only the
         // type in the message tells them apart.
         static const RpcParm desc[] = {{RPC_T_STRUCT, 0, 2, {}}, {RPC_T_SHORT, 0, 0, {}}, {RPC_T_END | RPC_F_LAST, 0, 0, {}}};
         static const int16_t v = 1;
         rpc_putStructParm(l, desc, &v);
         rpc_PutParms(l, "", "%lu", db);
       }, kBadRequest},
      {"a call the server does not offer", 7, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %lu", 1, db); }, kNotSupported},
      {"read-lock modes without the second mode", 67, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %hu", 1, kRemote); }, kBadRequest},
      {"read-lock modes, as sent after a login", 67, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %hd %hu", 1, 1, kRemote); }, kOk},
  };
  // None of the cases stores a record, so the index on field 32 stays empty and call 52 must
  // answer 2 after each of them.
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.fn, c.build)->status, c.want) << c.what;
    // The session stays usable.
    EXPECT_EQ(Call(52, [&](RpcParmList* l) { rpc_PutParms(l, "", "%ld %lu", 32, db); })->status, 2) << c.what;
  }
}

TEST_P(ModuleTest, EveryCallNumberRefusesArgumentsOfTheWrongShape) {
  uint32_t db = Open("vxtape", "sn");
  // One record is stored first, so that a call which got through and changed something would show
  // in the final KeyFind.
  ASSERT_EQ(FillNew(db, 10000, Tape(1, "T", 1, 1)), 0);
  const Build shapes[] = {
      [](RpcParmList*) {},
      [](RpcParmList* l) { rpc_PutParms(l, "", "%s %s %s", "a", "b", "c"); },
      [](RpcParmList* l) { rpc_PutParms(l, "", "%f %f", 1.0, 2.0); },
      [&](RpcParmList* l) { rpc_PutParms(l, "", "%lu %lu %lu %lu %lu", db, db, db, db, db); },
  };
  for (uint16_t fn = 0; fn <= 120; ++fn) {
    // Even a status of 2 would be a failure here, since it would mean the arguments had been
    // accepted. Numbers without a function behind them must be refused as well.
    for (const Build& shape : shapes) EXPECT_LT(Call(fn, shape)->status, 0) << "call " << fn;
  }
  // Nothing was changed or lost on the way.
  EXPECT_EQ(KeyFind(db, 32, Le(1, 2)), 0);
}

// Random argument lists made of values the calls do take (the open
// database's handle, the schema's selectors, lock types, records of the
// right size), for every call number: whatever the mix, a status comes back
// and the session keeps answering.
TEST_P(ModuleTest, RandomArgumentsNeverBreakTheSession) {
  uint32_t db = Open("vxtpdrv", "sn");
  ASSERT_EQ(FillNew(db, 10000, Drive("D1")), 0);
  // The fixed seed gives the same sequence on every run, so a failure can be repeated. Adding or
  // removing a draw changes all the rounds after it.
  std::mt19937 random(12);
  static const int16_t kShorts[] = {0, 1, -1, 2, 3, 10000, 10001, 20000, kRemote, 4, 88};
  static const int32_t kLongs[] = {0, 1, 2, 13, 21, 1 << 24, 0x7FFFFFFF, -1};
  static const char* const kTexts[] = {"r", "w", "x", "", "sn", "vxtpdrv", "t1"};
  // The sizes are chosen to get past length checks: 4 bytes is the key length of field 21, and 15
  // bytes is one group lock request.
  const std::string blocks[] = {"", std::string(4, 'a'), std::string(88, 'b'), std::string(15, '\0')};
  for (uint16_t fn = 0; fn <= 113; ++fn) {
    for (int round = 0; round < 40; ++round) {
      // Mostly the shapes the stubs send (0 short, 1 long, 2 handle, 3 text,
      // 4 block, 5 session), sometimes any mix.
      static const std::vector<std::vector<int>> kShapes = {
          {0, 2}, {1, 2}, {2}, {0, 0, 2}, {0, 3, 2}, {0, 4, 2}, {1, 4, 2}, {3, 3, 5}, {0, 5},
          {5}, {3, 5}, {1, 0, 0, 4, 2}, {0, 1, 2}, {1, 3, 2}, {3, 2}, {0, 4, 1, 2}, {4, 0, 5}};
      std::vector<int> kinds, picks;
      // About three rounds in four use a known shape; the rest take none to four arguments of
      // random kinds.
      if (random() % 4 != 0) {
        kinds = kShapes[random() % kShapes.size()];
      } else {
        for (int i = static_cast<int>(random() % 5); i > 0; --i) kinds.push_back(static_cast<int>(random() % 6));
      }
      // One pick for each kind, from 0 to 15, later reduced to the table's size. With the eleven
      // entries of kShorts, a pick of 12 wraps round to entry 1.
      for (size_t i = 0; i < kinds.size(); ++i) picks.push_back(static_cast<int>(random() % 16));
      const int count = static_cast<int>(kinds.size());
      auto result = Call(fn, [&](RpcParmList* l) {
        for (int i = 0; i < count; ++i) {
          int p = picks[i];
          switch (kinds[i]) {
            case 0: rpc_PutParms(l, "", "%hd", kShorts[p % std::size(kShorts)]); break;
            case 1: rpc_PutParms(l, "", "%ld", kLongs[p % std::size(kLongs)]); break;
            // The handle is the current one, so a call is not turned away for its database and the
            // other arguments get looked at.
            case 2: rpc_PutParms(l, "", "%lu", db); break;
            case 3: rpc_PutParms(l, "", "%s", kTexts[p % std::size(kTexts)]); break;
            case 5: rpc_PutParms(l, "", "%hu", kRemote); break;
            // Kind 4, a block sent as plain bytes in both message forms, without a description.
            default: {
              const std::string& b = blocks[p % std::size(blocks)];
              rpc_putParm(l, RPC_T_BYTES, b.data(), static_cast<uint16_t>(b.size()));
            }
          }
        }
      });
      // A close came through: open again, so later calls have a database.
      if ((fn == 0 || fn == 43) && result->status == 0) db = Open("vxtpdrv", "sn");
    }
  }
  // Still answering (the mix may have closed or emptied the database).
  EXPECT_EQ(Call(89, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hd %hu", 10, kRemote); })->status, 0);
  EXPECT_EQ(Call(0, [&](RpcParmList* l) { rpc_PutParms(l, "", "%hu", kRemote); })->status, 0);
  // What the random calls left behind is unknown, so the check starts from a new open and a record
  // of its own.
  uint32_t again = Open("vxtpdrv", "sn");
  ASSERT_EQ(FillNew(again, 10000, Drive("D2")), 0);
  // The key of field 21 is the first four bytes of the drive record.
  EXPECT_EQ(KeyFind(again, 21, Drive("D2").substr(0, 4)), 0);
}

// Runs every TEST_P above twice and ends the test names in Native or Portable, so a failure shows
// which form it came from.
INSTANTIATE_TEST_SUITE_P(Forms, ModuleTest, ::testing::Values(kSysNative, kSysPortable),
                         [](const auto& info) { return info.param == 0 ? "Native" : "Portable"; });

TEST(ModuleOptionsTest, TheAccessPolicyDecidesEachOpen) {
  // Notes each question and refuses one database by name. The refusal code has to come back
  // unchanged as the status of the open.
  struct Policy : AccessPolicy {
    std::vector<std::string> asked;
    int16_t CheckOpen(const std::string& user, const std::string& name) override {
      asked.push_back(user + ":" + name);
      return name == "vxtape" ? -1099 : 0;
    }
  } policy;
  plat::TestRoot root;
  std::string error;
  auto module = MakeEqdmModule(EqdmOptions{root.dir() + "/db", QUORBIS_SCHEMA_DIR, &policy, &root.clock()}, &error);
  ASSERT_TRUE(module) << error;
  auto session = module->Attach(SessionInfo{kRemote, "backup", 0});
  for (const char* name : {"vxtape", "vxobject"}) {
    RpcParmList* request = dpl_makeDataDesc(4, nullptr, 0);
    // The session is called directly here, without the codec, so the list holds the arguments
    // alone and no module or function number.
    rpc_PutParms(request, "", "%s %s %hu", name, "rn", kRemote);
    RpcParmList* reply = nullptr;
    rpc_srvNewReply(1, &reply);
    EXPECT_EQ(session->Call(62, request, reply), std::string(name) == "vxtape" ? -1099 : 0) << name;
    rpc_freeParmList(request);
    rpc_freeParmList(reply);
  }
  // One question for each open, in order, with the user name the session was attached under.
  EXPECT_EQ(policy.asked, (std::vector<std::string>{"backup:vxtape", "backup:vxobject"}));
}

TEST(ModuleOptionsTest, ABadSchemaDirectoryFailsWithTheReason) {
  plat::TestRoot root;
  root.Write("schemas/broken.schema", "database broken\nrecord 1 r\n");
  std::string error;
  EqdmOptions options{root.dir() + "/db", root.dir() + "/schemas", nullptr, &root.clock()};
  // Creation returns null instead of a module without its schemas, and the message names the file
  // and the line.
  EXPECT_EQ(MakeEqdmModule(options, &error), nullptr);
  EXPECT_NE(error.find("broken.schema: line 2"), std::string::npos) << error;
}

}  // namespace
}  // namespace quorbis
