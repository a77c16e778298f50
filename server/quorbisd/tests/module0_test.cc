// Module 0 of the server over the pipe: logins against the catalogue,
// module handles, shutdown; and what the catalogue keeps of a password.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "callhub.h"
#include "catalog.h"
#include "module_registration.h"
#include "server_fixture.h"

namespace {

using quorbis_test::AddUser;
using quorbis_test::Root;
using quorbis_test::ServerProcess;

// Starts a server process in each test but the last and drives it with the client runtime's calls,
// comparing each result with the expected status. Users, settings and host mappings are written
// before the server starts. The module test walks one session through a table of steps that share
// a single handle variable, so the order of its rows matters. The last test needs no server: it
// opens a catalogue directly, then searches the raw bytes of its files.
constexpr const char* kServer = "VAULTRIX";

TEST(QuorbisModule0, LoginStatuses) {
  AddUser("admin", "mantle");
  AddUser("locked", "secret", false);
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  // The rows also fix the order of the checks. The locked user with the right password gets -1003,
  // but with a wrong one -1002, so the lock is reported only to a caller who knows the password.
  // An unknown user gets -1001 whatever the password.
  struct Case {
    const char* user;
    const char* password;
    int16_t status;
  } const cases[] = {
      {"admin", "mantle", 0},
      {"ADMIN", "mantle", 0},  // user names compare without case
      {"nobody", "mantle", -1001},
      {"admin", "Mantle", -1002},
      {"admin", "", -1002},
      {"locked", "secret", -1003},
      {"locked", "wrong", -1002},
      {"forged\nline", "mantle", -1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    int16_t session = 0;
    EXPECT_EQ(s_login(kServer, c.user, c.password, &session), c.status);
    if (c.status == 0) {
      EXPECT_EQ(s_logout(session), 0);
    }
  }
  std::string log = server.Errors();
  // Both accepted and refused logins sent this password, so neither path may write it to the log.
  EXPECT_EQ(log.find("mantle"), std::string::npos) << "a password reached the log";
  // The line break in the user name must be logged as the four characters \x0A. Written raw, it
  // would let a client start a log line of its own wording.
  EXPECT_NE(log.find("forged\\x0Aline"), std::string::npos) << log;
  EXPECT_EQ(log.find("\nline"), std::string::npos) << "a user name forged a log line";
}

TEST(QuorbisModule0, ModulesBySessionAndHandle) {
  AddUser("admin", "mantle");
  quorbis_test::SetServerString("ModuleDirectory", quorbis_test::TestModuleDirectory());
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  int16_t session = 0;
  ASSERT_EQ(s_login(kServer, "admin", "mantle", &session), 0);

  auto register_module = [&](const char* name, const char* library) {
    return quorbis_test::RegisterModule(session, name, library);
  };
  // Function 1 of the echo module: the text comes back.
  auto call_echo = [&](int16_t module, const char* text, std::string* back) {
    RpcParmList* list = nullptr;
    EXPECT_EQ(newParmList(1, &list), 0);
    EXPECT_EQ(rpc_PutParms(list, "test", "%s", text), 0);
    RpcParmList* reply = nullptr;
    int16_t status = 0;
    // Without `back` no reply list is asked for; the steps that expect a refusal call it that way.
    int16_t rc = rpc_emCall(module, 1, list, back ? &reply : nullptr, &status, session);
    rpc_freeParmList(list);
    const char* got = nullptr;
    // The text is copied out before the reply list is freed below.
    if (rc == 0 && status == 0 && back && rpc_getParm(reply, &got, nullptr) == 0 && got) *back = got;
    rpc_freeParmList(reply);
    // A failure of the call itself comes first; the function's own status counts only when rc is
    // 0.
    return rc != 0 ? rc : status;
  };
  int16_t handle = 0;
  // Each row runs on the state the rows before it left. The lambdas capture `handle` by reference,
  // so "call it before attaching" uses the handle that "load it" has just stored, and moving a row
  // changes what later ones test.
  struct Step {
    const char* what;
    std::function<int16_t()> call;
    int16_t status;
  } const steps[] = {
      {"attach the engine", [&] { return rpc_emAttach("_eqdm", &handle, session); }, 0},
      {"its handle", [&] { handle = 0; return rpc_emGetHandle("_eqdm", &handle, session); }, 0},
      {"load an unknown module", [&] { return rpc_emLoad("nosuch", &handle, session); }, -1004},
      {"handle of an unknown module", [&] { return rpc_emGetHandle("nosuch", &handle, session); }, -1004},
      {"register a module", [&] { return register_module("absent", "nosuchlib"); }, 0},
      {"register it again", [&] { return register_module("absent", "nosuchlib"); }, -1016},
      {"register the engine's name", [&] { return register_module("_eqdm", "echomod"); }, -1016},
      {"load it without its library", [&] { return rpc_emLoad("absent", &handle, session); }, -1025},
      {"register a module whose library is a path", [&] { return register_module("evil", "../echomod"); }, -1021},
      {"register the echo module", [&] { return register_module("echo", "echomod"); }, 0},
      {"load it", [&] { return rpc_emLoad("echo", &handle, session); }, 0},
      {"call it before attaching", [&] { return call_echo(handle, "early", nullptr); }, -1004},
      {"attach it", [&] { return rpc_emAttach("echo", &handle, session); }, 0},
      {"call it", [&] {
         // `back` stays empty if the call fails, so a failure shows in the text as well as in the
         // status.
         std::string back;
         int16_t rc = call_echo(handle, "hello", &back);
         EXPECT_EQ(back, "hello");
         return rc;
       }, 0},
      {"detach it", [&] { return rpc_emDetach(handle, session); }, 0},
      {"call it after detaching", [&] { return call_echo(handle, "late", nullptr); }, -1004},
      {"detach the engine", [&] { return rpc_emDetach(1, session); }, 0},
      {"detach it again", [&] { return rpc_emDetach(1, session); }, -1004},
      {"call a module never attached", [&] {
         // The session only ever gets handles 1 and 2 here, so 7 belongs to no module it attached.
         int16_t status = 0;
         int16_t rc = rpc_emCall(7, 0, nullptr, nullptr, &status, session);
         return rc != 0 ? rc : status;
       }, -1004},
      {"an unknown module-0 function", [&] {
         int16_t status = 0;
         int16_t rc = RemProcCall(0, 99, session, 1, nullptr, nullptr, &status);
         return rc != 0 ? rc : status;
       }, -1020},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.call(), s.status);
    // The step set the handle to 0 first, so the 1 must come from rpc_emGetHandle and not from the
    // attach before it.
    if (std::strcmp(s.what, "its handle") == 0) {
      EXPECT_EQ(handle, 1);
    }
    // Registering only records the name: the library is not loaded (no
    // module host runs its code) until a session asks for the module.
    if (std::strcmp(s.what, "register it again") == 0) {
      // Looked up at this step because a later row does ask for the missing library. By now both
      // registrations of "absent" have been made.
      EXPECT_EQ(server.Errors().find("cannot be loaded"), std::string::npos) << server.Errors();
    }
    // Loading and attaching must give the same handle: 2, next after the engine's 1, although the
    // load of "absent" failed in between.
    if (std::strcmp(s.what, "load it") == 0 || std::strcmp(s.what, "attach it") == 0) {
      EXPECT_EQ(handle, 2);
    }
  }
  EXPECT_EQ(s_logout(session), 0);
}

TEST(QuorbisModule0, ShutdownNeedsAValidUser) {
  AddUser("admin", "mantle");
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  EXPECT_EQ(s_shutdown(kServer, "admin", "wrong"), -1002);
  EXPECT_EQ(s_shutdown(kServer, "nobody", "mantle"), -1001);
  int16_t session = 0;
  // Logging in proves that the two refused shutdowns left the server running. The session is then
  // kept open, so the accepted shutdown has to end the server despite a connected client.
  ASSERT_EQ(s_login(kServer, "admin", "mantle", &session), 0) << "the server went down";
  EXPECT_EQ(s_shutdown(kServer, "admin", "mantle"), 0);
  ASSERT_TRUE(server.Ended(10000)) << "still running after the shutdown";
  EXPECT_EQ(server.child().exit_code(), 0);
  // The server has already ended, so the result is not checked; the call only gives up the
  // client's side of the session.
  s_logout(session);
}

TEST(QuorbisModule0, PortableFormSessions) {
  AddUser("admin", "mantle");
  quorbis_test::SetServerDword("SystemType", 1);
  // The server setting and the host mapping both carry 1. Logins that name QHOST go through the
  // mapping and work, while the plain server name further down has no mapping and must be refused.
  quorbis_test::MapPipeHost("QHOST", 1);
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  int16_t session = 0;
  // A refusal has to arrive intact in this form too: the exact status is expected, not just some
  // failure.
  EXPECT_EQ(s_login("VAULTRIX@QHOST", "admin", "wrong", &session), -1002);
  ASSERT_EQ(s_login("VAULTRIX@QHOST", "admin", "mantle", &session), 0);
  int16_t handle = 0;
  EXPECT_EQ(rpc_emAttach("_eqdm", &handle, session), 0);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(s_ping("VAULTRIX", "QHOST", 2, 64, nullptr, 0), 0);
  EXPECT_EQ(s_logout(session), 0);
  // A client that does not know the server's representation is refused,
  // and the server stays up for the others.
  EXPECT_NE(s_login("VAULTRIX", "admin", "mantle", &session), 0);
  ASSERT_EQ(s_login("VAULTRIX@QHOST", "admin", "mantle", &session), 0);
  EXPECT_EQ(s_logout(session), 0);
}

TEST(QuorbisCatalog, KeepsOnlySaltedHashes) {
  // A directory of its own keeps the bytes searched at the end to what this test wrote.
  std::string dir = Root() + "/catalog-only";
  {
    // The inner block ends the catalogue's life before its files are read.
    quorbis::Catalog catalog;
    std::string error;
    ASSERT_TRUE(catalog.Open(dir, &error)) << error;
    ASSERT_TRUE(catalog.SetUser("one", "mantle-horse", false));
    ASSERT_TRUE(catalog.SetUser("two", "mantle-horse", false));
    // The last argument decides whether an existing user may be replaced: with false the call
    // fails and the old password still works, with true the new one takes over and the old is
    // refused.
    EXPECT_FALSE(catalog.SetUser("one", "other", false)) << "an existing user was replaced";
    EXPECT_EQ(catalog.CheckLogin("one", "mantle-horse"), 0);
    EXPECT_EQ(catalog.CheckLogin("two", "mantle-horse"), 0);
    ASSERT_TRUE(catalog.SetUser("one", "other", true));
    EXPECT_EQ(catalog.CheckLogin("one", "other"), 0);
    EXPECT_EQ(catalog.CheckLogin("one", "mantle-horse"), quorbis::kInvalidPassword);
  }
  std::string bytes;
  // Written pages may still be in the write-ahead file, so both are read. A file that is not there
  // simply adds no bytes.
  for (const char* file : {"/_catalog.db", "/_catalog.db-wal"}) {
    std::ifstream in(dir + file, std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // With nothing read, the search below would pass without having checked anything.
  ASSERT_FALSE(bytes.empty());
  // This was the first password of "one", since replaced, and is still that of "two"; neither the
  // old nor the current record may hold it in clear.
  EXPECT_EQ(bytes.find("mantle-horse"), std::string::npos);
}

}  // namespace
