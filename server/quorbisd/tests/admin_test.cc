// The administrative functions of the real server, through sysops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "basekit.h"
#include "callhub.h"
#include "plat/child_process.h"
#include "plat/test_root.h"
#include "recstub.h"
#include "server_fixture.h"
#include "sysops.h"

namespace {

using quorbis_test::AddUser;
using quorbis_test::Root;
using quorbis_test::ServerProcess;

// Runs a real server process for each test and drives it through the client calls, using an
// administrator session that the fixture opens and closes. Most tests check the returned status
// first and then the effect, by reading back, logging in again, or looking at the files under the
// test root or at the server's error output. Two tests go below the typed calls and send
// hand-built parameter lists by function number, and one lets four client processes write at the
// same time. Users and schemas are prepared before the server starts, and the login comes last.
constexpr const char* kServer = "VAULTRIX";

// The record starts zeroed and the copies stop one byte short of each field, so name and password
// stay terminated and a longer text is cut without notice. The group is "staff" for every user
// built here.
SysUser User(const char* name, const char* password, char privilege = 'U') {
  SysUser u = {};
  std::strncpy(u.login.name, name, sizeof u.login.name - 1);
  std::strncpy(u.login.password, password, sizeof u.login.password - 1);
  u.login.privilege = privilege;
  std::strcpy(u.group, "staff");
  return u;
}

// A running server and an administrator's session on it.
class QuorbisAdmin : public ::testing::Test {
 protected:
  // Each ASSERT ends SetUp at the first failure. The test body is then skipped but TearDown still
  // runs, so s_logout gets the initial 0 when no login succeeded.
  void SetUp() override {
    AddUser("admin", "mantle");
    quorbis_test::UseShippedSchemas();
    ASSERT_TRUE(server_.Start()) << server_.Errors();
    ASSERT_EQ(s_login(kServer, "admin", "mantle", &admin_), 0);
  }
  void TearDown() override { s_logout(admin_); }
  // TearDown runs before the members are destroyed, so the logout still finds this object in
  // place.
  ServerProcess server_;
  int16_t admin_ = 0;
};

TEST_F(QuorbisAdmin, AUsersLife) {
  const SysUser clerk = User("clerk", "first1");
  ASSERT_EQ(s_userAdd(&clerk, admin_), 0);
  // The very same record again: a name that exists is refused with -1029 rather than overwritten.
  EXPECT_EQ(s_userAdd(&clerk, admin_), -1029);
  int16_t session = 0;
  ASSERT_EQ(s_login(kServer, "clerk", "first1", &session), 0);
  // An ordinary user reads, but changes nothing.
  SysUser other = User("other", "pw");
  EXPECT_EQ(s_userAdd(&other, session), -1024);
  SysUser got = {};
  ASSERT_EQ(s_userGet("clerk", &got, session), 0);
  EXPECT_STREQ(got.login.name, "clerk");
  EXPECT_STREQ(got.login.password, "") << "a password came back";
  EXPECT_STREQ(got.group, "staff");
  EXPECT_EQ(s_logout(session), 0);

  // The modify sends a whole record, so the group has to be given again along with the new
  // password. Afterwards the old password gets -1002, which is distinct from the -1001 for a name
  // that does not exist.
  const SysUser changed = User("clerk", "second");
  ASSERT_EQ(s_userModify(&changed, admin_), 0);
  EXPECT_EQ(s_login(kServer, "clerk", "first1", &session), -1002);
  ASSERT_EQ(s_login(kServer, "clerk", "second", &session), 0);
  EXPECT_EQ(s_logout(session), 0);

  // Room for ten records, though two are expected: admin and clerk. "other" must not appear,
  // because its add was refused.
  unsigned char listing[10 * sizeof(SysUser)];
  int16_t count = 0;
  ASSERT_EQ(s_showUsers(0, 0, listing, sizeof listing, &count, admin_), 0);
  EXPECT_EQ(count, 2);
  // The string is built with an explicit length, so zero bytes inside the records do not end the
  // search early.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(listing), sizeof listing).find("second"), std::string::npos);

  ASSERT_EQ(s_userDel("clerk", admin_), 0);
  EXPECT_EQ(s_userGet("clerk", &got, admin_), -1001);
  EXPECT_EQ(s_login(kServer, "clerk", "second", &session), -1001);
  // By now "second" has gone through a modify, a good login and a login refused for a deleted
  // user, so each of these paths had a chance to log it.
  EXPECT_EQ(server_.Errors().find("second"), std::string::npos) << "a password reached the log";
}

TEST_F(QuorbisAdmin, DisabledLoginsAndWithheldRights) {
  const SysUser reader = User("reader", "books");
  ASSERT_EQ(s_userAdd(&reader, admin_), 0);
  ASSERT_EQ(s_loginDisable(admin_), 0);
  int16_t session = 0;
  // The password is right, so -1003 can only come from the disabled logins; a wrong one would give
  // -1002.
  EXPECT_EQ(s_login(kServer, "reader", "books", &session), -1003);
  int16_t second = 0;
  ASSERT_EQ(s_login(kServer, "admin", "mantle", &second), 0) << "an administrator can still enable logins";
  EXPECT_EQ(s_logout(second), 0);
  ASSERT_EQ(s_loginEnable(admin_), 0);
  ASSERT_EQ(s_login(kServer, "reader", "books", &session), 0);

  // The reader's session stays open while the right is granted and withdrawn. The opens give
  // -1023, 0 and -1023 without a new login, so rights have to be looked up at each d_open and not
  // fixed at login.
  uint32_t db = 0;
  EXPECT_EQ(d_open("vxtape", "s", session, &db), -1023);
  ASSERT_EQ(s_dbUserAdd("vxtape", "reader", 1, 0, admin_), 0);
  unsigned char rights[4] = {};
  ASSERT_EQ(s_dbUserGet("vxtape", "reader", rights, admin_), 0);
  // The first byte is the 1 that was passed to s_dbUserAdd.
  EXPECT_EQ(rights[0], 1);
  ASSERT_EQ(d_open("vxtape", "s", session, &db), 0);
  EXPECT_EQ(d_close(session), 0);
  ASSERT_EQ(s_dbUserDel("vxtape", "reader", admin_), 0);
  EXPECT_EQ(d_open("vxtape", "s", session, &db), -1023);
  EXPECT_EQ(s_logout(session), 0);
}

TEST_F(QuorbisAdmin, FamilyModeIniValuesAndServerFacts) {
  SysFamily family = {};
  std::strcpy(family.name, "vxdbnt");
  family.value = 3;
  ASSERT_EQ(s_familyModify(&family, admin_), 0);
  SysFamily got = {};
  ASSERT_EQ(s_familyGet("vxdbnt", &got, admin_), 0);
  EXPECT_EQ(got.value, 3);

  ASSERT_EQ(s_iniSet("SERVER", "MinFreeDiskSpace", "12345", admin_), 0);
  char value[30] = {};
  ASSERT_EQ(s_iniGet("SERVER", "MinFreeDiskSpace", value, sizeof value, 0, admin_), 0);
  EXPECT_STREQ(value, "12345");
  // The typed call and s_iniSet reach the same INI key: 4096 replaces the "12345" set above, and
  // the double is stored as plain digits without a fraction.
  ASSERT_EQ(s_setMinFreeSpace(4096, admin_), 0);
  ASSERT_EQ(s_iniGet("SERVER", "MinFreeDiskSpace", value, sizeof value, 0, admin_), 0);
  EXPECT_STREQ(value, "4096");

  char* version = nullptr;
  ASSERT_EQ(s_version(&version, admin_), 0);
  EXPECT_NE(std::string(version).find("Quorbis"), std::string::npos);
  // The text was allocated for the caller, who has to release it with rm_freeMemory.
  rm_freeMemory(version, 0);
  double free_bytes = 0;
  ASSERT_EQ(s_getDiskFreeSpace(&free_bytes, nullptr, admin_), 0);
  EXPECT_GT(free_bytes, 0);
  char stats[200] = {};
  ASSERT_EQ(s_statistics(stats, sizeof stats, admin_), 0);
  // Only the fixture's session is open in this test, hence exactly one.
  EXPECT_NE(std::string(stats).find("Sessions: 1"), std::string::npos) << stats;
  // The line break must be stored as the four characters \x0A, so that one call cannot produce a
  // second line that looks like an entry of its own.
  ASSERT_EQ(s_systemLogWrite("backup of night\nforged", admin_), 0);
  std::string log = plat::TestRoot::Read(Root() + "/quorbis/system.log");
  EXPECT_NE(log.find("admin: backup of night\\x0Aforged"), std::string::npos) << log;
  char text[64];
  EXPECT_EQ(s_errinfo(-1023, text, sizeof text, admin_), 0);
  EXPECT_STREQ(text, "No rights on the database");
}

TEST_F(QuorbisAdmin, FilesTravelInBlocksAndStayInTheirArea) {
  std::vector<unsigned char> data(100 * 1024);
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (auto& b : data) b = static_cast<unsigned char>(random());
  constexpr int16_t kBlock = 4000;
  // 102400 bytes in blocks of 4000 make 25 full blocks and a last one of 2400, numbered 0 to 25.
  // The block number alone tells the server where the bytes belong.
  for (std::size_t at = 0, block = 0; at < data.size(); at += kBlock, ++block) {
    int16_t n = static_cast<int16_t>(std::min<std::size_t>(kBlock, data.size() - at));
    ASSERT_EQ(s_sendfile("", "tape.bin", static_cast<int16_t>(block), data.data() + at, n, admin_), 0);
  }
  std::vector<unsigned char> back;
  for (int16_t block = 0;; ++block) {
    unsigned char buffer[kBlock];
    int16_t length = -1;
    ASSERT_EQ(s_recvfile("", "tape.bin", block, buffer, kBlock, &length, admin_), 0);
    back.insert(back.end(), buffer, buffer + length);
    // A short block marks the end, here block 25 with 2400 bytes. A file of an exact multiple of
    // 4000 would need one more, empty block to end the loop.
    if (length < kBlock) break;
  }
  EXPECT_TRUE(back == data);

  const std::string area = Root() + "/quorbis/files";
  // The link lies inside the files area but points to its parent, so "out/x" leaves the area
  // without containing any "..". It leads to the same quorbis/x as "../x" and "a/../../x", which
  // is why that path is checked below.
  std::filesystem::create_symlink(Root() + "/quorbis", area + "/out");
  const unsigned char x = 'x';
  for (const char* name : {"../x", "/etc/x", "out/x", "a/../../x"}) {
    SCOPED_TRACE(name);
    // Any negative status will do here; what counts is that both directions refuse the name.
    EXPECT_LT(s_sendfile("", name, 0, &x, 1, admin_), 0);
    unsigned char buffer[4];
    int16_t length = 0;
    EXPECT_LT(s_recvfile("", name, 0, buffer, sizeof buffer, &length, admin_), 0);
  }
  // The first argument is a way out of the area too, even when the file name itself is plain.
  EXPECT_LT(s_sendfile("..", "x", 0, &x, 1, admin_), 0);
  EXPECT_FALSE(std::filesystem::exists(Root() + "/quorbis/x"));
  EXPECT_FALSE(std::filesystem::exists("/etc/x"));

  // A minimum above what the disk has left refuses the next write.
  ASSERT_EQ(s_setMinFreeSpace(1e17, admin_), 0);
  // Block 0 of an existing file is the target, so the size check after it would reveal a file that
  // was truncated before the refusal.
  EXPECT_EQ(s_sendfile("", "tape.bin", 0, &x, 1, admin_), -1027);
  EXPECT_EQ(std::filesystem::file_size(area + "/tape.bin"), data.size());
  ASSERT_EQ(s_setMinFreeSpace(0, admin_), 0);
  EXPECT_EQ(s_sendfile("", "tape.bin", 0, &x, 1, admin_), 0);
}

// The same minimum holds for the databases: a change that would pass it is
// refused, reads go on.
TEST_F(QuorbisAdmin, AMinimumAboveTheFreeSpaceRefusesDatabaseChanges) {
  constexpr int16_t kTape = 10000;
  constexpr int32_t kTapeNumber = 32;
  // A record of 140 zero bytes with the number in its first two, which is the value the key
  // lookups below search for.
  auto tape = [](uint16_t number) {
    std::vector<unsigned char> t(140, 0);
    std::memcpy(t.data(), &number, sizeof number);
    return t;
  };
  uint32_t db = 0;
  ASSERT_EQ(d_open("vxtape", "s", admin_, &db), 0);
  ASSERT_EQ(d_fillnew(kTape, tape(1).data(), db), 0);

  ASSERT_EQ(s_setMinFreeSpace(1e17, admin_), 0);
  // The database was opened before the minimum was raised, so the limit has to be checked at the
  // change itself and not only at d_open.
  EXPECT_EQ(d_fillnew(kTape, tape(2).data(), db), -29);
  char text[80] = {};
  ASSERT_EQ(d_errinfo(text, sizeof text, admin_), 0);
  EXPECT_STREQ(text, "The change would leave less than the minimum free disk space");
  const uint16_t one = 1, two = 2;
  // The minimum is still in force during both lookups, which shows that reads go on. Status 2
  // means not found and 0 found, so tape 2 left no key behind and tape 1 is untouched.
  EXPECT_EQ(d_keyfind(kTapeNumber, &two, db), 2) << "the refused record was stored";
  EXPECT_EQ(d_keyfind(kTapeNumber, &one, db), 0);

  ASSERT_EQ(s_setMinFreeSpace(0, admin_), 0);
  // The same record on the same open database now succeeds, so the refusal left neither a leftover
  // key nor an unusable session.
  EXPECT_EQ(d_fillnew(kTape, tape(2).data(), db), 0);
  EXPECT_EQ(d_keyfind(kTapeNumber, &two, db), 0);
  EXPECT_EQ(d_close(admin_), 0);
}

}  // namespace

namespace {

// Every administrative function, sent arguments of the wrong kinds and
// numbers: each gets a status, and the server and the session go on.
TEST_F(QuorbisAdmin, RequestsOfTheWrongShapeGetAStatusAndTheSessionGoesOn) {
  // Lists built by hand must carry the number that rpc_remoteSess gives for the session, as an
  // unsigned short in last place. RemProcCall itself still takes admin_.
  const int16_t remote = rpc_remoteSess(admin_);
  const std::vector<std::function<void(RpcParmList*)>> shapes = {
      [](RpcParmList*) {},
      [&](RpcParmList* l) { rpc_PutParms(l, "t", "%hu", remote); },
      [&](RpcParmList* l) { rpc_PutParms(l, "t", "%s %hu", "zz", remote); },
      [&](RpcParmList* l) { rpc_PutParms(l, "t", "%hd %hd %hd %hu", -1, -5, 30000, remote); },
      [&](RpcParmList* l) {
        const char block[3] = {1, 2, 3};
        rpc_putParm(l, RPC_T_BYTES, block, sizeof block);
        rpc_PutParms(l, "t", "%ld %f %hu", 7, 1.5, remote);
      },
      [&](RpcParmList* l) { rpc_PutParms(l, "t", "%s %s %s %hd %hd %hu", "../..", "", "/etc", 0, -1, 999); },
      [&](RpcParmList* l) {
        const char c = 0x4C;  // a value, where most functions want a record
        rpc_putParm(l, RPC_T_CHAR, &c, 0);
        rpc_PutParms(l, "t", "%hu", remote);
      },
  };
  // 65 functions with seven shapes each make 455 calls, all on one session, so damage done by one
  // call shows in those that follow.
  for (uint16_t fn = 7; fn <= 71; ++fn) {
    for (std::size_t s = 0; s < shapes.size(); ++s) {
      SCOPED_TRACE("function " + std::to_string(fn) + ", shape " + std::to_string(s));
      RpcParmList* list = nullptr;
      ASSERT_EQ(newParmList(8, &list), 0);
      shapes[s](list);
      RpcParmList* reply = nullptr;
      int16_t status = 0;
      // The return value tells whether the call was carried out and answered; the function's own
      // result goes to status. Only the first is checked, since a shape may happen to suit some
      // function.
      ASSERT_EQ(RemProcCall(0, fn, admin_, 1, list, &reply, &status), 0);
      rpc_freeParmList(reply);
    }
  }
  // The shape with nothing but the session fits functions that need no more than that, so logins
  // may have been disabled in the loop. Enabling them also shows that the session kept its rights.
  ASSERT_EQ(s_loginEnable(admin_), 0);
  char* version = nullptr;
  ASSERT_EQ(s_version(&version, admin_), 0);
  rm_freeMemory(version, 0);
  int16_t session = 0;
  ASSERT_EQ(s_login(kServer, "admin", "mantle", &session), 0);
  EXPECT_EQ(s_logout(session), 0);
  // "zz" was sent as a string in one of the shapes and must not have become a file here.
  EXPECT_FALSE(std::filesystem::exists(Root() + "/quorbis/zz"));
}

// A plain value where a record or block belongs (a value, not a pointer to
// data) is refused; once it made the server read from the value as an
// address and die, for every session.
TEST_F(QuorbisAdmin, AScalarWhereARecordBelongsIsRefused) {
  const int16_t remote = rpc_remoteSess(admin_);
  struct Case {
    uint16_t function;
    uint16_t type;
  } const cases[] = {
      {16, RPC_T_CHAR}, {16, RPC_T_UCHAR}, {7, RPC_T_CHAR}, {12, RPC_T_CHAR}, {10, RPC_T_UCHAR},
      {8, RPC_T_CHAR},  {27, RPC_T_CHAR},  {9, RPC_T_CHAR}, {16, RPC_T_SHORT}, {12, RPC_T_LONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("function " + std::to_string(c.function) + ", type " + std::to_string(c.type));
    RpcParmList* list = nullptr;
    ASSERT_EQ(newParmList(4, &list), 0);
    // Four bytes, so that the one-byte and two-byte types can be read from the same variable. The
    // length passed with it is 0, and the type alone describes the value.
    const uint32_t value = 0x4C;
    rpc_putParm(list, c.type, &value, 0);
    rpc_PutParms(list, "t", "%hu", remote);
    int16_t status = 0;
    // No reply list is wanted, hence the null. Unlike the test above, this one demands an exact
    // status: the call goes through with 0 and the function answers -1021.
    ASSERT_EQ(RemProcCall(0, c.function, admin_, 1, list, nullptr, &status), 0);
    EXPECT_EQ(status, -1021);
  }
  // The server still serves this session and a new one.
  char* version = nullptr;
  ASSERT_EQ(s_version(&version, admin_), 0);
  rm_freeMemory(version, 0);
  int16_t session = 0;
  ASSERT_EQ(s_login(kServer, "admin", "mantle", &session), 0);
  EXPECT_EQ(s_logout(session), 0);
}

// Administrator sessions in four processes setting keys of the server's INI
// file at once: every call succeeds, every key is in the file, and the
// file keeps its mode. The rewrites once shared one temporary file and took
// no turns, so most changes were lost, calls that failed had their change
// kept, and the file came out 0644.
TEST_F(QuorbisAdmin, ConcurrentIniWritesAreAllKept) {
  constexpr int kWriters = 4;
  constexpr int kKeys = 100;
  const std::string ini = Root() + "/quorbis/quorbis.ini";
  struct stat before;
  ASSERT_EQ(::stat(ini.c_str(), &before), 0);
  std::vector<std::unique_ptr<plat::ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    plat::ChildOptions options;
    // Each writer has its own error file, so its output can be shown when its exit code is not 0.
    options.error_output = Root() + "/ini" + std::to_string(w) + ".err";
    auto child = std::make_unique<plat::ChildProcess>();
    // The last arguments are the key prefix and the number of keys: writer 2 gets "w2k" and 100
    // and sets w2k0 to w2k99. All writers are started before the first wait, so that they overlap.
    ASSERT_TRUE(child->Start({quorbis_test::Bin() + "quorbis_test_client", "ini", kServer, "admin", "mantle",
                              "w" + std::to_string(w) + "k", std::to_string(kKeys)},
                             options));
    writers.push_back(std::move(child));
  }
  for (int w = 0; w < kWriters; ++w) {
    ASSERT_TRUE(writers[w]->Wait(120000)) << "writer " << w << " hangs";
    EXPECT_EQ(writers[w]->exit_code(), 0)
        << "writer " << w << ": " << plat::TestRoot::Read(Root() + "/ini" + std::to_string(w) + ".err");
  }
  const std::string text = plat::TestRoot::Read(ini);
  int missing = 0;
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
      // Key and value are the same text, and the line breaks on both sides tie the match to a
      // whole line. A value with something appended, such as "w1k1=w1k10", therefore does not
      // count as w1k1.
      if (text.find("\n" + key + "=" + key + "\r\n") == std::string::npos) ++missing;
    }
  EXPECT_EQ(missing, 0) << text;
  char value[16] = {};
  // The file was read directly above; this asks the running server, which must give the same value
  // for the last key of the last writer.
  EXPECT_EQ(s_iniGet("Load", "w3k99", value, sizeof value, 0, admin_), 0);
  EXPECT_STREQ(value, "w3k99");
  struct stat after;
  ASSERT_EQ(::stat(ini.c_str(), &after), 0);
  // The mask drops the file type and keeps the permission bits. The second check pins the mode
  // itself, since equality alone would also pass if the file had been too open from the start.
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  // No temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(Root() + "/quorbis"))
    EXPECT_EQ(entry.path().filename().string().find(".quorbis.ini."), std::string::npos) << entry.path();
}

}  // namespace
