// One module host process (quorbis-emhost) and the socket pair to it. Only
// the thread of the session that started it uses it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "module_wire.h"
#include "plat/clock.h"

namespace quorbis {

class ModuleProcess {
 public:
  // Starts `program --serve` with its end of the socket on descriptor 3
  // and no other descriptor of ours; null with `*error` set when it cannot
  // be started.
  static std::unique_ptr<ModuleProcess> Start(const std::string& program, plat::Clock& clock,
                                              std::string* error);
  // Closes the socket, which ends the host's module session, and reaps the
  // process (killed when it has not ended within a grace time).
  ~ModuleProcess();
  ModuleProcess(const ModuleProcess&) = delete;
  ModuleProcess& operator=(const ModuleProcess&) = delete;

  emwire::IoResult Send(const emwire::Frame& frame, int watch) { return emwire::WriteFrame(fd_, frame, watch); }
  emwire::IoResult Receive(emwire::Frame* frame, int watch) { return emwire::ReadFrame(fd_, frame, watch); }
  // Kills and reaps it at once; how it ended ("killed by signal 11 ...").
  std::string Kill();

 private:
  ModuleProcess(pid_t pid, int fd, plat::Clock& clock) : pid_(pid), fd_(fd), clock_(clock) {}
  std::string Reap(int options, bool* done);

  pid_t pid_;
  int fd_;
  plat::Clock& clock_;
};

// The text for a wait status.
std::string DescribeExit(int status);

}  // namespace quorbis
