// The activity log <LOG>\ALERT.LOG as the manager reads and clears it while
// the service appends to it.
#pragma once

#include <cstdint>
#include <string>

#include "plat/platform.h"

namespace wardesk {

class ActivityLogFile {
 public:
  // A log of this many bytes or more is not read.
  static constexpr std::uint64_t kMaxLength = 1048576;
  // A log the manager creates: the service appends to it, everyone may
  // read it.
  static constexpr unsigned kMode = 0644;

  enum class LoadResult { kUnchanged, kLoaded, kTooLarge, kFailed };

  explicit ActivityLogFile(const plat::Platform& platform);

  const std::string& path() const { return path_; }

  // Reads the whole log into `text` unless its length is `*last_length`;
  // the new length is remembered there (also for a log too large to read).
  LoadResult Load(std::uint64_t* last_length, std::string* text) const;

  // Empties the log of the `shown` bytes at its start. Bytes the service
  // appended after them, which nobody has seen yet, stay as the new start
  // of the log; they are returned, the whole log after the clear (empty
  // when the log could not be opened). The log is opened as the service
  // opens it to append, so an append is never cut in two nor lost.
  std::string Clear(std::uint64_t shown) const;

 private:
  std::string path_;
  std::string native_;
};

}  // namespace wardesk
