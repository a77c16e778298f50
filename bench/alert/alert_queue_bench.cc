// Work per delivered alert as the queue grows. A cycle lists the queue,
// handles its oldest pair and deletes it; a new pair keeps the queue at its
// length. The clock is the fake one, so the 1 ms pause after each listed
// entry is counted (pauses_per_cycle) but costs no wall time: the figures
// are the work itself.
#include <benchmark/benchmark.h>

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

// The mean time of `cycles` cycles on a queue of `length` alerts, and the
// pauses a cycle makes.
double MicrosPerAlert(int length, int cycles, double* pauses_per_cycle) {
  Queue queue(length);
  queue.Cycle();  // warm the directory cache
  const std::uint64_t pauses_before = queue.pauses();
  const auto start = Clock::now();
  for (int i = 0; i < cycles; ++i) {
    if (!queue.Cycle()) return -1;
  }
  const auto took = Clock::now() - start;
  *pauses_per_cycle = static_cast<double>(queue.pauses() - pauses_before) / cycles;
  return std::chrono::duration<double, std::micro>(took).count() / cycles;
}

void BM_QueueCycleAgainstHundred(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double base_pauses = 0, pauses = 0;
    const double base = MicrosPerAlert(100, 200, &base_pauses);
    const double at_length = MicrosPerAlert(length, 200, &pauses);
    if (base <= 0 || at_length <= 0) return state.SkipWithError("an alert was not handled");
    state.counters["per_alert_us_at_100"] = base;
    state.counters["per_alert_us"] = at_length;
    state.counters["pauses_per_cycle"] = pauses;
    state.counters["over_100"] = at_length / base;
  }
}
BENCHMARK(BM_QueueCycleAgainstHundred)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
