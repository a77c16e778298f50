#include "test_env.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace basekit_test {
namespace {

struct TempRoot {
  TempRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "basekit-test-XXXXXX").string();
    dir = mkdtemp(tmpl.data()) ? tmpl : std::string();
    setenv("VAULTRIX_ROOT", dir.c_str(), 1);
    unsetenv("VAULTRIX_RUNTIME");
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

TempRoot& Temp() {
  static TempRoot root;
  return root;
}

// Before main, so the root is in place before any test touches the library.
const bool kRootReady = !Temp().dir.empty();

}  // namespace

const std::string& Root() { return Temp().dir; }

void WriteNative(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadNative(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace basekit_test
