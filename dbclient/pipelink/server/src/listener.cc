#include "ncp/listener.h"

#include <sys/socket.h>

#include <vector>

namespace ncp {
namespace {

// The pause after a failed accept, so that a lack of descriptors does not
// spin while sessions end and free some.
constexpr std::uint32_t kAcceptRetryMs = 50;

}  // namespace

Listener::~Listener() {
  Stop();
  JoinFinished(true);
  server_.Close();
}

plat::Status Listener::Listen(const plat::Root& root, std::string_view name, unsigned mode) {
  return server_.Create(root, name, plat::kPipeUnlimitedInstances, mode);
}

void Listener::Serve(const SessionHandler& handler, std::size_t max_sessions, plat::Clock& clock) {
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
    if (workers_.size() >= max_sessions) continue;  // the pipe closes: the client sees it fail
    workers_.emplace_back();
    Worker* worker = &workers_.back();
    worker->fd = pipe.fd();
    worker->thread = std::thread([this, worker, &handler, p = std::move(pipe)]() mutable {
      handler(p);
      {
        // Stop must not shut down a descriptor number reused after the close.
        std::lock_guard<std::mutex> done_lock(mu_);
        worker->fd = -1;
      }
      p.Close();
      std::lock_guard<std::mutex> done_lock(mu_);
      worker->done = true;
    });
  }
  Stop();
  JoinFinished(true);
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
