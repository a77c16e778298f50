/*
 * Keeps the table of sessions behind one mutex, and finds out who is at the other end of a local
 * socket. Readers get copies of the summaries, so nothing they hold points into the map once the
 * lock is gone.
 */
#include "session_registry.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace quorbis {

void SessionRegistry::Update(const void* key, const SessionSummary& summary) {
  std::lock_guard<std::mutex> lock(mu_);
  sessions_[key] = summary;
}

void SessionRegistry::Remove(const void* key) {
  std::lock_guard<std::mutex> lock(mu_);
  sessions_.erase(key);
}

std::vector<SessionSummary> SessionRegistry::All() const {
  std::vector<SessionSummary> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [key, s] : sessions_) all.push_back(s);
  }
  // The map is ordered by key address, which says nothing about ids, hence the sort, done on the
  // copy after unlocking.
  std::sort(all.begin(), all.end(), [](const SessionSummary& a, const SessionSummary& b) { return a.id < b.id; });
  return all;
}

bool ClientProcess(int fd, std::int64_t* pid, std::string* program) {
  struct ucred cred = {};
  socklen_t size = sizeof cred;
  if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.pid <= 0) return false;
  *pid = cred.pid;
  std::ifstream comm("/proc/" + std::to_string(cred.pid) + "/comm");
  std::getline(comm, *program);
  return true;
}

std::string LocalHostName() {
  // The last byte stays zero, out of gethostname's reach, so that a name cut short still ends.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

}  // namespace quorbis
