// The directory whose items a data list lists.
#pragma once

#include <cstdint>

#include "catclient.h"

namespace catclient {

// Its path identifier: a directory's own path (its names in `data_db`),
// or the volume's path on its host.
inline std::uint32_t DirectoryPath(std::uint32_t string_db, std::uint32_t data_db, const VXDBListEntry& parent) {
  return parent.kind == 6 ? VXDBGetCombinedPathID(string_db, data_db, &parent)
                          : VXDBCombineHostIDPathID(string_db, parent.field4, parent.field8);
}

}  // namespace catclient
