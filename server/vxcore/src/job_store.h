// The job queue's file, <dir>/jobs.dat, shared by every process: readers
// and writers take a lock on <dir>/jobs.lock (shared to read, exclusive to
// change), and a change replaces the file atomically, so a crash leaves the
// old queue or the new one.
#pragma once

#include <functional>
#include <string>

#include "job_codec.h"
#include "plat/error.h"

namespace vxcore {

class JobStore {
 public:
  explicit JobStore(std::string dir) : dir_(std::move(dir)) {}

  // The queue; an empty one when none was written yet. kErrInvalidData for
  // a damaged file.
  plat::Status Read(Queue* out) const;
  // Reads the queue, lets `change` alter it and writes it back, all under
  // the exclusive lock. `change` returns its status; only 0 writes.
  plat::Status Update(const std::function<plat::Status(Queue&)>& change) const;

 private:
  plat::Status ReadLocked(Queue* out) const;

  std::string dir_;
};

}  // namespace vxcore
