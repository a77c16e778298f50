/*
 * Mirrors the server's state, session count and request count into a shared block, which Open
 * creates, Publish and PublishCalls refresh from the ServerContext, and Withdraw marks as stopped
 * before closing.
 */
#include "daemon_map.h"

#include "plat/backup_daemon_map.h"
#include "plat/svc.h"

namespace quorbis {

bool DaemonMap::Open(const plat::Root& root, std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  plat::Status st = plat::SharedBlock::Create(root, plat::kBackupDaemonMapName,
                                              plat::kBackupDaemonMapSize, &block_);
  if (st != plat::kSuccess) {
    *error = std::string("cannot create ") + plat::kBackupDaemonMapName + " (error " +
             std::to_string(st) + ")";
    return false;
  }
  return true;
}

void DaemonMap::Publish(const ServerContext& context) {
  std::lock_guard<std::mutex> lock(mu_);
  // Makes a call that comes after Withdraw do nothing.
  if (!block_.is_open()) return;
  block_.Store32(plat::kDaemonMapState,
                 context.paused ? plat::svc::SERVICE_PAUSED : plat::svc::SERVICE_RUNNING);
  block_.Store32(plat::kDaemonMapSessions, static_cast<std::uint32_t>(context.sessions.load()));
  // PublishCalls writes this cell without the lock, so a thread arriving late with 41 must not
  // undo another's 42; raising leaves 42 in place.
  block_.Raise32(plat::kDaemonMapCalls, static_cast<std::uint32_t>(context.requests.load()));
}

void DaemonMap::PublishCalls(const ServerContext& context) {
  if (!block_.is_open()) return;
  block_.Raise32(plat::kDaemonMapCalls, static_cast<std::uint32_t>(context.requests.load()));
}

void DaemonMap::Withdraw() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!block_.is_open()) return;
  block_.Store32(plat::kDaemonMapState, plat::svc::SERVICE_STOPPED);
  block_.Store32(plat::kDaemonMapSessions, 0);
  block_.Close();
}

}  // namespace quorbis
