// What the catalog client does to the gathered volumes of a computer,
// whether it gathered them itself or the server's catalog module did.
#pragma once

#include <cstdint>

#include "catclient.h"

namespace catclient {

// Sorts `entries` (`*count` of them) by S20, newest first; merges entries
// of one volume text in `string_db` (the bare drive wins, else the first);
// sorts by session number, largest first; `*count` becomes the number of
// entries kept, which lead the block.
void MergeVolumeList(std::uint32_t string_db, VXDBListEntry* entries, std::uint32_t* count);

}  // namespace catclient
