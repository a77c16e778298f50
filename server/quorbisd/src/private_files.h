// What the server keeps is its own: the catalogue's password hashes, every
// database's records, the file area and the settings. Its directories are
// 0700 and its files 0600; the server sets its umask so, and narrows a wider
// mode it finds at start (a tree made by another tool, or by an older
// server).
#pragma once

#include <string>
#include <vector>

namespace quorbis {

// The umask the server runs with: nothing it makes is open to the group or
// to others.
inline constexpr unsigned kPrivateUmask = 077;

struct NarrowedMode {
  std::string path;
  unsigned from = 0;  // permission bits before
  unsigned to = 0;    // and after
};

// Takes the group's and others' permissions away from `path` and, when it
// is a directory, from everything below it. Symbolic links are neither
// followed nor changed (what they point at is not the server's); entries
// that cannot be opened (sockets) are left as they are. Returns what was
// narrowed.
std::vector<NarrowedMode> NarrowToOwner(const std::string& path);

// Whether a directory's mode lets the group or others write into it.
bool WritableByOthers(const std::string& path);

}  // namespace quorbis
