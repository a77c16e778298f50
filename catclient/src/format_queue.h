// The process's pending tape format and erase requests (at most 10), kept
// while updates are suspended or a format could not be applied, and
// applied in order by the next format. Guarded by "QueueMutex".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "catclient.h"

namespace catclient {

inline constexpr std::size_t kQueueCapacity = 10;

class FormatQueue {
 public:
  // Adds a copy when there is room; false when the request was dropped.
  // The caller holds QueueMutex.
  bool Add(const VXDBTapeRegistration& request);
  // Applies the requests in order on the open vxtape `db`; those applied
  // leave the queue, the first failure stops and is returned.
  std::int16_t ApplyAll(std::uint32_t db);
  std::size_t size() const { return pending_.size(); }
  // Forgets every pending request.
  void Clear() { pending_.clear(); }

 private:
  std::vector<VXDBTapeRegistration> pending_;
};

FormatQueue& Queue();

// One request: the previous tape is marked erased today (and pruning
// started), then the new label, if any, gets a record of its own.
std::int16_t ApplyFormat(std::uint32_t db, const VXDBTapeRegistration& request);

}  // namespace catclient
