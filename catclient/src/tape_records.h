// Finding and creating tape records in vxtape.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalog_records.h"
#include "catclient.h"

namespace catclient {

// d_keyfind(33) on the name (at most its 24 bytes, NUL-filled) and the
// identifiers, then d_recread: 0 found, 2 not there, else the failure.
std::int16_t FindTape(std::uint32_t db, const char* name, std::uint16_t id_a, std::uint16_t id_b,
                      VXDBTapeRecord* out);
// Gives `tape` the next tape number (holding TapeIDMutex) and creates it.
// 0 also when the mutex was not had (nothing created).
std::int16_t CreateTape(std::uint32_t db, VXDBTapeRecord* tape);
// Starts the pruning program unless pruning is delayed.
void StartPruning();

}  // namespace catclient
