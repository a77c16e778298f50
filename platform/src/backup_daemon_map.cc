/*
 * Copies the daemon's state, sessions and calls out of its shared block; without a readable block
 * the result is false and a default status.
 */
#include "plat/backup_daemon_map.h"

#include "plat/shared_block.h"

namespace plat {

bool ReadBackupDaemonMap(const Root& root, BackupDaemonStatus* out) {
  *out = BackupDaemonStatus{};
  SharedBlock block;
  if (SharedBlock::OpenRead(root, kBackupDaemonMapName, &block) != kSuccess) return false;
  out->state = block.Load32(kDaemonMapState);
  out->sessions = block.Load32(kDaemonMapSessions);
  out->calls = block.Load32(kDaemonMapCalls);
  return true;
}

}  // namespace plat
