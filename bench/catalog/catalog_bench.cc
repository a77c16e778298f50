// Listing one directory of a backup session through the server's catalog
// module against the client's own walk over the navigational calls, on the
// real server:
// - BM_ModuleOverWalk: a directory of 10,000 files both ways, interleaved
//   (goal: the module at least 20 times faster);
// - BM_ModulePerFileGrowth: directories of 1,000 and of 100,000 files
//   through the module; the cost per file of each and their ratio (goal:
//   growth at most linear, a ratio of about 1 or less);
// - BM_VxcatServerSideOverClientWalk: "vxcat --server-side dir" of the
//   directory of 10,000 files against "vxcat dir" (the walk here), each a
//   whole command, names and all (goal: at least 10 times faster), and the
//   server-side command at 1,000 and 100,000 files per file (goal: growth
//   at most linear).
//
// The catalog (three vxcatgen-direct runs, one session each, about ten
// seconds) is built once and kept under the build directory
// (bench-cache/catalog); delete it to build it again.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_server.h"
#include "callhub.h"
#include "catclient.h"
#include "plat/child_process.h"
#include "recstub.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kServer = "VAULTRIX";  // what vxcatgen logs in to
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "mantle";
// The directory sizes, one generator run (and so one session) each.
constexpr std::uint32_t kSizes[] = {1000, 10000, 100000};

// The catalog's directories and the server that serves them, one session
// with the module loaded.
class Peer {
 public:
  Peer() : root_(std::string(VAULTRIX_BINARY_DIR) + "/bench-cache/catalog") {
    setenv("VAULTRIX_ROOT", root_.c_str(), 1);  // before the runtime reads it, and for vxcatgen
    unsetenv("VAULTRIX_RUNTIME");
    const std::string marker = root_ + "/catalog.built";
    const bool built = fs::exists(marker);
    if (!built) {
      std::error_code ignored;
      fs::remove_all(root_ + "/db", ignored);  // what a run that did not finish left
    }
    if (!Configure()) return;
    if (!built) {
      for (std::uint32_t size : kSizes) {
        if (!Generate(size)) return;
      }
      std::FILE* f = std::fopen(marker.c_str(), "w");
      if (f) std::fclose(f);
    }
    if (!StartServer()) return;
    if (s_login(kServer, kUser, kPassword, &session_) != 0 || VXDBLoadEM(&module_, session_) != 0 || module_ == 0 ||
        d_open("vxobject", "r", session_, &strings_) != 0 || d_open("vxtpsdat", "r", session_, &data_) != 0) {
      error_ = "cannot log in, load the catalog module or open the catalog";
      return;
    }
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
      if (!FindDirectory(static_cast<std::uint16_t>(i + 1), kSizes[i], &directories_[i], &paths_[i])) return;
    }
  }

  ~Peer() {
    if (!session_) return;
    if (data_) d_iclose(data_);
    if (strings_) d_iclose(strings_);
    VXDBUnloadEM(module_, session_);
    s_logout(session_);
  }

  const std::string& error() const { return error_; }
  // The directory of kSizes[i] files, and its path below its session's top.
  const VXDBListEntry& directory(std::size_t i) const { return directories_[i]; }
  const std::string& path(std::size_t i) const { return paths_[i]; }

  // Runs "vxcat [--server-side] dir SESSION PATH" for the directory of
  // kSizes[i] files (session i + 1), its output thrown away; its time, or
  // zero when it failed.
  Clock::duration Vxcat(std::size_t i, bool server_side) const {
    std::vector<std::string> argv{std::string(VAULTRIX_BINARY_DIR) + "/bin/vxcat"};
    if (server_side) argv.push_back("--server-side");
    argv.insert(argv.end(), {"dir", std::to_string(i + 1), paths_[i]});
    plat::ChildOptions options;
    options.output = "/dev/null";
    options.input_null = true;
    plat::ChildProcess child;
    auto t0 = Clock::now();
    if (!child.Start(argv, options) || !child.Wait(600000) || child.exit_code() != 0) return {};
    return Clock::now() - t0;
  }

  // Lists `dir` through the module or with the walk here; the entries.
  std::uint32_t ThroughModule(const VXDBListEntry& dir) const {
    std::uint32_t n = 0;
    VXDBFreeList(VXDBemGetDataList(module_, session_, strings_, data_, &dir, &n));
    return n;
  }
  std::uint32_t Walked(const VXDBListEntry& dir) const {
    std::uint32_t n = 0;
    VXDBFreeList(VXDBGetDataList(nullptr, strings_, data_, &dir, &n));
    return n;
  }

 private:
  bool Configure() {
    if (!vxbench::WriteServerSettings(
            root_, {{"ServerName", kServer},
                    {"SchemaDirectory", std::string(VAULTRIX_SOURCE_DIR) + "/server/quorbisd/schemas"},
                    {"ModuleDirectory", std::string(VAULTRIX_BINARY_DIR) + "/lib"}})) {
      error_ = "cannot write the server's settings";
      return false;
    }
    if (std::string why; !vxbench::AddAdministrator(root_, kUser, kPassword, &why)) {
      error_ = "cannot add the user: " + why;
      return false;
    }
    return true;
  }

  bool StartServer() {
    if (!vxbench::StartServer(&server_, root_ + "/quorbisd.err", 60000)) {
      error_ = "quorbisd did not start";
      return false;
    }
    return true;
  }

  // One session of one volume whose only leaf directory holds `files`,
  // written straight into the files before the server starts.
  bool Generate(std::uint32_t files) {
    std::fprintf(stderr, "generating a directory of %u files ...\n", files);
    const std::string count = std::to_string(files);
    plat::ChildOptions options;
    options.output = root_ + "/vxcatgen.out";
    plat::ChildProcess child;
    std::vector<std::string> argv{std::string(VAULTRIX_BINARY_DIR) + "/bin/vxcatgen-direct",
                                  "--computers", "1", "--volumes", "1", "--sessions", "1", "--erased", "0",
                                  "--files", count, "--per-directory", count};
    if (files != kSizes[0]) argv.push_back("--append");  // the next session beside those made before
    if (!child.Start(argv, options) ||
        !child.Wait(600000) || child.exit_code() != 0) {
      child.Stop(0);
      error_ = "vxcatgen-direct failed for " + count + " files";
      return false;
    }
    return true;
  }

  // Down from the session's volume to the first listing that holds files
  // (through the module: the walk here would take seconds on the largest).
  bool FindDirectory(std::uint16_t session_number, std::uint32_t files, VXDBListEntry* found, std::string* path) {
    VXDBListEntry e{};
    e.session_number = session_number;
    VXDBVersionRecord* info = VXDBGetTapeSessionInfo(session_, &e);
    if (!info) {
      error_ = "session " + std::to_string(session_number) + " is missing";
      return false;
    }
    VXDBListEntry dir{5, info->entry.session_type, session_number, info->host_id, info->path_id, info->path_id,
                      info->s20, info->s12, info->s16, 0};
    VXDBFreeList(info);
    for (int depth = 0; depth < 8; ++depth) {
      std::uint32_t n = 0;
      VXDBListEntry* items = VXDBemGetDataList(module_, session_, strings_, data_, &dir, &n);
      const VXDBListEntry* sub = nullptr;
      for (std::uint32_t i = 0; i < n && !sub; ++i) {
        if (items[i].kind == 6) sub = &items[i];
      }
      const bool has_files = n > 0 && items[0].kind == 7;
      if (sub && !has_files) {
        char name[512];
        if (!path->empty()) *path += '\\';
        *path += VXDBGetName(data_, sub->field8, name, sizeof name);
      }
      if (sub) dir = *sub;
      VXDBFreeList(items);
      if (has_files) {
        if (n != files) break;
        *found = dir;
        return true;
      }
      if (!sub) break;
    }
    error_ = "no directory of " + std::to_string(files) + " files in session " + std::to_string(session_number);
    return false;
  }

  std::string root_;
  std::string error_;
  plat::ChildProcess server_;
  std::int16_t session_ = 0, module_ = 0;
  std::uint32_t strings_ = 0, data_ = 0;
  VXDBListEntry directories_[std::size(kSizes)] = {};
  std::string paths_[std::size(kSizes)];
};

Peer& ThePeer() {
  static Peer peer;
  return peer;
}

double Ratio(Clock::duration a, Clock::duration b) {
  return static_cast<double>(a.count()) / static_cast<double>(b.count() ? b.count() : 1);
}

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_ModuleOverWalk(benchmark::State& state) {
  Peer& peer = ThePeer();
  if (!peer.error().empty()) return state.SkipWithError(peer.error().c_str());
  const VXDBListEntry& dir = peer.directory(1);
  Clock::duration module{}, walk{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    const std::uint32_t through_module = peer.ThroughModule(dir);
    auto t1 = Clock::now();
    const std::uint32_t walked = peer.Walked(dir);
    auto t2 = Clock::now();
    if (through_module != kSizes[1] || walked != kSizes[1]) return state.SkipWithError("a listing came short");
    module += t1 - t0;
    walk += t2 - t1;
  }
  state.counters["module_ms"] = Microseconds(module) / 1000.0 / static_cast<double>(state.iterations());
  state.counters["walk_ms"] = Microseconds(walk) / 1000.0 / static_cast<double>(state.iterations());
  state.counters["walk_over_module"] = Ratio(walk, module);
}
BENCHMARK(BM_ModuleOverWalk)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ModulePerFileGrowth(benchmark::State& state) {
  Peer& peer = ThePeer();
  if (!peer.error().empty()) return state.SkipWithError(peer.error().c_str());
  Clock::duration small{}, large{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    const std::uint32_t small_count = peer.ThroughModule(peer.directory(0));
    auto t1 = Clock::now();
    const std::uint32_t large_count = peer.ThroughModule(peer.directory(2));
    auto t2 = Clock::now();
    if (small_count != kSizes[0] || large_count != kSizes[2]) return state.SkipWithError("a listing came short");
    small += t1 - t0;
    large += t2 - t1;
  }
  const double runs = static_cast<double>(state.iterations());
  const double small_per_file = Microseconds(small) / runs / kSizes[0];
  const double large_per_file = Microseconds(large) / runs / kSizes[2];
  state.counters["us_per_file_1000"] = small_per_file;
  state.counters["us_per_file_100000"] = large_per_file;
  state.counters["per_file_growth"] = large_per_file / (small_per_file > 0 ? small_per_file : 1);
}
BENCHMARK(BM_ModulePerFileGrowth)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_VxcatServerSideOverClientWalk(benchmark::State& state) {
  Peer& peer = ThePeer();
  if (!peer.error().empty()) return state.SkipWithError(peer.error().c_str());
  Clock::duration server_side{}, walk{}, small{}, large{};
  for (auto _ : state) {
    const Clock::duration s = peer.Vxcat(1, true), w = peer.Vxcat(1, false);
    const Clock::duration a = peer.Vxcat(0, true), b = peer.Vxcat(2, true);
    if (s.count() == 0 || w.count() == 0 || a.count() == 0 || b.count() == 0)
      return state.SkipWithError("vxcat failed");
    server_side += s;
    walk += w;
    small += a;
    large += b;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["server_side_ms"] = Microseconds(server_side) / 1000.0 / runs;
  state.counters["client_walk_ms"] = Microseconds(walk) / 1000.0 / runs;
  state.counters["walk_over_server_side"] = Ratio(walk, server_side);  // goal >= 10
  const double small_per_file = Microseconds(small) / runs / kSizes[0];
  const double large_per_file = Microseconds(large) / runs / kSizes[2];
  state.counters["us_per_file_1000"] = small_per_file;
  state.counters["us_per_file_100000"] = large_per_file;
  state.counters["per_file_growth"] = large_per_file / (small_per_file > 0 ? small_per_file : 1);  // goal <= 1
}
BENCHMARK(BM_VxcatServerSideOverClientWalk)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
