// Who is connected: one summary per logged-in client session, kept by the
// session's own worker after each of its requests, read by the
// administrator's listing from any worker.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quorbis {

struct SessionSummary {
  std::int16_t id = 0;               // the remote session id
  std::string user;
  std::int64_t client_pid = 0;       // 0: not known
  std::string client_process;        // its program's name
  std::string client_host;
  std::int64_t started = 0;          // login, Unix seconds
  std::vector<std::string> databases;  // open in module 1
  bool in_transaction = false;
  const void* lock_owner = nullptr;  // whose engine locks are this session's
  bool operator==(const SessionSummary&) const = default;
};

class SessionRegistry {
 public:
  // `key` is the session's own object; Update adds or replaces.
  void Update(const void* key, const SessionSummary& summary);
  void Remove(const void* key);
  // Every session, by remote session id.
  std::vector<SessionSummary> All() const;

 private:
  mutable std::mutex mu_;
  std::map<const void*, SessionSummary> sessions_;
};

// The process at the other end of a local connection, by its credentials:
// pid and program name (false when the descriptor tells none).
bool ClientProcess(int fd, std::int64_t* pid, std::string* program);
// This machine's name, for clients on local connections.
std::string LocalHostName();

}  // namespace quorbis
