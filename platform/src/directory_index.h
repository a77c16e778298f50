// Case-insensitive name lookups in large directories without reading them
// whole each time.
#pragma once

#include <string>

namespace plat::internal {

// A directory holding at least this many entries gets an index once a
// lookup had to read it whole.
inline constexpr std::size_t kIndexedDirectoryEntries = 1024;
// Indexes kept at once, the most recently used ones.
inline constexpr std::size_t kMaxIndexedDirectories = 4;

// The entry of `dir` whose name equals `name` ignoring the case of ASCII
// letters, or "" when there is none. For a large directory the answer comes
// from an index of its names that inotify keeps up to date (a queue of
// thousands of alerts in one directory would otherwise be read whole for
// every name that is not there yet); any doubt about the index (the event
// queue overflowed, the directory went or moved, another process after a
// fork) throws it away and reads the directory again.
std::string FindEntryIgnoringCase(const std::string& dir, const std::string& name);

}  // namespace plat::internal
