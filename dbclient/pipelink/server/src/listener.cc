#include "ncp/listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "ncp/request.h"

namespace ncp {
namespace {

// The pause after a failed accept, so that a lack of descriptors does not
// spin while sessions end and free some.
constexpr std::uint32_t kAcceptRetryMs = 50;

// A refused client gets the busy reply at once, for the request it is about
// to send (a client does not look at a reply's call class), so that it reads
// a status instead of a broken connection. The connection stays open until
// that request has come (or for busy_wait_ms): closed before, the client's
// send would fail.
void AnswerBusy(plat::Pipe& pipe, const ServeLimits& limits, plat::Clock& clock) {
  constexpr std::uint8_t kNormalCall = 1;
  if (!WriteReply(pipe, limits.busy_reply.data(), limits.busy_reply.size(), kNormalCall)) return;
  Request request;
  ReadRequest(pipe, &request, clock, limits.busy_wait_ms, limits.busy_wait_ms);
}

}  // namespace

bool Connection::Establish(std::size_t keep_free) { return listener_->Establish(worker_, keep_free); }

bool Connection::established() const {
  // A session stays one: once seen, it is not asked again under the lock
  // every session shares.
  if (established_) return true;
  std::lock_guard<std::mutex> lock(listener_->mu_);
  established_ = !worker_->pending;
  return established_;
}

Listener::~Listener() {
  Stop();
  JoinFinished(true);
  server_.Close();
}

plat::Status Listener::Listen(const plat::Root& root, std::string_view name, unsigned mode) {
  return server_.Create(root, name, plat::kPipeUnlimitedInstances, mode);
}

void Listener::Serve(const SessionHandler& handler, std::size_t max_sessions, plat::Clock& clock) {
  ServeLimits limits;
  limits.max_sessions = max_sessions;
  Serve([&handler](Connection& c) { handler(c.pipe()); }, limits, clock);
}

void Listener::Serve(const ConnectionHandler& handler, const ServeLimits& limits, plat::Clock& clock) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    limits_ = &limits;
    own_uid_ = static_cast<unsigned>(::geteuid());
  }
  for (;;) {
    plat::Pipe pipe;
    plat::Status accepted = server_.Accept(&pipe);
    JoinFinished(false);
    std::unique_lock<std::mutex> lock(mu_);
    if (stopping_ || accepted == plat::kErrOperationAborted || accepted == plat::kErrInvalidHandle) break;
    if (accepted != plat::kSuccess) {
      lock.unlock();
      clock.Sleep(kAcceptRetryMs);
      continue;
    }
    Client client;
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(pipe.fd(), SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
      client.uid = cred.uid;
      client.pid = cred.pid;
    }
    bool pending = false;
    bool busy = !Admit(limits, client, &pending);
    // Without a busy reply, or with enough refusals under way, the pipe
    // just closes: the client sees it fail.
    Client busy_key = client.uid == 0 || client.uid == own_uid_ ? client : Client{client.uid, 0};
    if (busy && (limits.busy_reply.empty() || busy_ >= limits.max_busy_answers ||
                 busy_by_client_[busy_key] >= limits.max_busy_answers_per_client))
      continue;
    workers_.emplace_back();
    Worker* worker = &workers_.back();
    worker->fd = pipe.fd();
    worker->busy = busy;
    if (busy) {
      ++busy_;
      ++busy_by_client_[busy_key];
      worker->client = busy_key;
    } else if (pending) {
      bool privileged = client.uid == 0 || client.uid == own_uid_;
      worker->pending = true;
      worker->counted = !privileged;
      worker->client = privileged ? client : Client{client.uid, 0};
      ++pending_by_client_[worker->client];
      if (worker->counted) ++pending_;
    } else {
      ++sessions_;
    }
    worker->thread = std::thread([this, worker, &handler, &limits, &clock, p = std::move(pipe)]() mutable {
      Connection connection(this, worker, std::move(p));
      if (worker->busy)
        AnswerBusy(connection.pipe(), limits, clock);
      else
        handler(connection);
      {
        // Stop must not shut down a descriptor number reused after the close.
        std::lock_guard<std::mutex> done_lock(mu_);
        worker->fd = -1;
      }
      connection.pipe().Close();
      std::lock_guard<std::mutex> done_lock(mu_);
      if (worker->busy) {
        --busy_;
        if (--busy_by_client_[worker->client] == 0) busy_by_client_.erase(worker->client);
      } else if (worker->pending) {
        EndPending(worker);
      } else {
        --sessions_;
      }
      worker->done = true;
    });
  }
  Stop();
  JoinFinished(true);
  std::lock_guard<std::mutex> lock(mu_);
  limits_ = nullptr;
}

bool Listener::Admit(const ServeLimits& limits, const Client& client, bool* pending) {
  if (limits.max_pending == 0) {
    *pending = false;
    return sessions_ < limits.max_sessions;
  }
  *pending = true;
  bool privileged = client.uid == 0 || client.uid == own_uid_;
  Client key = privileged ? client : Client{client.uid, 0};
  if (limits.max_pending_per_client != 0) {
    auto it = pending_by_client_.find(key);
    if (it != pending_by_client_.end() && it->second >= limits.max_pending_per_client) return false;
  }
  return privileged || pending_ < limits.max_pending;
}

bool Listener::Establish(Worker* worker, std::size_t keep_free) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!worker->pending) return true;
  if (!limits_ || sessions_ + keep_free >= limits_->max_sessions) return false;
  EndPending(worker);
  ++sessions_;
  return true;
}

void Listener::EndPending(Worker* worker) {
  worker->pending = false;
  auto it = pending_by_client_.find(worker->client);
  if (it != pending_by_client_.end() && --it->second == 0) pending_by_client_.erase(it);
  if (worker->counted) --pending_;
}

void Listener::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!stopping_) {
    stopping_ = true;
    server_.Shutdown();
  }
  // Wakes each worker blocked on its client; the descriptor stays the
  // worker's to close.
  for (Worker& w : workers_) {
    if (w.fd >= 0) ::shutdown(w.fd, SHUT_RDWR);
  }
}

std::size_t Listener::active_sessions() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::size_t n = 0;
  for (const Worker& w : workers_) n += w.done ? 0 : 1;
  return n;
}

void Listener::JoinFinished(bool all) {
  std::list<Worker> finished;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (all || it->done) {
        auto next = std::next(it);
        finished.splice(finished.end(), workers_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  for (Worker& w : finished) {
    if (w.thread.joinable()) w.thread.join();
  }
}

}  // namespace ncp
