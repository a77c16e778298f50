// The worker thread: one queued alert per cycle, oldest first.
#pragma once

#include <atomic>
#include <cstdint>

#include "queue.h"
#include "service_context.h"

namespace alert {

inline constexpr std::uint32_t kCycleMs = 20000;
// Diagnostic setting: the cycle in milliseconds, for tests of the real
// program. Unset, empty or not a positive number: the 20-second cycle.
inline constexpr const char* kCycleEnvironment = "VAULTRIX_ALERT_CYCLE_MS";

// The cycle from the environment, kCycleMs unless the diagnostic setting
// holds a positive number.
std::uint32_t CycleFromEnvironment();

// One cycle: sleeps `cycle_ms`, scans the queue and processes its oldest
// entry, if any. Returns whether an entry was processed (or tried).
bool RunWorkerCycle(ServiceContext& context, QueueTable* table, std::uint32_t cycle_ms);

// A cycle without its sleep: scans and processes the oldest entry; false
// when the queue is empty.
bool ProcessOldestAlert(ServiceContext& context, QueueTable* table);

// The worker thread routine: cycles for ever. It returns only when `retire`
// is given and is true after a sleep, which tests use to end the thread; the
// service itself never tells the worker to stop, the process ends it.
void WorkerLoop(ServiceContext& context, std::uint32_t cycle_ms,
                const std::atomic<bool>* retire = nullptr);

}  // namespace alert
