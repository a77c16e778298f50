// s_showServers' work on a server list, apart from where the list comes
// from.
#pragma once

#include <cstdint>

namespace sysops {

using ServerListSource = uint16_t (*)(uint32_t reserved, char** list, uint16_t* count);

// Copies at most `maximum` names of SYS_SERVER_ENTRY bytes from the list
// `source` gives into `buffer`, sets *count to the whole count and frees
// the list. A non-zero transport code comes back mapped.
int16_t ShowServers(ServerListSource source, uint16_t maximum, char* buffer, uint16_t* count);

}  // namespace sysops
