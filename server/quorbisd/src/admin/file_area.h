// The server's file area (<root>/quorbis/files): the only place file
// transfers and private INI files reach. A name that is absolute, holds
// "..", or passes through a symbolic link is refused, and opening walks the
// area one directory at a time without following links.
#pragma once

#include <string>

namespace quorbis {

enum class AreaResult {
  kOpened,
  kRefused,      // the name leaves the area, passes a link, or is no regular file
  kNoFile,       // no file of that name
  kNoDirectory,  // a directory on the way is not there
  kFailed,       // the system refused (no space, no descriptors, ...)
};

// Opens `name` under the directory `dir` of the area (`dir` may be empty)
// with `flags` (O_NOFOLLOW added); `*fd` gets the descriptor when the result
// is kOpened. With `make_dirs`, directories on the way that are not there
// are made (mode 0700).
AreaResult OpenInArea(const std::string& area, const std::string& dir, const std::string& name, int flags, int* fd,
                      bool make_dirs = false);

// The path of a file of the area named without a directory; false for any
// other name or for a symbolic link.
bool PlainAreaFile(const std::string& area, const std::string& name, std::string* path);

// Creates the directory (and its parents) or the empty file when missing.
void EnsureDirectory(const std::string& dir);
void EnsureFile(const std::string& path);

}  // namespace quorbis
