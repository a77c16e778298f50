// A program a test starts beside itself (a peer, a simulator, the program
// under test): started with its own arguments, environment and output, and
// always ended again, at the latest when the object goes away. The waits
// are bounded real time: the child runs on the real clock.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace plat {

struct ChildOptions {
  // "NAME=value" entries added to the inherited environment; an entry
  // replaces an inherited one of the same name.
  std::vector<std::string> env;
  // Inherited names left out of the child's environment; "PREFIX*" leaves
  // out every name that starts with PREFIX.
  std::vector<std::string> unset;

  // Standard output: "" keeps the test's own; otherwise a file, created and
  // truncated (or appended to with `append_output`), e.g. "/dev/null".
  std::string output;
  bool append_output = false;
  // Standard output to a pipe instead, read with ReadOutputUntil.
  bool output_to_pipe = false;
  // Standard error: the same place as standard output, or else "" keeps the
  // test's own and a path names a file (created and truncated).
  bool error_with_output = false;
  std::string error_output;
  // Standard input from /dev/null instead of the test's own.
  bool input_null = false;

  // The child leads a process group of its own, and Stop signals the group.
  bool own_group = false;
  // The working directory, "" for the test's own.
  std::string cwd;
  // A program name without a '/' is looked up on PATH (the child's).
  bool search_path = false;
  // The child gets SIGTERM when the test process ends, however it ends.
  bool end_with_parent = false;
};

class ChildProcess {
 public:
  static constexpr int kDefaultGraceMs = 2000;

  ChildProcess() = default;
  // Stops the child (Stop with the default grace).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] with `argv`. False when nothing was started: no
  // arguments, a child already running, an output file that cannot be
  // opened, fork failing, a working directory that cannot be entered or a
  // program that cannot be executed.
  bool Start(const std::vector<std::string>& argv, const ChildOptions& options = {});

  // Waits up to `timeout_ms` (forever when negative) for the child to end.
  // True once it has ended (also when it had ended before).
  bool Wait(int timeout_ms);

  // Ends the child: SIGTERM (to its group with `own_group`), up to
  // `grace_ms` for it to end, then SIGKILL; a grace of 0 sends SIGKILL at
  // once. True when no SIGKILL was needed. Harmless when nothing runs.
  bool Stop(int grace_ms = kDefaultGraceMs);

  // Reads the output pipe until `marker` has arrived, the pipe ends or
  // `timeout_ms` passed, then closes the pipe (later output is lost).
  // Returns everything read.
  std::string ReadOutputUntil(const std::string& marker, int timeout_ms);

  // Whether a child was started and has not ended yet.
  bool running();
  // The process id of the last child started (also once it has ended), or
  // -1 when none was.
  pid_t pid() const { return pid_; }
  // The wait status of the ended child (for WIFEXITED and the like), or -1
  // while it runs or when none was started.
  int status() const { return status_; }
  // The exit code of a child that ended by exiting, else -1.
  int exit_code() const;

 private:
  // Reaps the child without waiting; true when it has ended.
  bool Reap();

  pid_t pid_ = -1;
  bool ended_ = true;
  bool own_group_ = false;
  int status_ = -1;
  int output_pipe_ = -1;
};

}  // namespace plat
