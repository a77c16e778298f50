// The server's side of "BackupDaemonMap": the shared block that tells the
// catalog client on this machine whether the server runs, how many sessions
// are logged in and how many requests it has answered. Kept current after
// every request and at the end of every connection; withdrawn when the
// server stops.
#pragma once

#include <mutex>
#include <string>

#include "plat/root.h"
#include "plat/shared_block.h"
#include "server_context.h"

namespace quorbis {

class DaemonMap {
 public:
  // Creates the block; false with `*error` set when it cannot be made.
  bool Open(const plat::Root& root, std::string* error);
  // Writes the state and the counts of `context`.
  void Publish(const ServerContext& context);
  // Writes the count of requests of `context` only, without a lock, for
  // every request of every session. Only between Open and Withdraw: the
  // sessions' threads have all ended before the server withdraws the block.
  void PublishCalls(const ServerContext& context);
  // Shows the server stopped to the readers that have it mapped, then
  // removes it.
  void Withdraw();

 private:
  // One writer of the state and the sessions at a time, so a late writer
  // never puts back older ones; the count of calls only grows and is
  // raised, never stored back.
  std::mutex mu_;
  plat::SharedBlock block_;
};

}  // namespace quorbis
