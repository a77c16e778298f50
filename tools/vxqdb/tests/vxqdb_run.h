// Runs the real vxqdb for the tests, with its standard input given.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "plat/child_process.h"
#include "plat/test_root.h"
#include "server_fixture.h"

namespace vxqdb_test {

struct Result {
  int exit_code = -1;
  std::string out;
};

// Runs vxqdb with `input` as its standard input; output and errors together.
inline Result RunVxqdb(const std::vector<std::string>& args, const std::string& input) {
  const std::string in = quorbis_test::Root() + "/vxqdb.in", out = quorbis_test::Root() + "/vxqdb.out";
  std::ofstream(in) << input;
  std::string command = "exec '" + std::string(VAULTRIX_BINARY_DIR) + "/bin/vxqdb'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " < '" + in + "'";
  plat::ChildOptions options;
  options.output = out;
  options.error_with_output = true;
  plat::ChildProcess child;
  if (!child.Start({"/bin/sh", "-c", command}, options)) return {};
  if (!child.Wait(20000)) child.Stop(0);
  return {child.exit_code(), plat::TestRoot::Read(out)};
}

}  // namespace vxqdb_test
