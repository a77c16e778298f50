/*
 * Builds a throwaway installation directory and runs code against it, either in-process through
 * the injected Platform or as a separate tool that finds the directory through VAULTRIX_ROOT.
 * Write and RunTool both leave files in that tree, which the destructor deletes.
 */
#include "plat/test_root.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>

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

// The error_code overload keeps a failed removal from throwing out of the destructor.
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

std::string TestRoot::BinaryDir() { return VAULTRIX_BINARY_DIR; }

int TestRoot::RunTool(const std::string& tool, const std::string& args, std::string* out,
                      const std::string& input) {
  // Input goes through a file because popen with "r" only carries the output; each run overwrites
  // stdin.txt in the root.
  std::string in_file = Write("stdin.txt", input);
  // `args` stays unquoted so that the shell splits and expands it.
  std::string cmd = "VAULTRIX_ROOT='" + root_.dir + "' '" + BinaryDir() + "/bin/" + tool + "' " + args +
                    " <'" + in_file + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace plat
