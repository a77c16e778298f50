// One n_trans round trip (request and reply of the same size, through the
// packet format, over a pipe to an echo server thread), reported as a ratio
// to a bare SOCK_SEQPACKET ping-pong of the same bytes measured in the same
// run. Goal: at most 1.3 for 64 bytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ncp_fixture.h"
#include "pipelink.h"
#include "plat/pipe.h"
#include "plat/root.h"

namespace {

using Clock = std::chrono::steady_clock;

// A bare socket pair with an echo thread on the far end: one message out,
// the same message back.
class BarePair {
 public:
  explicit BarePair(std::size_t size) : out_(size, 'x'), in_(size + 1) {
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_) != 0) return;
    echo_ = std::thread([fd = fds_[1], size] {
      std::vector<char> buf(size + 1);
      for (;;) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0 || send(fd, buf.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
      }
    });
  }
  ~BarePair() {
    shutdown(fds_[0], SHUT_RDWR);
    if (echo_.joinable()) echo_.join();
    close(fds_[0]);
    close(fds_[1]);
  }
  bool RoundTrip() {
    if (send(fds_[0], out_.data(), out_.size(), MSG_NOSIGNAL) < 0) return false;
    return recv(fds_[0], in_.data(), in_.size(), 0) == static_cast<ssize_t>(out_.size());
  }

 private:
  int fds_[2] = {-1, -1};
  std::vector<char> out_, in_;
  std::thread echo_;
};

// Nanoseconds per bare round trip of `size` bytes, over `rounds` of them.
double BareRoundTripNs(std::size_t size, int rounds) {
  BarePair pair(size);
  pair.RoundTrip();  // warm up
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) pair.RoundTrip();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
}

// An echo server on a temporary root, and one session to it.
class Session {
 public:
  Session() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pipelink-bench-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    setenv("VAULTRIX_ROOT", dir_.c_str(), 1);  // before the transport's first look
    plat::Root root = plat::Root::At(dir_);
    server_.Create(root, "bench", 4);
    thread_ = std::thread([this] {
      plat::Pipe pipe;
      if (server_.Accept(&pipe) == plat::kSuccess) ncp_fixture::Serve(pipe, ncp_fixture::Reply::kEcho);
    });
    n_init("", 2, NCP_MODE_CLIENT, "", 0, 0);
    ok_ = n_login("bench", nullptr, &session_, 5, 0) == NCP_RC_SUCCESS;
  }
  ~Session() {
    n_logout(session_);
    n_term();
    server_.Shutdown();
    thread_.join();
    server_.Close();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }

  bool RoundTrip(const std::vector<unsigned char>& request) {
    void* reply = nullptr;
    uint16_t len = 0;
    uint16_t rc = n_trans(request.data(), static_cast<uint16_t>(request.size()), &reply, &len,
                          session_, NCP_CLASS_NORMAL, 5);
    if (rc != NCP_RC_SUCCESS) return false;
    n_freeBuf(reply);
    return len == request.size();
  }

 private:
  std::string dir_;
  plat::PipeServer server_;
  std::thread thread_;
  uint16_t session_ = 0;
  bool ok_ = false;
};

Session& TheSession() {
  static Session* session = new Session;
  return *session;
}

void BM_BareSeqpacket(benchmark::State& state) {
  BarePair pair(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!pair.RoundTrip()) {
      state.SkipWithError("socket pair failed");
      return;
    }
  }
}

void BM_NTrans(benchmark::State& state) {
  std::size_t size = static_cast<std::size_t>(state.range(0));
  Session& session = TheSession();
  if (!session.ok()) {
    state.SkipWithError("no session to the echo server");
    return;
  }
  std::vector<unsigned char> request(size, 0x5A);
  // The baseline of this run, measured right before, on the same machine state.
  const int rounds = size > 1000 ? 500 : 5000;
  double bare_ns = BareRoundTripNs(size, rounds);
  auto start = Clock::now();
  std::int64_t done = 0;
  for (auto _ : state) {
    if (!session.RoundTrip(request)) {
      state.SkipWithError("n_trans failed");
      return;
    }
    ++done;
  }
  double ntrans_ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                     static_cast<double>(done ? done : 1);
  state.counters["bare_ns"] = bare_ns;
  state.counters["ntrans_ns"] = ntrans_ns;
  state.counters["ratio"] = bare_ns > 0 ? ntrans_ns / bare_ns : 0;
  state.SetBytesProcessed(done * static_cast<std::int64_t>(size) * 2);
}

}  // namespace

BENCHMARK(BM_BareSeqpacket)->Arg(64)->Arg(60000);
BENCHMARK(BM_NTrans)->Arg(64)->Arg(60000);
BENCHMARK_MAIN();
