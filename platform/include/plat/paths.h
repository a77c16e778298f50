// Windows paths ("C:\ALERT\ALERT.LOG") onto the Linux file system.
#pragma once

#include <string>
#include <string_view>

#include "plat/registry.h"
#include "plat/root.h"

namespace plat {

// The registry key whose REG_SZ values, named by drive letter ("C"), map a
// drive to a directory. A drive without a value is <root>/drive_<letter>.
inline constexpr std::string_view kDriveMapKey = "SOFTWARE\\Vaultrix\\Platform\\Drives";

// Maps "X:\dir\file" to <drive dir>/dir/file. Backslashes become slashes. Each
// component that already exists under another case is found as it is stored,
// because Windows names are case-insensitive. A path that starts with one
// backslash is on drive C (the current drive of a service). POSIX absolute
// paths and relative paths pass through with only the slashes changed.
class PathMap {
 public:
  PathMap(Root root, const Registry* registry);

  std::string ToNative(std::string_view path) const;

  // The directory that drive `letter` maps to.
  std::string DriveDir(char letter) const;

  const Root& root() const { return root_; }

 private:
  Root root_;
  const Registry* registry_;  // may be null: every drive then takes its default
};

// Finds `path` with each existing component matched case-insensitively; the
// part that does not exist is kept as given. `path` is a POSIX path.
std::string ResolveCaseInsensitive(const std::string& path);

}  // namespace plat
