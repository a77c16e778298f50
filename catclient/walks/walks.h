// The catalog walks behind the listings: each reads the catalog databases
// through the navigational API (recstub.h) with read-only opens and returns
// a block on the process heap (null on a failed open or first allocation)
// with its entry count. The catalog client runs them over the network; the
// server's catalog module runs the same code next to the database files.
#pragma once

#include <cstdint>

#include "catclient.h"

namespace catclient {

// One entry per computer, from its first session in record order; flag 0
// takes workstation session types, any other flag server types. A host
// whose text is missing (a damaged catalog) is listed as any other.
VXDBListEntry* ServerListWalk(std::int16_t session, std::uint32_t flag, std::uint32_t* count);
// The hosts of key 1021, once each.
VXDBComputerEntry* ComputerListWalk(std::int16_t session, std::uint32_t* count);
// The volumes of `host` before merging: for each path the newest session
// on a current tape, in walk order (kind 5 entries).
VXDBListEntry* GatherVolumes(std::int16_t session, std::uint32_t host, std::uint32_t* count);
// The items of directory `path` in session `session_number` of `data_db`
// (vxtpsdat); byte 1 of each entry is `session_type`. Null for a zero
// database handle; an empty block for a zero path.
VXDBListEntry* DataListWalk(std::uint32_t data_db, std::uint16_t session_number, std::uint8_t session_type,
                            std::uint32_t path, std::uint32_t* count);
// Current tapes, once per name (any case) and identifier A.
VXDBTapeEntry* TapeListWalk(std::int16_t session, std::uint32_t* count);
// The sessions of the current tapes of `tape`'s name and identifier A.
VXDBListEntry* SessionListWalk(std::int16_t session, const VXDBTapeEntry& tape, std::uint32_t* count);
// The sessions of a volume (kind 5 entry) whose paths start with its text
// in `string_db`, newest first. Its text is that of its field 8; a merged
// volume whose cut text is not itself in the dictionary (field 8 is 0)
// takes the volume of its path (field 12). An empty text starts every path.
VXDBVersionRecord* VolumeHistoryWalk(std::int16_t session, std::uint32_t string_db, const VXDBListEntry& volume,
                                     std::uint32_t* count);
// The versions of a directory or file (kind 6 or 7 entry) on current
// tapes, newest first.
VXDBVersionRecord* ItemHistoryWalk(std::int16_t session, const VXDBListEntry& item, std::uint32_t* count);

}  // namespace catclient
