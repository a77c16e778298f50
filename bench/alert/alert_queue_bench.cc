// Work per delivered alert as the queue grows. A cycle lists the queue,
// handles its oldest pair and deletes it; a new pair keeps the queue at its
// length. The clock is the fake one, so the 1 ms pause after each listed
// entry is counted (pauses_per_cycle) but costs no wall time: the figures
// are the work itself.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "alert_record.h"
#include "plat/test_root.h"
#include "queue.h"
#include "service_context.h"
#include "worker.h"

namespace {

using Clock = std::chrono::steady_clock;

class Queue {
 public:
  explicit Queue(int length)
      : home_(root_.dir() + "/drive_c/ALERT"),
        context_(root_.platform(), "C:\\ALERT", "C:\\ALERT\\LOG\\ALERT.LOG") {
    std::filesystem::create_directories(home_ + "/LOG");
    for (int i = 0; i < length; ++i) Add();
  }

  // Delivers the oldest alert (no methods: it is recorded and removed) and
  // queues a new one behind the others.
  bool Cycle() {
    const bool handled = alert::ProcessOldestAlert(context_, &table_);
    Add();
    return handled;
  }
  std::uint64_t pauses() { return root_.clock().sleep_calls(); }

 private:
  void Add() {
    alert::AlertRecord record;
    record.id = next_;
    record.priority = 3;
    record.application.Set("BENCH");
    record.message.Set("queued for the benchmark");
    record.message_length = 25;
    std::string bytes(alert::AlertRecord::kSize, '\0');
    record.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
    const std::string name = "Q" + std::to_string(next_);
    root_.Write("drive_c/ALERT/" + name + ".DAT", bytes);
    // Each newer than the last, so the queue is served in order.
    const std::string acf = root_.Write("drive_c/ALERT/" + name + ".ACF", std::string(24, 'x'));
    std::filesystem::last_write_time(
        acf, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(next_));
    ++next_;
  }

  plat::TestRoot root_;
  std::string home_;
  alert::ServiceContext context_;
  alert::QueueTable table_;
  int next_ = 0;
};

double ThreadCpuMicros() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct PerAlert {
  double wall_us = -1;
  double cpu_us = -1;  // steadier than the wall clock on a busy machine
  double pauses = 0;   // the 1 ms pauses of one cycle
};

// The mean cost of `cycles` cycles on a queue of `length` alerts.
PerAlert Measure(int length, int cycles) {
  Queue queue(length);
  queue.Cycle();  // warm the directory cache
  const std::uint64_t pauses_before = queue.pauses();
  const double cpu_start = ThreadCpuMicros();
  const auto start = Clock::now();
  for (int i = 0; i < cycles; ++i) {
    if (!queue.Cycle()) return {};
  }
  PerAlert out;
  out.wall_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / cycles;
  out.cpu_us = (ThreadCpuMicros() - cpu_start) / cycles;
  out.pauses = static_cast<double>(queue.pauses() - pauses_before) / cycles;
  return out;
}

void BM_QueueCycleAgainstHundred(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const PerAlert base = Measure(100, 200);
    const PerAlert at_length = Measure(length, 200);
    if (base.wall_us <= 0 || at_length.wall_us <= 0) {
      return state.SkipWithError("an alert was not handled");
    }
    state.counters["per_alert_us_at_100"] = base.wall_us;
    state.counters["per_alert_us"] = at_length.wall_us;
    state.counters["pauses_per_cycle"] = at_length.pauses;
    state.counters["over_100"] = at_length.wall_us / base.wall_us;
    state.counters["cpu_over_100"] = at_length.cpu_us / base.cpu_us;
  }
}
BENCHMARK(BM_QueueCycleAgainstHundred)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
