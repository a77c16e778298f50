// Extension modules through the server: what the host table tells a module
// about its client session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callhub.h"
#include "catalog.h"
#include "recstub.h"
#include "server_fixture.h"

namespace {

using namespace quorbis_test;

constexpr const char* kServer = "VAULTRIX";

void AddPlainUser(const std::string& user, const std::string& password) {
  quorbis::Catalog catalog;
  std::string error;
  ASSERT_TRUE(catalog.Open(Root() + "/db", &error)) << error;
  quorbis::UserInfo info;
  info.name = user;
  ASSERT_EQ(catalog.AddUser(info, password), 0);
}

// One client session with the echo module attached.
class EchoClient {
 public:
  explicit EchoClient(const char* user = "admin", const char* password = "mantle") {
    EXPECT_EQ(s_login(kServer, user, password, &session_), 0);
    EXPECT_EQ(rpc_emAttach("echo", &handle_, session_), 0);
  }
  ~EchoClient() { s_logout(session_); }
  int16_t session() const { return session_; }
  int16_t handle() const { return handle_; }

  // Calls `function` with `args` (may be null; freed here); the reply's
  // values stay in *reply (freed by the next call). Returns the call result
  // or the function status.
  int16_t Call(uint16_t function, RpcParmList* args = nullptr) {
    rpc_freeParmList(reply_);
    reply_ = nullptr;
    int16_t status = 0;
    int16_t rc = rpc_emCall(handle_, function, args, &reply_, &status, session_);
    rpc_freeParmList(args);
    return rc != 0 ? rc : status;
  }
  int16_t CallText(uint16_t function, const char* text) { return Call(function, Args("%s", text)); }
  template <typename... T>
  static RpcParmList* Args(const char* format, T... values) {
    RpcParmList* list = nullptr;
    EXPECT_EQ(newParmList(4, &list), 0);
    EXPECT_EQ(rpc_PutParms(list, "test", format, values...), 0);
    return list;
  }
  // The next text of the last reply, or "<none>".
  std::string Text() {
    const char* text = nullptr;
    if (!reply_ || rpc_getParm(reply_, &text, nullptr) != 0 || !text) return "<none>";
    return text;
  }
  RpcParmList* reply() { return reply_; }

 private:
  int16_t session_ = 0;
  int16_t handle_ = 0;
  RpcParmList* reply_ = nullptr;
};

class QuorbisExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    AddUser("admin", "mantle");
    UseShippedSchemas();
    SetServerString("ModuleDirectory", TestModuleDirectory());
    ASSERT_TRUE(server_.Start()) << server_.Errors();
    int16_t session = 0;
    ASSERT_EQ(s_login(kServer, "admin", "mantle", &session), 0);
    ASSERT_EQ(RegisterEcho(session), 0);
    s_logout(session);
  }
  static int16_t RegisterEcho(int16_t session) {
    char record[22] = {};
    std::strcpy(record, "echo");
    std::strcpy(record + 12, "echomod");
    RpcParmList* list = nullptr;
    EXPECT_EQ(newParmList(2, &list), 0);
    EXPECT_EQ(rpc_putParm(list, RPC_T_BYTES, record, sizeof record), 0);
    EXPECT_EQ(rpc_PutParms(list, "test", "%hu", rpc_remoteSess(session)), 0);
    int16_t status = 0;
    int16_t rc = RemProcCall(0, 9, session, 1, list, nullptr, &status);
    return rc != 0 ? rc : status;
  }
  ServerProcess server_;
};

TEST_F(QuorbisExtension, HostTableAnswersForTheClientSession) {
  EchoClient client;
  int16_t engine = 0;
  ASSERT_EQ(rpc_emAttach("_eqdm", &engine, client.session()), 0);
  uint32_t object = 0, tape = 0;
  ASSERT_EQ(d_open("vxobject", "s", client.session(), &object), 0);
  ASSERT_EQ(d_open("VXTAPE", "r", client.session(), &tape), 0);
  uint32_t remote_object = rpc_remoteDb(object);
  uint32_t remote_tape = rpc_remoteDb(tape);
  uint32_t other_session = remote_object ^ 0x00010000u;
  struct Case {
    const char* what;
    uint32_t handle;
    int16_t status;
    const char* name;
  } const cases[] = {
      {"the first database", remote_object, 0, "vxobject"},
      {"the second, in its file's name", remote_tape, 0, "vxtape"},
      {"a number not open", (remote_object & 0xFFFF0000u) | 9, 1, "<none>"},
      {"another session's handle", other_session, 1, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(client.Call(3, EchoClient::Args("%lu", c.handle)), c.status);
    EXPECT_EQ(client.Text(), c.name);
  }
  ASSERT_EQ(d_close(client.session()), 0);
  EXPECT_EQ(client.Call(3, EchoClient::Args("%lu", remote_object)), 1) << "closed, still named";

  EXPECT_EQ(client.Call(5), 0);
  EXPECT_EQ(client.Text(), Root() + "/db");
  EXPECT_EQ(client.Text(), std::string(VAULTRIX_SOURCE_DIR) + "/server/quorbisd/schemas");
}

TEST_F(QuorbisExtension, CheckOpenFollowsTheUsersRights) {
  AddPlainUser("plain", "pebble");
  EchoClient admin;
  EchoClient plain("plain", "pebble");
  struct Case {
    EchoClient* client;
    const char* name;
    int16_t status;
  } const cases[] = {
      {&admin, "vxobject", 0},
      {&admin, "VXTAPE", 0},
      {&admin, "nosuch", -21},
      {&admin, "", -21},
      {&plain, "vxobject", -1023},
      {&plain, "nosuch", -21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.client == &admin ? "admin/" : "plain/") + c.name);
    EXPECT_EQ(c.client->CallText(4, c.name), c.status);
  }
}

}  // namespace
