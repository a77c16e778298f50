// The cost of a key lookup and a record read through the database stubs
// against the real server, measured in the same run against two bare echo
// exchanges on the pipe (goal: the pair costs at most 1.5 of them), and on
// a database of 1,000,000 records against one of 1,000 (goal: at most 1.3);
// and a call of an extension module, which answers from a module host
// process of its own, against a call of the built-in engine module (goal:
// at most 3: the host adds one local round trip to the client's one).
//
// The databases are built once and kept under the build directory
// (bench-cache/quorbis); delete it to build them again.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_server.h"
#include "callhub.h"
#include "pipelink.h"
#include "plat/child_process.h"
#include "recstub.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kServer = "QBENCH";
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench";
constexpr int16_t kItem = 10000;
constexpr int32_t kItemKey = 2;
constexpr std::size_t kItemSize = 44;
constexpr uint32_t kSmallCount = 1000;
constexpr uint32_t kLargeCount = 1000000;
constexpr uint16_t kEchoSize = 64;  // about the size of the pair's requests

// One record type with a unique 32-bit key, as the object store has it.
std::string Schema(const char* name) {
  return std::string("database ") + name + "\nrecord 10000 item 44\nfield 2 item_key 10000 0 ulong key unique\n";
}

struct Database {
  const char* name;
  uint32_t count;
  uint32_t db = 0;
};

// The server on the cached root, one session, and both databases built.
class Peer {
 public:
  Peer() : root_(std::string(VAULTRIX_BINARY_DIR) + "/bench-cache/quorbis") {
    fs::create_directories(root_ + "/schemas");
    setenv("VAULTRIX_ROOT", root_.c_str(), 1);  // before the runtime reads it
    unsetenv("VAULTRIX_RUNTIME");
    for (const Database& d : dbs_) std::ofstream(root_ + "/schemas/" + d.name + ".schema") << Schema(d.name);
    if (!vxbench::WriteServerSettings(
            root_, {{"ServerName", kServer},
                    {"SchemaDirectory", root_ + "/schemas"},
                    {"ModuleDirectory", std::string(VAULTRIX_BINARY_DIR) + "/quorbis-test-modules"}})) {
      error_ = "cannot write the server's settings";
      return;
    }
    if (std::string why; !vxbench::AddAdministrator(root_, kUser, kPassword, &why)) {
      error_ = "cannot add the user: " + why;
      return;
    }
    if (!vxbench::StartServer(&server_, root_ + "/quorbisd.err", 10000)) {
      error_ = "quorbisd did not start";
      return;
    }
    if (s_login(kServer, kUser, kPassword, &session_) != 0) {
      error_ = "login failed";
      return;
    }
    for (Database& d : dbs_) {
      if (d_open(d.name, "s", session_, &d.db) != 0 || !Build(d)) {
        error_ = std::string("cannot build ") + d.name;
        return;
      }
    }
    if (n_login(kServer, nullptr, &echo_session_, 5, 0) != NCP_RC_SUCCESS) error_ = "no echo session";
    AttachEchoModule();
  }

  ~Peer() {
    n_logout(echo_session_);
    if (session_) {
      d_close(session_);
      s_logout(session_);
    }
  }

  const std::string& error() const { return error_; }
  const Database& small() const { return dbs_[0]; }
  const Database& large() const { return dbs_[1]; }
  uint16_t echo_session() const { return echo_session_; }
  int16_t session() const { return session_; }
  // The tests' echo module (built with the tests), or the reason it is not there.
  int16_t echo_module() const { return echo_module_; }
  const std::string& module_error() const { return module_error_; }

 private:
  // Fills the database in one transaction, unless a previous run did.
  bool Build(const Database& d) {
    const std::string marker = root_ + "/" + d.name + ".built";
    if (fs::exists(marker)) return true;
    std::fprintf(stderr, "building %s (%u records) ...\n", d.name, d.count);
    if (d_initialize(d.db) != 0 || d_trbegin("build", session_) != 0) return false;
    unsigned char record[kItemSize] = {};
    for (uint32_t i = 0; i < d.count; ++i) {
      std::memcpy(record, &i, sizeof i);
      std::memcpy(record + 4, &d.count, sizeof d.count);
      if (d_fillnew(kItem, record, d.db) != 0) {
        d_trabort(session_);
        return false;
      }
    }
    if (d_trend(session_) != 0) return false;
    std::ofstream(marker) << d.count << "\n";
    return true;
  }

  void AttachEchoModule() {
    char record[22] = {};
    std::strcpy(record, "echo");
    std::strcpy(record + 12, "echomod");
    RpcParmList* list = nullptr;
    int16_t status = 0;
    if (!error_.empty() || newParmList(2, &list) != 0 || rpc_putParm(list, RPC_T_BYTES, record, sizeof record) != 0 ||
        rpc_PutParms(list, "bench", "%hu", rpc_remoteSess(session_)) != 0 ||
        RemProcCall(0, 9, session_, 1, list, nullptr, &status) != 0 || (status != 0 && status != -1016) ||
        rpc_emAttach("echo", &echo_module_, session_) != 0)
      module_error_ = "no echo module (build the tests)";
  }

  std::string root_;
  std::string error_;
  std::string module_error_;
  int16_t echo_module_ = 0;
  plat::ChildProcess server_;
  int16_t session_ = 0;
  uint16_t echo_session_ = 0;
  Database dbs_[2] = {{"bsmall", kSmallCount}, {"blarge", kLargeCount}};
};

Peer& ThePeer() {
  static Peer peer;
  return peer;
}

// One lookup and one read of the record found.
bool Pair(const Database& d, uint32_t key) {
  unsigned char record[kItemSize];
  return d_keyfind(kItemKey, &key, d.db) == 0 && d_recread(kItem, record, d.db) == 0;
}

// One echo exchange as s_ping makes it: 4 zero bytes, then the size's low byte.
bool Echo(uint16_t session, const std::vector<unsigned char>& message) {
  void* reply = nullptr;
  uint16_t length = 0;
  bool ok = n_trans(message.data(), static_cast<uint16_t>(message.size()), &reply, &length, session,
                    NCP_CLASS_PRIORITY, 5) == NCP_RC_SUCCESS &&
            length == message.size();
  n_freeBuf(reply);
  return ok;
}

std::vector<unsigned char> EchoMessage() {
  std::vector<unsigned char> m(kEchoSize, static_cast<unsigned char>(kEchoSize & 0xFF));
  std::memset(m.data(), 0, 4);
  return m;
}

double Ratio(Clock::duration a, Clock::duration b) {
  return static_cast<double>(a.count()) / static_cast<double>(b.count() ? b.count() : 1);
}

void BM_PairOverTwoEchoes(benchmark::State& state) {
  Peer& peer = ThePeer();
  if (!peer.error().empty()) return state.SkipWithError(peer.error().c_str());
  const auto message = EchoMessage();
  std::mt19937 random(1);
  Clock::duration pair{}, echoes{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool ok = Pair(peer.small(), random() % kSmallCount);
    auto t1 = Clock::now();
    ok = Echo(peer.echo_session(), message) && Echo(peer.echo_session(), message) && ok;
    auto t2 = Clock::now();
    if (!ok) return state.SkipWithError("a call failed");
    pair += t1 - t0;
    echoes += t2 - t1;
  }
  state.counters["pair_us"] = std::chrono::duration<double, std::micro>(pair).count() / state.iterations();
  state.counters["two_echoes_us"] = std::chrono::duration<double, std::micro>(echoes).count() / state.iterations();
  state.counters["pair_over_two_echoes"] = Ratio(pair, echoes);
}
BENCHMARK(BM_PairOverTwoEchoes)->Iterations(5000);

void BM_LargeOverSmall(benchmark::State& state) {
  Peer& peer = ThePeer();
  if (!peer.error().empty()) return state.SkipWithError(peer.error().c_str());
  std::mt19937 random(2);
  Clock::duration small{}, large{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool ok = Pair(peer.small(), random() % kSmallCount);
    auto t1 = Clock::now();
    ok = Pair(peer.large(), random() % kLargeCount) && ok;
    auto t2 = Clock::now();
    if (!ok) return state.SkipWithError("a call failed");
    small += t1 - t0;
    large += t2 - t1;
  }
  state.counters["small_pair_us"] = std::chrono::duration<double, std::micro>(small).count() / state.iterations();
  state.counters["large_pair_us"] = std::chrono::duration<double, std::micro>(large).count() / state.iterations();
  state.counters["large_over_small"] = Ratio(large, small);
}
BENCHMARK(BM_LargeOverSmall)->Iterations(5000);

// Function 2 of the echo module (its call count) against d_timeout, both
// without any work of their own.
void BM_ModuleCallOverEngineCall(benchmark::State& state) {
  Peer& peer = ThePeer();
  if (!peer.error().empty()) return state.SkipWithError(peer.error().c_str());
  if (!peer.module_error().empty()) return state.SkipWithError(peer.module_error().c_str());
  Clock::duration module{}, engine{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    RpcParmList* reply = nullptr;
    int16_t status = 0;
    bool ok = rpc_emCall(peer.echo_module(), 2, nullptr, &reply, &status, peer.session()) == 0 && status == 0;
    rpc_freeParmList(reply);
    auto t1 = Clock::now();
    ok = d_timeout(10, peer.session()) == 0 && ok;
    auto t2 = Clock::now();
    if (!ok) return state.SkipWithError("a call failed");
    module += t1 - t0;
    engine += t2 - t1;
  }
  state.counters["module_call_us"] = std::chrono::duration<double, std::micro>(module).count() / state.iterations();
  state.counters["engine_call_us"] = std::chrono::duration<double, std::micro>(engine).count() / state.iterations();
  state.counters["module_over_engine"] = Ratio(module, engine);
}
BENCHMARK(BM_ModuleCallOverEngineCall)->Iterations(5000);

}  // namespace

BENCHMARK_MAIN();
