// "BackupDaemonMap": the database server's running state in a shared block
// it keeps current while it runs, read by the catalog client on the same
// machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/root.h"

namespace plat {

inline constexpr const char* kBackupDaemonMapName = "BackupDaemonMap";
// 32-bit little-endian values; the other bytes stay zero.
inline constexpr std::size_t kBackupDaemonMapSize = 32;
inline constexpr std::size_t kDaemonMapState = 0;     // a service state (svc::SERVICE_*)
inline constexpr std::size_t kDaemonMapSessions = 12; // sessions logged in
inline constexpr std::size_t kDaemonMapCalls = 20;    // requests answered (modulo 2^32)

struct BackupDaemonStatus {
  std::uint32_t state = 0;
  std::uint32_t sessions = 0;
  std::uint32_t calls = 0;
};

// The three values; false, with zeros, when no running server keeps the
// block.
bool ReadBackupDaemonMap(const Root& root, BackupDaemonStatus* out);

}  // namespace plat
