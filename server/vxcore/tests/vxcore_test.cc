// The job queue through the library's exports, on a root of this process.
#include "vxcore.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat/byte_order.h"
#include "plat/file.h"
#include "plat/library.h"
#include "plat/platform.h"
#include "plat/process_root.h"

namespace {

// The tests open jobs.dat under this path directly, so it has to be the same root that the library
// gets from the platform.
const std::string& kRoot = plat::ProcessTestRoot();

using Record = std::array<uint8_t, VXCORE_RECORD_SIZE>;
using Entry = std::array<uint8_t, VXCORE_ENTRY_SIZE>;

// A job record as the catalog client builds its pruning job.
Record PruningRecord(uint16_t disabled, uint32_t now, uint32_t next_run) {
  Record r{};
  plat::PutU16(r.data() + 4, VXCORE_JOB_TYPE_PRUNING);
  plat::PutU16(r.data() + 8, disabled);
  plat::PutU32(r.data() + 56, now);
  plat::PutU32(r.data() + 60, next_run);
  // The library does not interpret the values at 64, 66 and 88. They are there so that the
  // comparison with the stored file covers bytes outside the known fields.
  plat::PutU16(r.data() + 64, 2);
  plat::PutU16(r.data() + 66, 1);
  plat::PutU16(r.data() + 88, 1);
  return r;
}

// The flags stay 0, so such a job is waiting. next_run comes back at offset 12 of the entry, which
// lets a test use it as a tag.
Record TypedRecord(uint16_t type, uint32_t next_run) {
  Record r{};
  plat::PutU16(r.data() + 4, type);
  plat::PutU32(r.data() + 60, next_run);
  return r;
}

// Gives each test an empty queue and an open handle, with helpers that go through the exported
// functions only.
class JobQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the file the queue counts as empty and identifiers start at 1 again. The result is
    // ignored because there may be nothing to delete yet.
    plat::DeleteFile(kRoot + "/jobqueue/jobs.dat");
    ASSERT_EQ(VxCoreOpenJobQueue(nullptr, 0, &queue_), 0u);
    ASSERT_NE(queue_, 0u);
  }

  uint32_t Submit(const Record& r) {
    uint32_t id = 0;
    EXPECT_EQ(VxCoreSubmitJob(nullptr, 0, 0, r.data(), r.size(), &id), 0u);
    return id;
  }

  // Expects a complete listing, so it suits queues of up to 1034 jobs; a partial one would return
  // 234 and fail here.
  std::vector<Entry> List() {
    std::vector<uint8_t> buffer(VXCORE_LIST_BUFFER_SIZE);
    std::array<uint8_t, VXCORE_LIST_REQUEST_SIZE> request{};
    uint32_t count = 0;
    EXPECT_EQ(VxCoreListJobs(nullptr, queue_, buffer.data(), buffer.size(), &count, request.data()),
              0u);
    std::vector<Entry> out(count);
    for (uint32_t i = 0; i < count; ++i) std::memcpy(out[i].data(), &buffer[i * 44], 44);
    return out;
  }

  // Any result other than 0 ends the loop, so an error looks like the end of the queue and shows
  // up only as missing identifiers.
  std::vector<uint32_t> Walk() {
    std::vector<uint32_t> ids;
    uint32_t cursor = 0;
    Entry e;
    while (VxCoreNextJob(nullptr, queue_, &cursor, e.data()) == 0) ids.push_back(plat::GetU32(&e[0]));
    return ids;
  }

  uint32_t queue_ = 0;
};

TEST_F(JobQueue, SubmittedJobsListWithTheirEntryByteForByte) {
  struct Case {
    uint16_t disabled;
    uint32_t state;
  } cases[] = {{0, VXCORE_JOB_WAITING}, {1, VXCORE_JOB_HELD}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disabled);
    // The second case needs an empty queue too. The handle from SetUp stays valid, since handles
    // are checked against a counter in memory and not against the file.
    plat::DeleteFile(kRoot + "/jobqueue/jobs.dat");
    Record r = PruningRecord(c.disabled, 0x65000000, 0x65012345);
    uint32_t id = Submit(r);
    std::vector<Entry> jobs = List();
    ASSERT_EQ(jobs.size(), 1u);
    // Bytes 24 to 43 stay zero in the expected entry: no runner, and nothing in the rest.
    Entry want{};
    plat::PutU32(&want[0], id);
    plat::PutU32(&want[4], 18);
    plat::PutU32(&want[8], c.disabled);
    plat::PutU32(&want[12], 0x65012345);  // the next run time as submitted
    plat::PutU32(&want[16], 0x65000000);
    plat::PutU32(&want[20], c.state);
    EXPECT_EQ(jobs[0], want);
    EXPECT_EQ(VxCoreJobState(plat::GetU32(&jobs[0][24]), plat::GetU32(&jobs[0][20])), c.state);

    // The record is kept as it came, after the queue's 16-byte header and
    // the job's 16 bytes.
    std::string file;
    ASSERT_EQ(plat::ReadWholeFile(kRoot + "/jobqueue/jobs.dat", &file), 0u);
    // One job makes 324 bytes: the file header, the job's own fields and the record, which
    // therefore starts at 32.
    ASSERT_EQ(file.size(), 16u + 16u + 292u);
    EXPECT_EQ(std::memcmp(file.data() + 32, r.data(), r.size()), 0);

    EXPECT_EQ(VxCoreRemoveJob(nullptr, queue_, id), 0u);
    EXPECT_TRUE(List().empty());
    // Removing the same job again has to report that it is not there rather than succeed silently.
    EXPECT_EQ(VxCoreRemoveJob(nullptr, queue_, id), 1168u);
  }
}

// The next run times fall from 100 to 10 while the jobs are submitted, so an order by run time
// would give c, b, a and fail the first check.
TEST_F(JobQueue, NextJobWalksInSubmissionOrderPastRemovals) {
  uint32_t a = Submit(TypedRecord(3, 100));
  uint32_t b = Submit(TypedRecord(18, 50));
  uint32_t c = Submit(TypedRecord(7, 10));
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{a, b, c}));

  // The job under the cursor goes away: the walk goes on with the next one.
  uint32_t cursor = 0;
  Entry e;
  ASSERT_EQ(VxCoreNextJob(nullptr, queue_, &cursor, e.data()), 0u);
  ASSERT_EQ(VxCoreNextJob(nullptr, queue_, &cursor, e.data()), 0u);
  // The second job is recognised by its type, 18. The 18 expected at the end of the walk is a
  // result code instead, "no more files".
  EXPECT_EQ(plat::GetU32(&e[4]), 18u);
  EXPECT_EQ(VxCoreRemoveJob(nullptr, queue_, b), 0u);
  ASSERT_EQ(VxCoreNextJob(nullptr, queue_, &cursor, e.data()), 0u);
  EXPECT_EQ(plat::GetU32(&e[0]), c);
  EXPECT_EQ(VxCoreNextJob(nullptr, queue_, &cursor, e.data()), 18u);

  // Identifiers are not given twice, also after the last job went.
  EXPECT_GT(Submit(TypedRecord(1, 0)), c);
}

// Each process reads, changes and rewrites the whole file, so without the exclusive lock one could
// overwrite a job the other had just added.
TEST_F(JobQueue, TwoProcessesSubmittingAtOnceLoseNothing) {
  constexpr int kEach = 40;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        // The run times are 0 to 39 in one child and 1000 to 1039 in the other, so all 80 jobs can
        // be told apart.
        Record r = TypedRecord(5, p * 1000 + i);
        failures += VxCoreSubmitJob(nullptr, 0, 0, r.data(), r.size(), nullptr) != 0;
      }
      // An EXPECT in the child would be recorded only in the child's copy of the test, so failures
      // travel as the exit status; at most 40, they fit its eight bits. _exit also keeps the child
      // from running the parent's remaining tests and exit handlers.
      _exit(failures);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<uint32_t> ids, runs;
  for (const Entry& e : List()) {
    ids.insert(plat::GetU32(&e[0]));
    runs.insert(plat::GetU32(&e[12]));
  }
  // A lost job would make both sets smaller; an identifier given twice would shrink only this one.
  EXPECT_EQ(ids.size(), 2u * kEach);
  EXPECT_EQ(runs.size(), 2u * kEach);
}

TEST_F(JobQueue, RefusesBadArgumentsAndNeverOverwritesADamagedQueue) {
  Record r = PruningRecord(0, 1, 2);
  // The size must match exactly: 291 is one byte short of a record and gives 87, invalid
  // parameter.
  EXPECT_EQ(VxCoreSubmitJob(nullptr, 0, 0, r.data(), 291, nullptr), 87u);
  EXPECT_EQ(VxCoreSubmitJob("ELSEWHERE", 0, 0, r.data(), 292, nullptr), 53u);
  uint32_t other = 7;
  EXPECT_EQ(VxCoreOpenJobQueue("ELSEWHERE", 0, &other), 53u);
  // The earlier 7 must be gone, so that a caller who overlooks the error does not go on with an
  // old value.
  EXPECT_EQ(other, 0u);
  uint32_t count = 9;
  uint8_t buffer[44];
  // Handle 0 is never given out, and queue_ + 1000 lies above the number of handles issued so far;
  // both give 6, invalid handle.
  EXPECT_EQ(VxCoreListJobs(nullptr, 0, buffer, sizeof buffer, &count, nullptr), 6u);
  EXPECT_EQ(VxCoreListJobs(nullptr, queue_ + 1000, buffer, sizeof buffer, &count, nullptr), 6u);

  // A listing that does not fit gives what fits.
  Submit(r);
  Submit(r);
  // The buffer holds one entry of 44 bytes and two jobs are queued, so one entry comes back
  // together with 234, more data.
  EXPECT_EQ(VxCoreListJobs(nullptr, queue_, buffer, sizeof buffer, &count, nullptr), 234u);
  EXPECT_EQ(count, 1u);

  const std::string damaged = "VXJQ\1\0\0\0garbage";
  ASSERT_EQ(plat::WriteFileAtomic(kRoot + "/jobqueue/jobs.dat", damaged), 0u);
  EXPECT_EQ(VxCoreListJobs(nullptr, queue_, buffer, sizeof buffer, &count, nullptr), 13u);
  // A submission has to read the queue before it can add to it. The failed decoding ends the
  // update before the write, so the file must still hold the same bytes afterwards.
  EXPECT_EQ(VxCoreSubmitJob(nullptr, 0, 0, r.data(), 292, nullptr), 13u);
  std::string after;
  ASSERT_EQ(plat::ReadWholeFile(kRoot + "/jobqueue/jobs.dat", &after), 0u);
  EXPECT_EQ(after, damaged);
}

TEST(JobState, RunningOnlyWhileTheRunnerLives) {
  // The child exits at once and waitpid collects it. Without that it would remain a zombie, which
  // still answers signal 0 as an existing process.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  struct Case {
    uint32_t runner, state, want;
  } cases[] = {
      {static_cast<uint32_t>(getpid()), VXCORE_JOB_RUNNING, VXCORE_JOB_RUNNING},
      {static_cast<uint32_t>(gone), VXCORE_JOB_RUNNING, VXCORE_JOB_WAITING},
      {0, VXCORE_JOB_RUNNING, VXCORE_JOB_WAITING},
      {0, VXCORE_JOB_HELD, VXCORE_JOB_HELD},
      {0, VXCORE_JOB_WAITING, VXCORE_JOB_WAITING},
  };
  // The held and waiting cases use runner 0 to show that the process is looked at only when the
  // state is running.
  for (const Case& c : cases) EXPECT_EQ(VxCoreJobState(c.runner, c.state), c.want) << c.runner;
}

// Follows the path of a real caller: find the file by the Windows name, load it, ask for the name
// under an ordinal and look that name up.
TEST(VxCoreLibrary, LoadsByItsNameAndGivesEachOrdinal) {
  std::string file = plat::LibraryFile(plat::Platform::Default().registry(), VXCORE_LIBRARY,
                                       "libvxcore.so");
  void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto names = reinterpret_cast<const char* (*)(int)>(dlsym(lib, "VxCoreProcName"));
  ASSERT_NE(names, nullptr);
  struct Case {
    int ordinal;
    void* want;
  } cases[] = {
      {305, reinterpret_cast<void*>(&VxCoreOpenJobQueue)},
      {159, reinterpret_cast<void*>(&VxCoreNextJob)},
      {157, reinterpret_cast<void*>(&VxCoreListJobs)},
      {158, reinterpret_cast<void*>(&VxCoreJobState)},
      {143, reinterpret_cast<void*>(&VxCoreRemoveJob)},
      {500, reinterpret_cast<void*>(&VxCoreSubmitJob)},
  };
  for (const Case& c : cases) {
    const char* name = names(c.ordinal);
    ASSERT_NE(name, nullptr) << c.ordinal;
    // The addresses can be equal only if the loaded file is the very library this test is linked
    // with; loading it again then gives the copy already in memory.
    EXPECT_EQ(dlsym(lib, name), c.want) << c.ordinal;
  }
  // 401 is an ordinal of the tool library, so this one has to answer NULL for it.
  EXPECT_EQ(names(401), nullptr);
  dlclose(lib);
}

}  // namespace
