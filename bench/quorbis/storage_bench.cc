// The server on PostgreSQL storage against the same server on SQLite, in
// one run, PostgreSQL a private cluster on a local socket:
// - BM_StorageGeneration: vxcatgen-direct writes a catalog of 100,000
//   files into each storage; the seconds of each, their ratio, and the
//   round trips to PostgreSQL per file (reported, no goal);
// - BM_StoragePair: d_keyfind + d_recread on a database of 1,000 records
//   (goal: PostgreSQL at most 2 times SQLite);
// - BM_StorageListing: a directory of 10,000 files of that catalog listed
//   through the catalog module (goal: at most 2 times).
// One server at a time serves a root, so each storage has its turn: the
// first benchmark generates both catalogs, the others start the server on
// each storage in turn and measure it there.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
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
#include "catclient.h"
#include "pg_cluster.h"
#include "plat/child_process.h"
#include "recstub.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kServer = "VAULTRIX";  // what vxcatgen-direct's catalog names
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "mantle";
// STORAGE_BENCH_FILES makes the catalog smaller for a quick look (the
// listing then lists a directory of at most that many).
const std::uint32_t kFiles = [] {
  const char* n = std::getenv("STORAGE_BENCH_FILES");
  return n && *n ? static_cast<std::uint32_t>(std::strtoul(n, nullptr, 10)) : 100000u;
}();
const std::uint32_t kPerDirectory = std::min<std::uint32_t>(10000, kFiles);
constexpr std::uint32_t kPairRecords = 1000;
constexpr int16_t kItem = 10000;
constexpr int32_t kItemKey = 2;
constexpr std::size_t kItemSize = 44;
const char* const kStorages[] = {"sqlite", "postgresql"};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A root of its own with the catalog schemas and the pair's database; one
// server on it at a time, on the storage of the caller's choosing.
class Peer {
 public:
  Peer() : root_(std::string(VAULTRIX_BINARY_DIR) + "/bench-cache/storage") {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::create_directories(root_ + "/schemas");
    setenv("VAULTRIX_ROOT", root_.c_str(), 1);  // before the runtime reads it, and for vxcatgen
    unsetenv("VAULTRIX_RUNTIME");
    for (const auto& e : fs::directory_iterator(std::string(VAULTRIX_SOURCE_DIR) + "/server/quorbisd/schemas"))
      fs::copy_file(e.path(), root_ + "/schemas/" + e.path().filename().string());
    std::ofstream(root_ + "/schemas/bpair.schema")
        << "database bpair\nrecord 10000 item 44\nfield 2 item_key 10000 0 ulong key unique\n";
    std::string why;
    cluster_ = quorbis_test::PgCluster::Get(&why);
    if (!cluster_) {
      error_ = "no PostgreSQL: " + why;
      return;
    }
    conninfo_ = cluster_->NewDatabase("bench");
    if (!vxbench::AddAdministrator(root_, kUser, kPassword, &why)) error_ = "no user: " + why;
  }
  ~Peer() { Stop(); }

  const std::string& error() const { return error_; }

  bool Configure(const std::string& storage) {
    if (!vxbench::WriteServerSettings(root_, {{"ServerName", kServer},
                                              {"SchemaDirectory", root_ + "/schemas"},
                                              {"ModuleDirectory", std::string(VAULTRIX_BINARY_DIR) + "/lib"},
                                              {"Storage", storage},
                                              {"StorageConnection", storage == "postgresql" ? conninfo_ : ""}})) {
      error_ = "cannot write the server's settings";
      return false;
    }
    return true;
  }

  // vxcatgen-direct's catalog on `storage`; false with error() set.
  bool Generate(const std::string& storage, double* seconds, double* round_trips_per_file) {
    if (!Configure(storage)) return false;
    plat::ChildOptions options;
    options.output = root_ + "/vxcatgen-" + storage + ".out";
    options.error_with_output = true;
    plat::ChildProcess child;
    const auto t0 = Clock::now();
    if (!child.Start({std::string(VAULTRIX_BINARY_DIR) + "/bin/vxcatgen-direct", "--computers", "1", "--volumes",
                      "1", "--sessions", "1", "--erased", "0", "--files", std::to_string(kFiles),
                      "--per-directory", std::to_string(kPerDirectory)},
                     options) ||
        !child.Wait(3600000) || child.exit_code() != 0) {
      child.Stop(0);
      error_ = "vxcatgen-direct failed on " + storage + ": " + Read(options.output);
      return false;
    }
    *seconds = Seconds(Clock::now() - t0);
    const std::string out = Read(options.output);
    const std::size_t at = out.find(" round trips to PostgreSQL");
    *round_trips_per_file = 0;
    if (at != std::string::npos) {
      std::size_t start = out.rfind(' ', at - 1);
      *round_trips_per_file = std::strtod(out.c_str() + start + 1, nullptr) / kFiles;
    }
    return true;
  }

  // The server on `storage`, logged in, the pair's database filled and a
  // directory of kPerDirectory files found.
  bool Serve(const std::string& storage) {
    Stop();
    if (!Configure(storage)) return false;
    const std::string errors = root_ + "/quorbisd-" + storage + ".err";
    if (!vxbench::StartServer(&server_, errors, 60000)) {
      error_ = "quorbisd did not start on " + storage + ": " + Read(errors);
      return false;
    }
    if (s_login(kServer, kUser, kPassword, &session_) != 0 || VXDBLoadEM(&module_, session_) != 0 ||
        d_open("vxobject", "r", session_, &strings_) != 0 || d_open("vxtpsdat", "r", session_, &data_) != 0 ||
        d_open("bpair", "s", session_, &pair_) != 0) {
      error_ = "cannot log in, load the module or open the databases on " + storage;
      return false;
    }
    return FillPair() && FindDirectory();
  }

  void Stop() {
    if (session_) {
      d_close(session_);
      VXDBUnloadEM(module_, session_);
      s_logout(session_);
      session_ = 0;
    }
    server_.Stop();
  }

  bool Pair(std::uint32_t key) const {
    unsigned char record[kItemSize];
    return d_keyfind(kItemKey, &key, pair_) == 0 && d_recread(kItem, record, pair_) == 0;
  }
  std::uint32_t List() const {
    std::uint32_t n = 0;
    VXDBFreeList(VXDBemGetDataList(module_, session_, strings_, data_, &directory_, &n));
    return n;
  }

 private:
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool FillPair() {
    if (d_initialize(pair_) != 0 || d_trbegin("fill", session_) != 0) return false;
    unsigned char record[kItemSize] = {};
    for (std::uint32_t i = 0; i < kPairRecords; ++i) {
      std::memcpy(record, &i, sizeof i);
      if (d_fillnew(kItem, record, pair_) != 0) {
        d_trabort(session_);
        error_ = "cannot fill the pair's database";
        return false;
      }
    }
    return d_trend(session_) == 0;
  }

  // Down from the session's volume to the first listing that holds files.
  bool FindDirectory() {
    VXDBListEntry e{};
    e.session_number = 1;
    VXDBVersionRecord* info = VXDBGetTapeSessionInfo(session_, &e);
    if (!info) {
      error_ = "the generated session is missing";
      return false;
    }
    VXDBListEntry dir{5, info->entry.session_type, 1, info->host_id, info->path_id, info->path_id,
                      info->s20, info->s12, info->s16, 0};
    VXDBFreeList(info);
    for (int depth = 0; depth < 8; ++depth) {
      std::uint32_t n = 0;
      VXDBListEntry* items = VXDBemGetDataList(module_, session_, strings_, data_, &dir, &n);
      const VXDBListEntry* sub = nullptr;
      for (std::uint32_t i = 0; i < n && !sub; ++i)
        if (items[i].kind == 6) sub = &items[i];
      const bool has_files = n > 0 && items[0].kind == 7;
      if (sub) dir = *sub;
      VXDBFreeList(items);
      if (has_files) {
        if (n != kPerDirectory) break;
        directory_ = dir;
        return true;
      }
      if (!sub) break;
    }
    error_ = "no directory of " + std::to_string(kPerDirectory) + " files";
    return false;
  }

  std::string root_;
  std::string error_;
  std::string conninfo_;
  quorbis_test::PgCluster* cluster_ = nullptr;
  plat::ChildProcess server_;
  std::int16_t session_ = 0, module_ = 0;
  std::uint32_t strings_ = 0, data_ = 0, pair_ = 0;
  VXDBListEntry directory_{};
};

Peer& ThePeer() {
  static Peer peer;
  return peer;
}

void BM_StorageGeneration(benchmark::State& state) {
  Peer& peer = ThePeer();
  if (!peer.error().empty()) return state.SkipWithError(peer.error().c_str());
  double seconds[2] = {}, round_trips[2] = {};
  for (auto _ : state) {
    for (int s = 0; s < 2; ++s)
      if (!peer.Generate(kStorages[s], &seconds[s], &round_trips[s])) return state.SkipWithError(peer.error().c_str());
  }
  state.counters["sqlite_s"] = seconds[0];
  state.counters["postgresql_s"] = seconds[1];
  state.counters["postgresql_over_sqlite"] = seconds[1] / (seconds[0] > 0 ? seconds[0] : 1);
  state.counters["pg_round_trips_per_file"] = round_trips[1];
}
BENCHMARK(BM_StorageGeneration)->Iterations(1)->Unit(benchmark::kSecond);

void BM_StoragePair(benchmark::State& state) {
  Peer& peer = ThePeer();
  if (!peer.error().empty()) return state.SkipWithError(peer.error().c_str());
  // The storages take turns three times, so that a change of the
  // machine's load meanwhile weighs on both alike.
  constexpr int kTurns = 3, kPairs = 2000;
  double us[2] = {};
  for (auto _ : state) {
    for (int turn = 0; turn < kTurns; ++turn) {
      for (int s = 0; s < 2; ++s) {
        if (!peer.Serve(kStorages[s])) return state.SkipWithError(peer.error().c_str());
        std::mt19937 random(1);
        for (int i = 0; i < 200; ++i) peer.Pair(random() % kPairRecords);  // warm up
        const auto t0 = Clock::now();
        for (int i = 0; i < kPairs; ++i)
          if (!peer.Pair(random() % kPairRecords)) return state.SkipWithError("a pair failed");
        us[s] += Seconds(Clock::now() - t0) * 1e6 / kPairs / kTurns;
      }
    }
    peer.Stop();
  }
  state.counters["sqlite_pair_us"] = us[0];
  state.counters["postgresql_pair_us"] = us[1];
  state.counters["postgresql_over_sqlite"] = us[1] / (us[0] > 0 ? us[0] : 1);
}
BENCHMARK(BM_StoragePair)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StorageListing(benchmark::State& state) {
  Peer& peer = ThePeer();
  if (!peer.error().empty()) return state.SkipWithError(peer.error().c_str());
  constexpr int kTurns = 3, kListings = 5;
  double ms[2] = {};
  for (auto _ : state) {
    for (int turn = 0; turn < kTurns; ++turn) {
      for (int s = 0; s < 2; ++s) {
        if (!peer.Serve(kStorages[s])) return state.SkipWithError(peer.error().c_str());
        peer.List();  // warm up
        const auto t0 = Clock::now();
        for (int i = 0; i < kListings; ++i)
          if (peer.List() != kPerDirectory) return state.SkipWithError("a listing came short");
        ms[s] += Seconds(Clock::now() - t0) * 1e3 / kListings / kTurns;
      }
    }
    peer.Stop();
  }
  state.counters["sqlite_listing_ms"] = ms[0];
  state.counters["postgresql_listing_ms"] = ms[1];
  state.counters["postgresql_over_sqlite"] = ms[1] / (ms[0] > 0 ? ms[0] : 1);
}
BENCHMARK(BM_StorageListing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
