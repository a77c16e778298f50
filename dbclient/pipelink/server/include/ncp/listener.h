// Accepts client sessions on the server's pipe and runs each on a worker
// thread of its own. Whatever a session keeps lives on its worker and ends
// with its connection.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>

#include "plat/clock.h"
#include "plat/pipe.h"
#include "plat/root.h"

namespace ncp {

class Listener {
 public:
  // Serves one connection; returns when the session is over.
  using SessionHandler = std::function<void(plat::Pipe& pipe)>;

  // The default bound on sessions served at once.
  static constexpr std::size_t kDefaultMaxSessions = 256;

  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Creates the pipe `name` in the root's pipe directory (plat::PipeServer).
  // kErrAccessDenied when a live server already serves it.
  plat::Status Listen(const plat::Root& root, std::string_view name, unsigned mode = 0660);

  // Accepts until Stop, handing each connection to `handler` on a new
  // thread. A connection beyond `max_sessions` at once is closed at once. A
  // failed accept (out of descriptors, say) is tried again after a pause on
  // `clock`. Before it returns every worker has ended.
  void Serve(const SessionHandler& handler, std::size_t max_sessions = kDefaultMaxSessions,
             plat::Clock& clock = plat::Clock::Default());

  // Ends Serve: no more connections are accepted and every open one is shut
  // down, so its worker's next read fails. Does not wait; safe from any
  // thread, also from a session's own worker.
  void Stop();

  // Sessions being served now.
  std::size_t active_sessions() const;

 private:
  struct Worker {
    std::thread thread;
    int fd = -1;
    bool done = false;
  };
  void JoinFinished(bool all);

  plat::PipeServer server_;
  mutable std::mutex mu_;
  std::list<Worker> workers_;
  bool stopping_ = false;
};

}  // namespace ncp
