#include "plat/test_root.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace plat {

TestRoot::TestRoot() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vaultrix-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  root_ = Root::At(made ? std::string(made) : tmpl);
  std::filesystem::create_directories(root_.runtime);
  platform_ = std::make_unique<Platform>(root_, clock_, events_);
}

TestRoot::~TestRoot() {
  std::error_code ec;
  std::filesystem::remove_all(root_.dir, ec);
}

std::string TestRoot::Write(const std::string& relative, const std::string& content) {
  std::filesystem::path path = std::filesystem::path(root_.dir) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

std::string TestRoot::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace plat
