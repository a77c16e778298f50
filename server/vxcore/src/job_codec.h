// The job queue's records: the job entry a listing gives, and the queue's
// own file, both little-endian with fixed sizes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vxcore.h"

namespace vxcore {

inline constexpr std::size_t kEntrySize = VXCORE_ENTRY_SIZE;
inline constexpr std::size_t kRecordSize = VXCORE_RECORD_SIZE;
static_assert(kEntrySize == 44);
static_assert(kRecordSize == 292);
static_assert(VXCORE_LIST_BUFFER_SIZE / kEntrySize == 1034);

using JobRecord = std::array<std::uint8_t, kRecordSize>;
using JobEntry = std::array<std::uint8_t, kEntrySize>;

// A queued job: the record as it was submitted and what the queue adds.
struct Job {
  std::uint32_t id = 0;
  std::uint32_t state = VXCORE_JOB_WAITING;
  std::uint32_t runner = 0;  // process id, 0 when none runs it
  JobRecord record{};
};

// The queue: its jobs in the order of submission and the next identifier.
struct Queue {
  std::uint32_t next_id = 1;
  std::vector<Job> jobs;
};

// The file: "VXJQ", version, next identifier, count (16 bytes), then per
// job its identifier, state, runner and a reserved 0 (16 bytes) and its
// record.
inline constexpr std::size_t kFileHeaderSize = 16;
inline constexpr std::size_t kFileJobSize = 16 + kRecordSize;
static_assert(kFileHeaderSize == 4 + 3 * 4);
static_assert(kFileJobSize == 308);

// The entry of `job`: identifier, type, flags, next run, submission time,
// state, runner; the rest zeros.
JobEntry EncodeEntry(const Job& job);
// A new job's state from its record's flags.
std::uint32_t StateOfRecord(const JobRecord& record);

std::string EncodeQueue(const Queue& queue);
// False for anything but a whole file this codec wrote: a damaged file is
// never taken for an empty queue.
bool DecodeQueue(std::string_view data, Queue* out);

}  // namespace vxcore
