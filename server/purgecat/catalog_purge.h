// Pruning the catalog: the backup sessions of erased tapes (tape records
// with an erase date) go, with the data records of those sessions.
//
// Written against the navigational API only, so the pruning program (over
// the client runtime) and the server's extension module (over its local
// engine) run the same code. The caller opens vxtape and vxtpsdat for
// writing on `session` and closes them.
//
// Each step is one transaction of at most kBatch data records; a session's
// own record goes last, with its last data records. A pruning that stops
// part way (a failure, a killed process) leaves whole sessions, some with
// fewer data records, which the next pruning finishes: their tape is still
// erased. Deleting the session record last also keeps its number taken, so
// no new session can be given data records that are still being removed.
#pragma once

#include <cstdint>
#include <vector>

namespace catalog_purge {

inline constexpr std::uint32_t kBatch = 500;

struct Removed {
  std::uint32_t sessions = 0;
  std::uint32_t data_records = 0;
};

// The numbers of the tapes that carry an erase date, in tape-number order;
// `*status` (if given) receives the status that ended the walk (0 at the
// index's end).
std::vector<std::uint16_t> ErasedTapes(std::uint32_t tape_db, std::int16_t* status = nullptr);

// Removes every session of tape `tape` with its data records, whatever the
// tape's state (the caller chose the tape). 0, or the status that stopped it.
std::int16_t PurgeTape(std::int16_t session, std::uint32_t tape_db, std::uint32_t data_db, std::uint16_t tape,
                       Removed* removed);

// Removes every session of every erased tape with its data records.
std::int16_t PurgeErasedTapes(std::int16_t session, std::uint32_t tape_db, std::uint32_t data_db,
                              Removed* removed);

// Removes the one session `number` (its record at `address`, or found by
// its number when `address` is 0) with its data records, if its tape is
// erased. 2 (not found) when no such session exists (or `address` holds
// another record); 0 with nothing removed when its tape is current or has
// no tape record.
std::int16_t PurgeErasedSession(std::int16_t session, std::uint32_t tape_db, std::uint32_t data_db,
                                std::uint32_t address, std::uint16_t number, Removed* removed);

}  // namespace catalog_purge
