// A client process for the server tests, on the client runtime.
//
//   quorbis_test_client session SERVER USER PASSWORD GOFILE
//     logs in and prints "in"; once GOFILE exists (30 s at most) pings the
//     server three times with 100 bytes and logs out.
//   quorbis_test_client hold SERVER USER PASSWORD KEY
//     opens vxobject, begins a transaction, locks the head with key KEY for
//     writing, rewrites it and prints "held"; then waits to be killed.
//   quorbis_test_client lock SERVER USER PASSWORD KEY
//     opens vxobject and locks the head with key KEY for writing outside
//     any transaction, prints "held"; then waits to be killed.
//   quorbis_test_client write SERVER USER PASSWORD ACKFILE
//     adds heads with keys 1, 2, ... for ever, appending each key to ACKFILE
//     once its d_fillnew has succeeded; when the server goes away it logs
//     in again (30 s at most) and goes on with the next key.
//   quorbis_test_client write SERVER USER PASSWORD ACKFILE BASE
//     the same with keys BASE + 1, BASE + 2, ..., each line "KEY MS" with
//     the monotonic milliseconds (CLOCK_MONOTONIC) of its acknowledgement.
//   quorbis_test_client load SERVER USER PASSWORD SECONDS ID RESULTFILE
//     for SECONDS adds heads with keys ID * 1000000 + n and reads one of its
//     earlier heads back after each; writes the number of heads it added to
//     RESULTFILE.
//   quorbis_test_client pairs SERVER USER PASSWORD COUNT SECONDS RESULTFILE
//     for SECONDS looks up heads of random keys 1 ... COUNT and reads each;
//     writes the number of pairs to RESULTFILE.
//   quorbis_test_client stall SERVER USER PASSWORD MODULE FUNCTION
//     attaches the extension module MODULE, prints "calling" and calls its
//     FUNCTION, which is not to return; waits to be killed.
//   quorbis_test_client ini SERVER USER PASSWORD PREFIX COUNT
//     sets the keys PREFIX0 ... PREFIX<COUNT-1> of section "Load" of the
//     server's INI file (s_iniSet), each to its own name.
// Exit 0 when every step succeeded, else 1 with the failing step on stderr.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "callhub.h"
#include "object_record.h"
#include "plat/clock.h"
#include "recstub.h"
#include "sysops.h"

namespace {

using quorbis_test::kObjectHead;
using quorbis_test::kObjectKey;
using quorbis_test::MakeHead;
using quorbis_test::ObjectHead;

constexpr std::uint32_t kGoWaitMs = 30000;
constexpr std::uint32_t kReconnectMs = 30000;

const char* kUsage =
    "usage: quorbis_test_client session SERVER USER PASSWORD GOFILE\n"
    "       quorbis_test_client hold SERVER USER PASSWORD KEY\n"
    "       quorbis_test_client lock SERVER USER PASSWORD KEY\n"
    "       quorbis_test_client write SERVER USER PASSWORD ACKFILE [BASE]\n"
    "       quorbis_test_client load SERVER USER PASSWORD SECONDS ID RESULTFILE\n"
    "       quorbis_test_client pairs SERVER USER PASSWORD COUNT SECONDS RESULTFILE\n"
    "       quorbis_test_client stall SERVER USER PASSWORD MODULE FUNCTION\n"
    "       quorbis_test_client ini SERVER USER PASSWORD PREFIX COUNT\n";

plat::Clock& Clock() { return plat::Clock::Default(); }

int Fail(const char* step, int status) {
  std::fprintf(stderr, "quorbis_test_client: %s gave %d\n", step, status);
  return 1;
}

struct Login {
  const char* server;
  const char* user;
  const char* password;
};

// Seconds a write waits for its turn: with 64 writers on a slow disk the
// default 10 could run out, and a time-out is no fault of the server's.
constexpr int16_t kWriteTurnSeconds = 60;

// Logs in and opens vxobject (or the database of the object store's schema
// that QUORBIS_TEST_DATABASE names) for shared use.
int16_t Open(const Login& l, int16_t* session, uint32_t* db) {
  if (int16_t rc = s_login(l.server, l.user, l.password, session); rc != 0) return rc;
  int16_t rc = d_timeout(kWriteTurnSeconds, *session);
  const char* name = std::getenv("QUORBIS_TEST_DATABASE");
  if (rc == 0) rc = d_open(name && *name ? name : "vxobject", "s", *session, db);
  if (rc != 0) s_logout(*session);
  return rc;
}

int Session(const Login& l, const char* go_file) {
  int16_t session = 0;
  if (int16_t rc = s_login(l.server, l.user, l.password, &session); rc != 0) return Fail("s_login", rc);
  std::printf("in\n");
  std::fflush(stdout);
  struct stat st;
  if (!Clock().WaitUntil([&] { return stat(go_file, &st) == 0; }, kGoWaitMs))
    return Fail("waiting for the go file", -1);
  if (int16_t rc = s_ping(l.server, nullptr, 3, 100, nullptr, 0); rc != 0) return Fail("s_ping", rc);
  if (int16_t rc = s_logout(session); rc != 0) return Fail("s_logout", rc);
  return 0;
}

int Hold(const Login& l, std::uint32_t key) {
  int16_t session = 0;
  uint32_t db = 0;
  if (int16_t rc = Open(l, &session, &db); rc != 0) return Fail("opening vxobject", rc);
  if (int16_t rc = d_trbegin("hold", session); rc != 0) return Fail("d_trbegin", rc);
  if (int16_t rc = d_keyfind(kObjectKey, &key, db); rc != 0) return Fail("d_keyfind", rc);
  if (int16_t rc = d_crlock("w", db); rc != 0) return Fail("d_crlock", rc);
  ObjectHead changed = MakeHead(key, "changed");
  if (int16_t rc = d_recwrite(kObjectHead, changed.data(), db); rc != 0) return Fail("d_recwrite", rc);
  std::printf("held\n");
  std::fflush(stdout);
  Clock().Sleep(60000);  // until killed
  return 0;
}

int Lock(const Login& l, std::uint32_t key) {
  int16_t session = 0;
  uint32_t db = 0;
  if (int16_t rc = Open(l, &session, &db); rc != 0) return Fail("opening vxobject", rc);
  if (int16_t rc = d_keyfind(kObjectKey, &key, db); rc != 0) return Fail("d_keyfind", rc);
  if (int16_t rc = d_crlock("w", db); rc != 0) return Fail("d_crlock", rc);
  std::printf("held\n");
  std::fflush(stdout);
  Clock().Sleep(60000);  // until killed
  return 0;
}

int Write(const Login& l, const char* ack_file, const char* base_text = nullptr) {
  const std::uint32_t base = base_text ? static_cast<std::uint32_t>(std::strtoul(base_text, nullptr, 10)) : 0;
  FILE* acks = std::fopen(ack_file, "a");
  if (!acks) return Fail("opening the acknowledgement file", -1);
  int16_t session = 0;
  uint32_t db = 0;
  bool open = false;
  for (std::uint32_t key = base + 1;; ++key) {
    if (!open) {
      int16_t rc = -1;
      if (!Clock().WaitUntil([&] { return (rc = Open(l, &session, &db)) == 0; }, kReconnectMs, 20))
        return Fail("logging in again", rc);
      open = true;
    }
    ObjectHead head = MakeHead(key);
    if (d_fillnew(kObjectHead, head.data(), db) == 0) {
      if (base_text)
        std::fprintf(acks, "%u %llu\n", key, static_cast<unsigned long long>(Clock().MonotonicMs()));
      else
        std::fprintf(acks, "%u\n", key);
      std::fflush(acks);
    } else {
      s_logout(session);  // the server went away: this key is not acknowledged
      open = false;
    }
  }
}

int Load(const Login& l, std::uint32_t seconds, std::uint32_t id, const char* result_file) {
  int16_t session = 0;
  uint32_t db = 0;
  if (int16_t rc = Open(l, &session, &db); rc != 0) return Fail("opening vxobject", rc);
  const std::uint32_t base = id * 1000000;
  std::uint32_t writes = 0;
  std::uint64_t end = Clock().MonotonicMs() + seconds * 1000ull;
  while (Clock().MonotonicMs() < end) {
    ObjectHead head = MakeHead(base + writes);
    if (int16_t rc = d_fillnew(kObjectHead, head.data(), db); rc != 0) return Fail("d_fillnew", rc);
    ++writes;
    std::uint32_t key = base + static_cast<std::uint32_t>(std::rand()) % writes;
    ObjectHead got{};
    if (int16_t rc = d_keyfind(kObjectKey, &key, db); rc != 0) return Fail("d_keyfind", rc);
    if (int16_t rc = d_recread(kObjectHead, got.data(), db); rc != 0) return Fail("d_recread", rc);
    if (got != MakeHead(key)) return Fail("comparing a head read back", -1);
  }
  if (int16_t rc = d_close(session); rc != 0) return Fail("d_close", rc);
  if (int16_t rc = s_logout(session); rc != 0) return Fail("s_logout", rc);
  FILE* out = std::fopen(result_file, "w");
  if (!out) return Fail("writing the result", -1);
  std::fprintf(out, "%u\n", writes);
  return std::fclose(out) == 0 ? 0 : Fail("writing the result", -1);
}

int Pairs(const Login& l, std::uint32_t count, std::uint32_t seconds, const char* result_file) {
  int16_t session = 0;
  uint32_t db = 0;
  if (int16_t rc = Open(l, &session, &db); rc != 0) return Fail("opening vxobject", rc);
  std::srand(static_cast<unsigned>(getpid()));
  std::uint32_t pairs = 0;
  std::uint64_t end = Clock().MonotonicMs() + seconds * 1000ull;
  while (count > 0 && Clock().MonotonicMs() < end) {
    std::uint32_t key = 1 + static_cast<std::uint32_t>(std::rand()) % count;
    ObjectHead got{};
    if (int16_t rc = d_keyfind(kObjectKey, &key, db); rc != 0) return Fail("d_keyfind", rc);
    if (int16_t rc = d_recread(kObjectHead, got.data(), db); rc != 0) return Fail("d_recread", rc);
    ++pairs;
  }
  if (int16_t rc = d_close(session); rc != 0) return Fail("d_close", rc);
  if (int16_t rc = s_logout(session); rc != 0) return Fail("s_logout", rc);
  FILE* out = std::fopen(result_file, "w");
  if (!out) return Fail("writing the result", -1);
  std::fprintf(out, "%u\n", pairs);
  return std::fclose(out) == 0 ? 0 : Fail("writing the result", -1);
}

}  // namespace

int Stall(const Login& l, const char* module, std::uint16_t function) {
  int16_t session = 0, handle = 0;
  if (int16_t rc = s_login(l.server, l.user, l.password, &session); rc != 0) return Fail("s_login", rc);
  if (int16_t rc = rpc_emAttach(module, &handle, session); rc != 0) return Fail("rpc_emAttach", rc);
  std::printf("calling\n");
  std::fflush(stdout);
  int16_t status = 0;
  int16_t rc = rpc_emCall(handle, function, nullptr, nullptr, &status, session);
  return Fail("the call returned", rc != 0 ? rc : status);
}

int Ini(const Login& l, const std::string& prefix, unsigned count) {
  int16_t session = 0;
  if (int16_t rc = s_login(l.server, l.user, l.password, &session); rc != 0) return Fail("s_login", rc);
  for (unsigned n = 0; n < count; ++n) {
    const std::string key = prefix + std::to_string(n);
    if (int16_t rc = s_iniSet("Load", key.c_str(), key.c_str(), session); rc != 0) return Fail("s_iniSet", rc);
  }
  return s_logout(session) == 0 ? 0 : Fail("s_logout", -1);
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // the test may stop reading the output early
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 5) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string mode = argv[1];
  Login login{argv[2], argv[3], argv[4]};
  if (mode == "session" && argc == 6) return Session(login, argv[5]);
  if (mode == "hold" && argc == 6) return Hold(login, static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)));
  if (mode == "lock" && argc == 6) return Lock(login, static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)));
  if (mode == "write" && argc == 6) return Write(login, argv[5]);
  if (mode == "write" && argc == 7) return Write(login, argv[5], argv[6]);
  if (mode == "load" && argc == 8)
    return Load(login, static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)),
                static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10)), argv[7]);
  if (mode == "pairs" && argc == 8)
    return Pairs(login, static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)),
                 static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10)), argv[7]);
  if (mode == "stall" && argc == 7)
    return Stall(login, argv[5], static_cast<std::uint16_t>(std::strtoul(argv[6], nullptr, 10)));
  if (mode == "ini" && argc == 7)
    return Ini(login, argv[5], static_cast<unsigned>(std::strtoul(argv[6], nullptr, 10)));
  std::fputs(kUsage, stderr);
  return 2;
}
