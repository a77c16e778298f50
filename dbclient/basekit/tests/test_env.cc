#include "test_env.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plat/process_root.h"

namespace basekit_test {
namespace {

// Before main, so the root is in place before any test touches the library.
const bool kRootReady = !plat::ProcessTestRoot().empty();

}  // namespace

const std::string& Root() { return plat::ProcessTestRoot(); }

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
