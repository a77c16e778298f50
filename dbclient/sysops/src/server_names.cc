/*
 * Hands a server list from a caller-chosen source to a fixed buffer.
 */
#include "server_names.h"

#include <algorithm>
#include <cstring>

#include "basekit.h"
#include "callhub.h"
#include "sysops.h"

namespace sysops {

int16_t ShowServers(ServerListSource source, uint16_t maximum, char* buffer, uint16_t* count) {
  char* list = nullptr;
  uint16_t n = 0;
  if (uint16_t rc = source(0, &list, &n); rc != 0) return rpc_mapNCPRetCode(rc);
  const uint16_t copied = std::min(n, maximum);
  if (buffer && list && copied) std::memcpy(buffer, list, std::size_t{copied} * SYS_SERVER_ENTRY);
  // Not the copied number, so a caller can see truncation: 3 names with maximum 1 give 3.
  if (count) *count = n;
  rm_zFreeMemory(&list, 0);
  return 0;
}

}  // namespace sysops
