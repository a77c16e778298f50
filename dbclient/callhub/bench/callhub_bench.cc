// Speed of the parameter-list codecs and of one remote call, the call
// measured against a bare transport round trip of the same bytes in the
// same run (goal: the call adds at most 25% for small calls).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "basekit.h"
#include "callhub.h"
#include "pipelink.h"
#include "plat/pipe.h"
#include "plat/root.h"

// Handed to posix_spawn, so the server inherits the environment, including the VAULTRIX_ROOT that
// Peer sets beforehand.
extern char** environ;

namespace {

// A request of 20 parameters of mixed kinds.
RpcParmList* Request20() {
  // Static because the list keeps pointers to blocks and arrays, not their bytes, and is used
  // after this function returns. Four rounds of five parameters make 20. The callers run rpc_init
  // first, since without it newParmList adds no implicit entries.
  static unsigned char block[64] = {1};
  static int32_t longs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  RpcParmList* list = nullptr;
  newParmList(20, &list);
  for (int i = 0; i < 4; ++i) {
    rpc_PutParms(list, "bench", "%hd %lu %s", i, 1000u + i, "vxtape");
    rpc_putParm(list, RPC_T_BYTES, block, sizeof block);
    rpc_putParm(list, RPC_T_LONG | RPC_F_ARRAY, longs, 8);
  }
  return list;
}

void BM_NativeEncode20(benchmark::State& state) {
  // Each codec benchmark pairs this with rpc_term. As rpc_term also frees the session table, the
  // pair has to stay ahead of the benchmarks that use ThePeer, whose login needs that table.
  rpc_init(0, 0, 200, 20);
  RpcParmList* list = Request20();
  for (auto _ : state) {
    void* out = nullptr;
    uint16_t length = 0;
    // The block belongs to the list and the next encode frees it, so the loop frees nothing
    // itself, but that release is part of the measured time.
    dpl_encodeNative(list, &out, &length);
    benchmark::DoNotOptimize(out);
  }
  rpc_freeParmList(list);
  rpc_term();
}
BENCHMARK(BM_NativeEncode20);

void BM_NativeDecode20(benchmark::State& state) {
  rpc_init(0, 0, 200, 20);
  RpcParmList* list = Request20();
  void* out = nullptr;
  uint16_t length = 0;
  dpl_encodeNative(list, &out, &length);
  std::vector<unsigned char> bytes(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + length);
  for (auto _ : state) {
    // A successful decode takes over its buffer, and freeing the list frees it too. Each round
    // therefore needs a fresh basekit block, and the time includes this allocation and copy.
    void* copy = rm_getMemory(length, 0);
    std::memcpy(copy, bytes.data(), length);
    RpcParmList* back = nullptr;
    dpl_decodeNative(&back, copy, length);
    rpc_freeParmList(back);
  }
  rpc_freeParmList(list);
  rpc_term();
}
BENCHMARK(BM_NativeDecode20);

void BM_XdrEncode20(benchmark::State& state) {
  rpc_init(0, 0, 200, 20);
  RpcParmList* list = Request20();
  for (auto _ : state) {
    void* out = nullptr;
    uint16_t length = 0;
    dpl_encode(list, &out, &length, 0, 3, nullptr);
    // Unlike the native encoder, dpl_encode hands the block to the caller, so it is freed in each
    // round.
    rm_freeMemory(out, 0);
  }
  rpc_freeParmList(list);
  rpc_term();
}
BENCHMARK(BM_XdrEncode20);

void BM_XdrDecode20(benchmark::State& state) {
  rpc_init(0, 0, 200, 20);
  RpcParmList* list = Request20();
  void* out = nullptr;
  uint16_t length = 0;
  dpl_encode(list, &out, &length, 0, 3, nullptr);
  for (auto _ : state) {
    RpcParmList* back = nullptr;
    // The input stays with the caller, so the same block serves every round and is freed once
    // after the loop. Native decoding, in contrast, is timed with a copy.
    dpl_decode(&back, out, length, 0);
    rpc_freeParmList(back);
  }
  rm_freeMemory(out, 0);
  rpc_freeParmList(list);
  rpc_term();
}
BENCHMARK(BM_XdrDecode20);

// The fixture server on a private root, and one logged-in session.
struct Peer {
  pid_t pid = -1;
  std::string root;
  int16_t session = 0;
  uint16_t transport = 0;

  Peer() {
    char tmpl[] = "/tmp/callhub_bench_XXXXXX";
    root = mkdtemp(tmpl);
    // Must come before the spawn and the login, so that client and server map the pipe directory
    // under the same root.
    setenv("VAULTRIX_ROOT", root.c_str(), 1);
    std::string exe = std::string(VAULTRIX_BINARY_DIR) + "/bin/callhub_fixture_server";
    std::vector<std::string> args = {exe, "--root", root, "--pipe", "benchsrv", "--log", "/dev/null"};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change until the spawn is
    // done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
    std::string socket = plat::PipeDirectory(plat::Root::At(root)) + "/benchsrv";
    // The server is ready for a login once its socket exists. The wait ends after 500 steps of 10
    // ms, about 5 seconds, and the login is then tried in any case.
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s_login("benchsrv", "bench", "bench", &session);
  }
  // The order matters: log out while the server still answers, stop it, wait for its exit, and
  // then delete the root it was using.
  ~Peer() {
    s_logout(session);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(root);
  }
};

Peer& ThePeer() {
  // Built on first use, so the codec benchmarks run without a server, and destroyed at process
  // exit.
  static Peer peer;
  return peer;
}

// A small call: two implicit values and two arguments.
RpcParmList* SmallRequest() {
  RpcParmList* list = nullptr;
  newParmList(2, &list);
  rpc_PutParms(list, "bench", "%hd %lu", 3, 65537u);
  return list;
}

void BM_BareTransRoundTrip(benchmark::State& state) {
  Peer& peer = ThePeer();
  RpcParmList* list = SmallRequest();
  // Fills the two implicit entries by hand as rpc_callFcn would: module 0 and function 40, whose
  // low byte 0x28 comes first. The server thus gets the same request in both measurements.
  std::memcpy(list->entries[0].value, "\x00\x00", 2);
  std::memcpy(list->entries[1].value, "\x28\x00", 2);
  void* message = nullptr;
  uint16_t length = 0;
  dpl_encodeNative(list, &message, &length);
  // The bench's one session holds the first transport slot.
  for (auto _ : state) {
    void* reply = nullptr;
    uint16_t reply_length = 0;
    if (n_trans(message, length, &reply, &reply_length, peer.transport, 1, 5) != 0) {
      state.SkipWithError("n_trans failed");
      break;
    }
    n_freeBuf(reply);
  }
  rpc_freeParmList(list);
}
BENCHMARK(BM_BareTransRoundTrip)->Iterations(3000);

void BM_CallFcnRoundTrip(benchmark::State& state) {
  Peer& peer = ThePeer();
  for (auto _ : state) {
    // Building and freeing the list falls inside the timed loop, while the bare round trip reuses
    // one encoded message. rpc_callFcn leaves the request to the caller, so the failure path frees
    // it too.
    RpcParmList* list = SmallRequest();
    int16_t status = 0;
    if (rpc_callFcn(0, 40, peer.transport, 1, list, nullptr, &status) != 0) {
      state.SkipWithError("rpc_callFcn failed");
      rpc_freeParmList(list);
      break;
    }
    rpc_freeParmList(list);
  }
}
BENCHMARK(BM_CallFcnRoundTrip)->Iterations(3000);

// Both round trips interleaved in one measurement, reported as a ratio.
void BM_CallOverTransRatio(benchmark::State& state) {
  Peer& peer = ThePeer();
  RpcParmList* bare = SmallRequest();
  // Entry 0 needs no write here, as a new list is zeroed and the module is 0.
  std::memcpy(bare->entries[1].value, "\x28\x00", 2);
  void* message = nullptr;
  uint16_t length = 0;
  dpl_encodeNative(bare, &message, &length);
  using Clock = std::chrono::steady_clock;
  Clock::duration trans{}, call{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    void* reply = nullptr;
    uint16_t reply_length = 0;
    n_trans(message, length, &reply, &reply_length, peer.transport, 1, 5);
    n_freeBuf(reply);
    // One reading ends the bare round trip and starts the call, so no time is lost between them.
    // Alternating the two in each round spreads changes in machine load over both totals.
    auto t1 = Clock::now();
    RpcParmList* list = SmallRequest();
    int16_t status = 0;
    rpc_callFcn(0, 40, peer.transport, 1, list, nullptr, &status);
    rpc_freeParmList(list);
    auto t2 = Clock::now();
    trans += t1 - t0;
    call += t2 - t1;
  }
  rpc_freeParmList(bare);
  // A result of 1.25 means that calls took 25% longer than bare round trips. A total of zero is
  // replaced by 1 to avoid dividing by zero.
  state.counters["call_over_trans"] =
      static_cast<double>(call.count()) / static_cast<double>(trans.count() ? trans.count() : 1);
}
BENCHMARK(BM_CallOverTransRatio)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
