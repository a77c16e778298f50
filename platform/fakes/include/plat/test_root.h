// A temporary root for one test, removed when the test ends, with a Platform
// on a fake clock and event log.
#pragma once

#include <memory>
#include <string>

#include "plat/fake_clock.h"
#include "plat/fake_eventlog.h"
#include "plat/platform.h"

namespace plat {

class TestRoot {
 public:
  TestRoot();
  ~TestRoot();
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;

  const std::string& dir() const { return root_.dir; }
  Platform& platform() { return *platform_; }
  FakeClock& clock() { return clock_; }
  FakeEventLog& events() { return events_; }

  // Writes a file below the root (parents created); returns its path.
  std::string Write(const std::string& relative, const std::string& content);
  // The contents of a native file, or "" when it cannot be read.
  static std::string Read(const std::string& path);

  // Runs the program `tool` of this build on this root: `args` are shell
  // words, `input` is its standard input. Returns the exit code (-1 when it
  // did not exit), with both output streams in `out`.
  int RunTool(const std::string& tool, const std::string& args, std::string* out = nullptr,
              const std::string& input = "");

  // Where this build puts its programs and libraries (bin/, lib/).
  static std::string BinaryDir();

 private:
  Root root_;
  FakeClock clock_;
  FakeEventLog events_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace plat
