// ChildProcess: what a started program sees, and that it always ends.
#include "plat/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "plat/test_root.h"

namespace plat {
namespace {

class ChildProcessTest : public ::testing::Test {
 protected:
  // Runs `script` under /bin/sh to its end; its output.
  std::string RunShell(const std::string& script, ChildOptions options = {}) {
    // An output path set by the caller is replaced. The file is read only after Wait, when the
    // shell has finished writing.
    options.output = root_.dir() + "/out.txt";
    ChildProcess child;
    EXPECT_TRUE(child.Start({"/bin/sh", "-c", script}, options));
    EXPECT_TRUE(child.Wait(10000));
    EXPECT_EQ(0, child.exit_code());
    return TestRoot::Read(options.output);
  }

  // GoogleTest builds the fixture anew for each test, so out.txt carries over between RunShell
  // calls within one test only.
  TestRoot root_;
};

TEST_F(ChildProcessTest, EnvironmentIsInheritedReplacedAndTrimmed) {
  setenv("CHILD_TEST_KEPT", "kept", 1);
  setenv("CHILD_TEST_REPLACED", "old", 1);
  setenv("CHILD_TEST_GONE", "x", 1);
  setenv("CHILD_PREFIX_A", "x", 1);
  ChildOptions options;
  options.env = {"CHILD_TEST_REPLACED=new", "CHILD_TEST_ADDED=added"};
  // One exact name, and one prefix ending in "*" that must catch CHILD_PREFIX_A.
  options.unset = {"CHILD_TEST_GONE", "CHILD_PREFIX_*"};
  std::string out = RunShell(
      "echo $CHILD_TEST_KEPT $CHILD_TEST_REPLACED $CHILD_TEST_ADDED "
      "${CHILD_TEST_GONE:-none} ${CHILD_PREFIX_A:-none}; env | grep -c '^CHILD_TEST_REPLACED='",
      options);
  // The final 1 is grep's count: the replaced variable must appear once, not beside its old value.
  EXPECT_EQ("kept new added none none\n1\n", out);
  // setenv changed the test process itself, so later tests would inherit these.
  for (const char* name : {"CHILD_TEST_KEPT", "CHILD_TEST_REPLACED", "CHILD_TEST_GONE", "CHILD_PREFIX_A"}) {
    unsetenv(name);
  }
}

TEST_F(ChildProcessTest, OutputsWorkingDirectoryAndPath) {
  ChildOptions options;
  options.error_with_output = true;
  options.cwd = root_.dir();
  EXPECT_EQ(root_.dir() + "\nto error\n", RunShell("pwd; echo to error >&2", options));
  // Appending keeps what was there; the pipe gives what arrived up to the marker.
  options = {};
  options.append_output = true;
  // The first two lines are left from the call above, which wrote the same file.
  EXPECT_EQ(root_.dir() + "\nto error\nagain\n", RunShell("echo again", options));
  ChildProcess child;
  options = {};
  options.output_to_pipe = true;
  options.search_path = true;
  // exec: the sleep itself is ended, not a shell that leaves it holding the
  // test's output open for its 30 s.
  ASSERT_TRUE(child.Start({"sh", "-c", "echo first; echo READY; exec sleep 30"}, options));
  EXPECT_EQ("first\nREADY\n", child.ReadOutputUntil("READY\n", 10000));
  EXPECT_TRUE(child.running());
}

TEST_F(ChildProcessTest, WhatCannotStartIsReported) {
  ChildProcess child;
  EXPECT_FALSE(child.Start({}));
  EXPECT_FALSE(child.Start({root_.dir() + "/no-such-program"}));
  ChildOptions in_missing_dir;
  in_missing_dir.cwd = root_.dir() + "/no-such-dir";
  EXPECT_FALSE(child.Start({"/bin/true"}, in_missing_dir));
  ChildOptions unwritable;
  unwritable.output = root_.dir() + "/no-such-dir/out.txt";
  EXPECT_FALSE(child.Start({"/bin/true"}, unwritable));
  EXPECT_FALSE(child.running());
  EXPECT_EQ(-1, child.exit_code());
  ASSERT_TRUE(child.Start({"/bin/sh", "-c", "exit 3"}));
  // Refused even if the shell has already exited, since Wait has not yet been called for it.
  EXPECT_FALSE(child.Start({"/bin/true"})) << "one child at a time";
  EXPECT_TRUE(child.Wait(10000));
  EXPECT_EQ(3, child.exit_code());
}

TEST_F(ChildProcessTest, StopEndsTheGroupAndKillsWhatIgnoresTheSignal) {
  // A group leader whose child would outlive it.
  ChildOptions group;
  group.own_group = true;
  ChildProcess leader;
  ASSERT_TRUE(leader.Start({"/bin/sh", "-c", "sleep 30 & echo $! > " + root_.dir() + "/pid; wait"},
                           group));
  std::string pid_file = root_.dir() + "/pid";
  // The shell creates the file before echo fills it, so the loop waits for content, not existence;
  // stoi throws on an empty string.
  for (int i = 0; i < 6000 && TestRoot::Read(pid_file).empty(); ++i) usleep(10000);  // a minute at most
  pid_t grandchild = std::stoi(TestRoot::Read(pid_file));
  // The leader sits in wait for its 30 s sleep, so 50 ms must time out.
  EXPECT_FALSE(leader.Wait(50));
  EXPECT_TRUE(leader.Stop());
  EXPECT_FALSE(leader.running());
  bool gone = false;
  // Signal 0 only tests that the process exists. An ended one still counts until it is reaped,
  // hence the polling.
  for (int i = 0; i < 6000 && !gone; ++i, usleep(10000)) gone = kill(grandchild, 0) != 0;
  EXPECT_TRUE(gone);

  // SIGTERM ignored: SIGKILL after the grace.
  ChildProcess stubborn;
  ASSERT_TRUE(stubborn.Start({"/bin/sh", "-c", "trap '' TERM; echo up; exec sleep 30"},
                             [] { ChildOptions o; o.output_to_pipe = true; return o; }()));
  // Reading "up" proves the trap is set; stopping earlier could end the shell by SIGTERM. An
  // ignored signal stays ignored across exec.
  EXPECT_EQ("up\n", stubborn.ReadOutputUntil("\n", 10000));
  // False tells that the 200 ms grace ran out and a kill was needed, where the leader above gave
  // true.
  EXPECT_FALSE(stubborn.Stop(200));
  EXPECT_FALSE(stubborn.running());
  EXPECT_TRUE(WIFSIGNALED(stubborn.status()));
  EXPECT_TRUE(stubborn.Stop()) << "harmless twice";
}

}  // namespace
}  // namespace plat
