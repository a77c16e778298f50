// Many client processes, each with its own client runtime, served at once.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "plat/child_process.h"
#include "server_fixture.h"

namespace {

using quorbis_test::AddUser;
using quorbis_test::Bin;
using quorbis_test::Root;
using quorbis_test::ServerProcess;

constexpr int kClients = 64;

TEST(QuorbisSessions, SixtyFourClientProcessesAtOnce) {
  AddUser("admin", "mantle");
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.Errors();
  // The clients poll for this path after logging in, so it must not exist before all of them have
  // reported.
  const std::string go = Root() + "/go";
  std::vector<std::unique_ptr<plat::ChildProcess>> clients;
  for (int i = 0; i < kClients; ++i) {
    plat::ChildOptions options;
    options.output_to_pipe = true;
    // A separate error file for each client lets the failure message below quote the right one.
    options.error_output = Root() + "/client" + std::to_string(i) + ".err";
    auto child = std::make_unique<plat::ChildProcess>();
    ASSERT_TRUE(child->Start({Bin() + "quorbis_test_client", "session", "VAULTRIX", "admin", "mantle", go}, options));
    clients.push_back(std::move(child));
  }
  // Every one is logged in before any goes on: 64 sessions open together.
  for (int i = 0; i < kClients; ++i) {
    // Each client waits at most 30 seconds for the go file, counted from its own login, so the
    // logins together must finish within that time of the first.
    EXPECT_NE(clients[i]->ReadOutputUntil("in", 30000).find("in"), std::string::npos)
        << "client " << i << " did not log in: "
        << std::ifstream(Root() + "/client" + std::to_string(i) + ".err").rdbuf();
  }
  // The temporary stream creates the file and closes it at the end of the statement, releasing all
  // clients together.
  std::ofstream(go) << "go";
  for (int i = 0; i < kClients; ++i) {
    ASSERT_TRUE(clients[i]->Wait(30000)) << "client " << i << " hangs";
    EXPECT_EQ(clients[i]->exit_code(), 0) << "client " << i;
  }
}

}  // namespace
