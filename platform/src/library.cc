/*
 * Looks up a library's file in the local-machine registry map; a failed open, failed query or
 * empty value falls back to the caller's default.
 */
#include "plat/library.h"

namespace plat {

std::string LibraryFile(const Registry& registry, std::string_view windows_name,
                        std::string_view default_file) {
  RegKey key;
  std::string file;
  if (registry.OpenKey(Hive::kLocalMachine, kLibraryMapKey, KEY_READ, &key) == kSuccess &&
      key.QueryString(std::string(windows_name), &file) == kSuccess && !file.empty()) {
    return file;
  }
  return std::string(default_file);
}

}  // namespace plat
