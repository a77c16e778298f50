// Accepts client sessions on the server's pipe and runs each on a worker
// thread of its own. Whatever a session keeps lives on its worker and ends
// with its connection.
#pragma once

#include <cstddef>
#include <functional>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/pipe.h"
#include "plat/root.h"

namespace ncp {

// Who may have a connection served, and how many. A connection is first
// pending (its client has not logged in); its handler makes it a session
// (Connection::Establish) once it has. Pending connections have bounds of
// their own, overall and per client, so connections that never log in
// cannot take the room of sessions.
struct ServeLimits {
  // Sessions served at once.
  std::size_t max_sessions = 256;
  // Pending connections at once; 0: every connection is a session from the
  // start (counted against max_sessions).
  std::size_t max_pending = 0;
  // Pending connections of one client: of one user, or for the
  // superuser and the server's own user, of one process. These two are
  // held to this bound only, not to max_pending, so the administrator of
  // the machine always gets in.
  std::size_t max_pending_per_client = 0;
  // The message a refused connection gets in answer to its first request
  // (the server's "busy" reply); empty: it is closed at once.
  std::vector<std::uint8_t> busy_reply;
  // How long a refused connection is kept open for its first request, and
  // how many refused connections are answered at once, in all and of one
  // client (the others are closed).
  std::uint32_t busy_wait_ms = 2000;
  std::size_t max_busy_answers = 16;
  std::size_t max_busy_answers_per_client = 4;
  // Once a message has begun, each further packet must come within this
  // time (0: no limit).
  std::uint32_t packet_timeout_ms = 0;
};

class Connection;

class Listener {
 public:
  // Serves one connection; returns when the session is over.
  using SessionHandler = std::function<void(plat::Pipe& pipe)>;
  using ConnectionHandler = std::function<void(Connection& connection)>;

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
  // As above, with the bounds of `limits`: a connection beyond them gets
  // limits.busy_reply to its first request, then is closed.
  void Serve(const ConnectionHandler& handler, const ServeLimits& limits,
             plat::Clock& clock = plat::Clock::Default());

  // Ends Serve: no more connections are accepted and every open one is shut
  // down, so its worker's next read fails. Does not wait; safe from any
  // thread, also from a session's own worker.
  void Stop();

  // Connections being served now (sessions and pending ones).
  std::size_t active_sessions() const;

 private:
  friend class Connection;
  struct Client {
    unsigned uid = 0;
    int pid = 0;
    bool operator<(const Client& o) const { return uid != o.uid ? uid < o.uid : pid < o.pid; }
  };
  struct Worker {
    std::thread thread;
    int fd = -1;
    bool done = false;
    bool pending = false;
    bool counted = false;  // a pending connection held to max_pending
    bool busy = false;     // refused: answered busy, then closed
    Client client;         // whose pending connection
  };
  // Whether a new connection of `client` may be served, as a pending one
  // (or, without pending bounds, as a session).
  bool Admit(const ServeLimits& limits, const Client& client, bool* pending);
  bool Establish(Worker* worker, std::size_t keep_free);
  void EndPending(Worker* worker);
  void JoinFinished(bool all);

  plat::PipeServer server_;
  mutable std::mutex mu_;
  std::list<Worker> workers_;
  bool stopping_ = false;
  const ServeLimits* limits_ = nullptr;
  std::size_t sessions_ = 0;
  std::size_t pending_ = 0;  // held to max_pending (the machine's administrators not counted)
  std::size_t busy_ = 0;
  std::map<Client, std::size_t> pending_by_client_;
  std::map<Client, std::size_t> busy_by_client_;
  unsigned own_uid_ = 0;
};

// One client connection as its handler sees it.
class Connection {
 public:
  plat::Pipe& pipe() { return pipe_; }
  // Counts the connection as a session from now on (its client logged in),
  // if that leaves at least `keep_free` sessions free (room kept for
  // administrators). False when the sessions are full; a session stays one.
  bool Establish(std::size_t keep_free = 0);
  // Whether it counts as a session. For the connection's own handler thread.
  bool established() const;

 private:
  friend class Listener;
  Connection(Listener* listener, Listener::Worker* worker, plat::Pipe&& pipe)
      : listener_(listener), worker_(worker), pipe_(std::move(pipe)) {}
  Listener* listener_;
  Listener::Worker* worker_;
  plat::Pipe pipe_;
  mutable bool established_ = false;  // known to be a session (it stays one)
};

}  // namespace ncp
