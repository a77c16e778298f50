#include "worker.h"

#include <cstdlib>
#include <memory>

namespace alert {

std::uint32_t CycleFromEnvironment() {
  const char* text = std::getenv(kCycleEnvironment);
  if (text == nullptr || *text == 0) return kCycleMs;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*end != 0 || value == 0 || value > 0xFFFFFFFFul) return kCycleMs;
  return static_cast<std::uint32_t>(value);
}

bool RunWorkerCycle(ServiceContext& context, QueueTable* table, std::uint32_t cycle_ms) {
  context.platform.clock().Sleep(cycle_ms);
  return ProcessOldestAlert(context, table);
}

bool ProcessOldestAlert(ServiceContext& context, QueueTable* table) {
  if (ScanQueue(context, table) == 0) return false;
  // Only the oldest is handled; the others wait for later cycles.
  ProcessQueueEntry(context, table->entries[0]);
  return true;
}

void WorkerLoop(ServiceContext& context, std::uint32_t cycle_ms, const std::atomic<bool>* retire) {
  // The table lives on the heap for the thread's life; without it there is
  // nothing the worker can do, so it stays idle instead of failing.
  std::unique_ptr<QueueTable> table(new (std::nothrow) QueueTable);
  if (!table) {
    for (;;) {
      context.platform.clock().Sleep(cycle_ms);
      if (retire != nullptr && retire->load()) return;
    }
  }
  for (;;) {
    context.platform.clock().Sleep(cycle_ms);
    if (retire != nullptr && retire->load()) return;
    ProcessOldestAlert(context, table.get());
  }
}

}  // namespace alert
