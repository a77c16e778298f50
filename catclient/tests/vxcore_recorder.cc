// A core library for tests, mapped to "VXCORE.DLL": appends the ordinal of
// each call to <root>/vxcore-calls.txt and passes it on to the real job
// queue. The job state (158) answers VXCORE_RECORDER_JOB_STATE when that is
// set, as no public call makes the real queue's jobs run.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "vxcore.h"

namespace {

void Record(int ordinal) {
  const char* root = std::getenv("VAULTRIX_ROOT");
  std::ofstream(std::string(root ? root : ".") + "/vxcore-calls.txt", std::ios::app) << ordinal << "\n";
}

}  // namespace

extern "C" {

VXCORE_API uint32_t RecordedOpenJobQueue(const char* computer, uint32_t flags, uint32_t* queue) {
  Record(VXCORE_ORDINAL_OPEN_QUEUE);
  return VxCoreOpenJobQueue(computer, flags, queue);
}

VXCORE_API uint32_t RecordedNextJob(const char* computer, uint32_t queue, uint32_t* cursor,
                                    uint8_t* entry) {
  Record(VXCORE_ORDINAL_NEXT_JOB);
  return VxCoreNextJob(computer, queue, cursor, entry);
}

VXCORE_API uint32_t RecordedListJobs(const char* computer, uint32_t queue, uint8_t* buffer,
                                     uint32_t size, uint32_t* count, const uint8_t* request) {
  Record(VXCORE_ORDINAL_LIST_JOBS);
  return VxCoreListJobs(computer, queue, buffer, size, count, request);
}

VXCORE_API uint32_t RecordedJobState(uint32_t runner, uint32_t state) {
  Record(VXCORE_ORDINAL_JOB_STATE);
  if (const char* answer = std::getenv("VXCORE_RECORDER_JOB_STATE")) {
    return static_cast<uint32_t>(std::strtoul(answer, nullptr, 10));
  }
  return VxCoreJobState(runner, state);
}

VXCORE_API uint32_t RecordedRemoveJob(const char* computer, uint32_t queue, uint32_t job) {
  Record(VXCORE_ORDINAL_REMOVE_JOB);
  return VxCoreRemoveJob(computer, queue, job);
}

VXCORE_API uint32_t RecordedSubmitJob(const char* computer, uint32_t queue, uint32_t flags,
                                      const uint8_t* record, uint32_t size, uint32_t* job) {
  Record(VXCORE_ORDINAL_SUBMIT_JOB);
  return VxCoreSubmitJob(computer, queue, flags, record, size, job);
}

// Found by its name in this library first, before the real library's.
VXCORE_API const char* VxCoreProcName(int ordinal) {
  switch (ordinal) {
    case VXCORE_ORDINAL_OPEN_QUEUE: return "RecordedOpenJobQueue";
    case VXCORE_ORDINAL_NEXT_JOB: return "RecordedNextJob";
    case VXCORE_ORDINAL_LIST_JOBS: return "RecordedListJobs";
    case VXCORE_ORDINAL_JOB_STATE: return "RecordedJobState";
    case VXCORE_ORDINAL_REMOVE_JOB: return "RecordedRemoveJob";
    case VXCORE_ORDINAL_SUBMIT_JOB: return "RecordedSubmitJob";
    default: return nullptr;
  }
}

}  // extern "C"
