/*
 * Turns queued jobs into fixed-size little-endian bytes and back. EncodeQueue and DecodeQueue
 * mirror each other and have to change together: both step over a 16-byte header and then over one
 * 308-byte block per job. DecodeQueue refuses a version other than kVersion, so a new layout needs
 * a new number. EncodeEntry serves listings alone and picks its fields out of the raw record.
 */
#include "job_codec.h"

#include <cstring>

#include "plat/byte_order.h"

namespace vxcore {

namespace {

constexpr char kMagic[4] = {'V', 'X', 'J', 'Q'};
constexpr std::uint32_t kVersion = 1;

}  // namespace

// Only the exact value 1 holds a job; 0, 2 or 0xFFFF all give the waiting state.
std::uint32_t StateOfRecord(const JobRecord& record) {
  return plat::GetU16(record.data() + VXCORE_RECORD_FLAGS) == 1 ? VXCORE_JOB_HELD
                                                                : VXCORE_JOB_WAITING;
}

JobEntry EncodeEntry(const Job& job) {
  JobEntry e{};
  const std::uint8_t* r = job.record.data();
  plat::PutU32(e.data() + VXCORE_ENTRY_ID, job.id);
  // Type and flags are 16-bit in the record but take 32 bits in the entry, so they are widened
  // with zeros.
  plat::PutU32(e.data() + VXCORE_ENTRY_TYPE, plat::GetU16(r + VXCORE_RECORD_TYPE));
  plat::PutU32(e.data() + VXCORE_ENTRY_FLAGS, plat::GetU16(r + VXCORE_RECORD_FLAGS));
  plat::PutU32(e.data() + VXCORE_ENTRY_NEXT_RUN, plat::GetU32(r + VXCORE_RECORD_NEXT_RUN));
  plat::PutU32(e.data() + VXCORE_ENTRY_SUBMITTED, plat::GetU32(r + VXCORE_RECORD_SUBMITTED));
  plat::PutU32(e.data() + VXCORE_ENTRY_STATE, job.state);
  plat::PutU32(e.data() + VXCORE_ENTRY_RUNNER, job.runner);
  return e;
}

std::string EncodeQueue(const Queue& queue) {
  // The zero fill also supplies the reserved four bytes at offset 12 of each job block, which the
  // loop below skips.
  std::string out(kFileHeaderSize + queue.jobs.size() * kFileJobSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  std::memcpy(p, kMagic, 4);
  plat::PutU32(p + 4, kVersion);
  plat::PutU32(p + 8, queue.next_id);
  plat::PutU32(p + 12, static_cast<std::uint32_t>(queue.jobs.size()));
  p += kFileHeaderSize;
  for (const Job& job : queue.jobs) {
    plat::PutU32(p, job.id);
    plat::PutU32(p + 4, job.state);
    plat::PutU32(p + 8, job.runner);
    std::memcpy(p + 16, job.record.data(), kRecordSize);
    p += kFileJobSize;
  }
  return out;
}

bool DecodeQueue(std::string_view data, Queue* out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
  if (data.size() < kFileHeaderSize || std::memcmp(p, kMagic, 4) != 0 ||
      plat::GetU32(p + 4) != kVersion) {
    return false;
  }
  std::uint32_t count = plat::GetU32(p + 12);
  // Dividing the real size, instead of multiplying the stored count, cannot overflow. A file of
  // 324 bytes has 308 after the header, so its count must be 1. The check comes before the resize,
  // so a wrong count never decides how much memory is taken.
  if ((data.size() - kFileHeaderSize) / kFileJobSize != count ||
      (data.size() - kFileHeaderSize) % kFileJobSize != 0) {
    return false;
  }
  // Decoding goes into a local queue, so *out is unchanged when the function returns false.
  Queue q;
  q.next_id = plat::GetU32(p + 8);
  q.jobs.resize(count);
  p += kFileHeaderSize;
  for (Job& job : q.jobs) {
    job.id = plat::GetU32(p);
    job.state = plat::GetU32(p + 4);
    job.runner = plat::GetU32(p + 8);
    std::memcpy(job.record.data(), p + 16, kRecordSize);
    p += kFileJobSize;
  }
  *out = std::move(q);
  return true;
}

}  // namespace vxcore
