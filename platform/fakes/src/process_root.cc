/*
 * The first call builds the directory and environment through a function-local static; later calls
 * return the same path, and static destruction at exit removes the tree.
 */
#include "plat/process_root.h"

#include <stdlib.h>

#include <filesystem>

namespace plat {

namespace {

struct ProcessRoot {
  ProcessRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vaultrix-process-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir = tmpl;
    setenv("VAULTRIX_ROOT", dir.c_str(), 1);
    unsetenv("VAULTRIX_RUNTIME");
  }
  ~ProcessRoot() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

}  // namespace

const std::string& ProcessTestRoot() {
  static ProcessRoot root;
  return root.dir;
}

}  // namespace plat
