// The settings of the catalog's background work and the scheduled pruning
// job in the product's job queue.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

#include "catclient.h"
#include "context.h"
#include "outside.h"
#include "plat/byte_order.h"

namespace {

constexpr const char* kSection = "Database";
constexpr std::uint32_t kPruningJob = 18;
constexpr std::uint32_t kSixthValue = 5242880;
constexpr std::size_t kEntrySize = 44;
constexpr std::size_t kRecordSize = 292;
constexpr std::uint32_t kListBufferSize = 45496;
constexpr std::size_t kListRequestSize = 404;
constexpr std::uint32_t kJobStateLeaveAlone = 2;
// A queue that never ends its walk is not followed further than this.
constexpr std::uint32_t kMaxJobsWalked = 100000;
static_assert(kListBufferSize / kEntrySize == 1034);

// The process's copy: the defaults of the next read. Guarded, since threads
// of the process share it.
std::mutex g_config_mutex;
VXDBServerConfig g_config = {2048, 1, 30, 0, 0, kSixthValue};

VXDBServerConfig Copy() {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  return g_config;
}

void Keep(const VXDBServerConfig& config) {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  g_config = config;
}

std::uint32_t LocalTimeOfDay(std::time_t when, std::tm* local) {
  localtime_r(&when, local);
  return static_cast<std::uint32_t>(local->tm_hour * 3600 + local->tm_min * 60);
}

// The first pruning job of the queue, walked entry by entry.
bool FindPruningJob(const char* computer, std::uint32_t queue, std::uint8_t* entry) {
  std::uint32_t cursor = 0;
  for (std::uint32_t walked = 0; walked < kMaxJobsWalked; ++walked) {
    if (catclient::NextJob(computer, queue, &cursor, entry) != 0) return false;
    if (plat::GetU32(entry + 4) == kPruningJob) return true;
  }
  return false;
}

// Takes the queue's current pruning job away, unless it is to be left as it
// is; false then (no new job).
bool RemoveOldJob(const char* computer, std::uint32_t queue) {
  std::vector<std::uint8_t> buffer(kListBufferSize);
  std::uint8_t request[kListRequestSize] = {};
  std::uint32_t count = 0;
  if (catclient::ListJobs(computer, queue, buffer.data(), kListBufferSize, &count, request) != 0) {
    return false;
  }
  count = std::min<std::uint32_t>(count, kListBufferSize / kEntrySize);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = buffer.data() + i * kEntrySize;
    if (plat::GetU32(entry + 4) != kPruningJob) continue;
    if (catclient::JobState(plat::GetU32(entry + 24), plat::GetU32(entry + 20)) == kJobStateLeaveAlone) {
      return false;
    }
    catclient::RemoveJob(computer, queue, plat::GetU32(entry));
    break;
  }
  return true;
}

// The next run: today's local midnight plus the pruning time, or
// tomorrow's once today's time of day has passed it.
std::uint32_t NextRun(std::time_t now, std::uint32_t pruning_time) {
  std::tm local{};
  if (LocalTimeOfDay(now, &local) > pruning_time) ++local.tm_mday;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return static_cast<std::uint32_t>(std::mktime(&local) + pruning_time);
}

}  // namespace

extern "C" {

void VXDBGetDBServerConfig(const char* computer, VXDBServerConfig* out) {
  if (!out) return;
  if (!catclient::Usable()) {
    *out = VXDBServerConfig{};  // nothing was read: no value passes for a setting
    return;
  }
  using catclient::ReadSettingDword;
  VXDBServerConfig c = Copy();
  c.buffer_size = ReadSettingDword(computer, kSection, "BackupDaemonBufferSize", c.buffer_size);
  c.enable_pruning = ReadSettingDword(computer, kSection, "EnableDatabasePruning", c.enable_pruning);
  c.pruning_days = ReadSettingDword(computer, kSection, "PruningDays", c.pruning_days);
  c.pruning_time = ReadSettingDword(computer, kSection, "PruningTime", c.pruning_time);
  c.enable_delay_pruning = ReadSettingDword(computer, kSection, "EnableDelayPruning", c.enable_delay_pruning);
  c.reserved = kSixthValue;
  Keep(c);
  *out = c;
  if (c.enable_pruning == 0) return;

  std::uint32_t queue = 0;
  if (catclient::OpenJobQueue(computer, &queue) != 0) return;
  std::uint8_t entry[kEntrySize] = {};
  if (!FindPruningJob(computer, queue, entry)) return;
  std::tm local{};
  std::uint32_t t = LocalTimeOfDay(static_cast<std::time_t>(plat::GetU32(entry + 12)), &local);
  if (t == c.pruning_time) return;
  out->pruning_time = c.pruning_time = t;
  Keep(c);
  catclient::WriteSettingDword(computer, kSection, "PruningTime", t);
}

void VXDBSetDBServerConfig(const char* computer, const VXDBServerConfig* given) {
  if (!catclient::Usable()) return;
  VXDBServerConfig c = given ? *given : Copy();
  using catclient::WriteSettingDword;
  WriteSettingDword(computer, kSection, "BackupDaemonBufferSize", c.buffer_size);
  WriteSettingDword(computer, kSection, "EnableDatabasePruning", c.enable_pruning);
  WriteSettingDword(computer, kSection, "PruningDays", c.pruning_days);
  WriteSettingDword(computer, kSection, "PruningTime", c.pruning_time);
  WriteSettingDword(computer, kSection, "EnableDelayPruning", c.enable_delay_pruning);

  std::uint32_t queue = 0;
  if (catclient::OpenJobQueue(computer, &queue) == 0 && !RemoveOldJob(computer, queue)) return;

  auto now = static_cast<std::time_t>(catclient::Platform().clock().UnixSeconds());
  std::uint8_t record[kRecordSize] = {};
  plat::PutU16(record + 4, static_cast<std::uint16_t>(kPruningJob));
  plat::PutU16(record + 8, c.enable_pruning == 0 ? 1 : 0);
  plat::PutU32(record + 56, static_cast<std::uint32_t>(now));
  plat::PutU32(record + 60, NextRun(now, c.pruning_time));
  plat::PutU16(record + 64, 2);
  plat::PutU16(record + 66, 1);
  plat::PutU16(record + 88, 1);
  catclient::SubmitJob(computer, record, kRecordSize);
}

}  // extern "C"
