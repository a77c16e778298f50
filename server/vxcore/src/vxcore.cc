// The core library: the job queue of this computer, under <root>/jobqueue.
#include "vxcore.h"

#include <signal.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "job_store.h"
#include "plat/platform.h"
#include "plat/sysinfo.h"

namespace {

// The value is part of the interface: the header promises 1168 for a job that does not exist.
constexpr uint32_t kErrNotFound = 1168;

// Only this computer's queue is reachable: no computer name, or ours
// (compared without case, as computer names are).
bool IsThisComputer(const char* computer) {
  if (!computer || !*computer) return true;
  return strcasecmp(computer, plat::ComputerName().c_str()) == 0;
}

// The store holds just the directory name, so making a new one for each call is cheap and keeps no
// queue data between calls.
vxcore::JobStore Store() {
  return vxcore::JobStore(plat::Platform::Default().root().dir + "/jobqueue");
}

// Handles stand for the one queue; they only have to be ones we gave out.
std::atomic<uint32_t> handles_issued{0};

// Handles count up from 1, so after three opens the values 1 to 3 pass and 0 or 4 do not. The
// counter lives in this process's memory and is not stored with the queue.
bool Reachable(const char* computer, uint32_t queue) {
  return IsThisComputer(computer) && queue != 0 && queue <= handles_issued.load();
}

}  // namespace

extern "C" {

uint32_t VxCoreOpenJobQueue(const char* computer, uint32_t, uint32_t* queue) {
  if (!queue) return plat::kErrInvalidParameter;
  *queue = 0;
  if (!IsThisComputer(computer)) return plat::kErrBadNetPath;
  vxcore::Queue q;
  // The queue read here is thrown away; the read makes a damaged or inaccessible file show up at
  // opening. *queue was zeroed before, so a failed open leaves 0, which Reachable refuses.
  if (plat::Status st = Store().Read(&q); st != plat::kSuccess) return st;
  *queue = ++handles_issued;
  return 0;
}

// Each call reads the file afresh and so sees what other processes changed since the last one. The
// search takes the first identifier above the cursor, which relies on the jobs standing in
// ascending order of identifier, as VxCoreSubmitJob appends them. With jobs 1, 2, 3 and the cursor
// at 2, job 3 is given even if job 2 has been removed.
uint32_t VxCoreNextJob(const char* computer, uint32_t queue, uint32_t* cursor, uint8_t* entry) {
  if (!cursor || !entry) return plat::kErrInvalidParameter;
  if (!Reachable(computer, queue)) return plat::kErrInvalidHandle;
  vxcore::Queue q;
  if (plat::Status st = Store().Read(&q); st != plat::kSuccess) return st;
  // The cursor is the identifier of the last job given: jobs removed or
  // added meanwhile do not make the walk skip or repeat one.
  auto next = std::find_if(q.jobs.begin(), q.jobs.end(),
                           [&](const vxcore::Job& job) { return job.id > *cursor; });
  if (next == q.jobs.end()) return plat::kErrNoMoreFiles;
  vxcore::JobEntry e = vxcore::EncodeEntry(*next);
  std::memcpy(entry, e.data(), e.size());
  *cursor = next->id;
  return 0;
}

uint32_t VxCoreListJobs(const char* computer, uint32_t queue, uint8_t* buffer, uint32_t size,
                        uint32_t* count, const uint8_t*) {
  if (!count || (!buffer && size != 0)) return plat::kErrInvalidParameter;
  *count = 0;
  if (!Reachable(computer, queue)) return plat::kErrInvalidHandle;
  vxcore::Queue q;
  if (plat::Status st = Store().Read(&q); st != plat::kSuccess) return st;
  // Only whole entries are written. A buffer of 100 bytes takes two of 44, so with three jobs
  // queued *count becomes 2 and the result is 234. A null buffer with size 0 just asks whether the
  // queue is empty.
  std::size_t fit = std::min<std::size_t>(q.jobs.size(), size / vxcore::kEntrySize);
  for (std::size_t i = 0; i < fit; ++i) {
    vxcore::JobEntry e = vxcore::EncodeEntry(q.jobs[i]);
    std::memcpy(buffer + i * vxcore::kEntrySize, e.data(), e.size());
  }
  *count = static_cast<uint32_t>(fit);
  return fit == q.jobs.size() ? 0 : plat::kErrMoreData;
}

// States other than running pass through unchanged. For a running one, signal 0 delivers nothing
// and only tests whether the process exists; EPERM also means that it does, under another user.
// Runner 0 is ruled out first, because kill would take it as the caller's own process group.
uint32_t VxCoreJobState(uint32_t runner, uint32_t state) {
  if (state != VXCORE_JOB_RUNNING) return state;
  // A run whose process has gone (a crash) no longer holds the job.
  bool alive = runner != 0 && (::kill(static_cast<pid_t>(runner), 0) == 0 || errno == EPERM);
  return alive ? VXCORE_JOB_RUNNING : VXCORE_JOB_WAITING;
}

uint32_t VxCoreRemoveJob(const char* computer, uint32_t queue, uint32_t job) {
  if (!Reachable(computer, queue)) return plat::kErrInvalidHandle;
  return Store().Update([job](vxcore::Queue& q) -> plat::Status {
    auto it = std::find_if(q.jobs.begin(), q.jobs.end(),
                           [job](const vxcore::Job& j) { return j.id == job; });
    // Returning an error makes Update skip the write, so a failed removal leaves the file as it
    // was.
    if (it == q.jobs.end()) return kErrNotFound;
    q.jobs.erase(it);
    return plat::kSuccess;
  });
}

// The identifier is taken inside the callback, under the exclusive lock, so two processes cannot
// draw the same one. It reaches *job only after the file has been written; on failure *job stays
// 0. The queue handle is ignored, so a job can be submitted without opening the queue first.
uint32_t VxCoreSubmitJob(const char* computer, uint32_t, uint32_t, const uint8_t* record,
                         uint32_t size, uint32_t* job) {
  if (job) *job = 0;
  if (!record || size != vxcore::kRecordSize) return plat::kErrInvalidParameter;
  if (!IsThisComputer(computer)) return plat::kErrBadNetPath;
  vxcore::Job added;
  std::memcpy(added.record.data(), record, vxcore::kRecordSize);
  added.state = vxcore::StateOfRecord(added.record);
  plat::Status st = Store().Update([&added](vxcore::Queue& q) -> plat::Status {
    // Identifier 0 is kept out of use: it is the cursor's starting value, and VxCoreNextJob would
    // never give a job numbered 0.
    if (q.next_id == 0) q.next_id = 1;
    added.id = q.next_id++;
    q.jobs.push_back(added);
    return plat::kSuccess;
  });
  if (st == plat::kSuccess && job) *job = added.id;
  return st;
}

const char* VxCoreProcName(int ordinal) {
  switch (ordinal) {
    case VXCORE_ORDINAL_OPEN_QUEUE: return "VxCoreOpenJobQueue";
    case VXCORE_ORDINAL_NEXT_JOB: return "VxCoreNextJob";
    case VXCORE_ORDINAL_LIST_JOBS: return "VxCoreListJobs";
    case VXCORE_ORDINAL_JOB_STATE: return "VxCoreJobState";
    case VXCORE_ORDINAL_REMOVE_JOB: return "VxCoreRemoveJob";
    case VXCORE_ORDINAL_SUBMIT_JOB: return "VxCoreSubmitJob";
    default: return nullptr;
  }
}

}  // extern "C"
