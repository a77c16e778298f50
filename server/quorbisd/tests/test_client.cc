// A client process for the server tests: one session through the client
// runtime, held open until the test says go.
//
//   quorbis_test_client session SERVER USER PASSWORD GOFILE
//     logs in and prints "in"; once GOFILE exists (30 s at most) pings the
//     server three times with 100 bytes and logs out. Exit 0 when every
//     step succeeded, else 1 with the failing step on stderr.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "callhub.h"
#include "plat/clock.h"

namespace {

constexpr std::uint32_t kGoWaitMs = 30000;

int Fail(const char* step, int status) {
  std::fprintf(stderr, "quorbis_test_client: %s gave %d\n", step, status);
  return 1;
}

int Session(const char* server, const char* user, const char* password, const char* go_file) {
  int16_t session = 0;
  if (int16_t rc = s_login(server, user, password, &session); rc != 0) return Fail("s_login", rc);
  std::printf("in\n");
  std::fflush(stdout);
  struct stat st;
  if (!plat::Clock::Default().WaitUntil([&] { return stat(go_file, &st) == 0; }, kGoWaitMs))
    return Fail("waiting for the go file", -1);
  if (int16_t rc = s_ping(server, nullptr, 3, 100, nullptr, 0); rc != 0) return Fail("s_ping", rc);
  if (int16_t rc = s_logout(session); rc != 0) return Fail("s_logout", rc);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // the test stops reading once it has seen "in"
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: quorbis_test_client session SERVER USER PASSWORD GOFILE\n");
    return 0;
  }
  if (argc == 6 && std::strcmp(argv[1], "session") == 0) return Session(argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr, "usage: quorbis_test_client session SERVER USER PASSWORD GOFILE\n");
  return 2;
}
