// The address of a Unix socket, as the pipe and service backends bind and
// connect to it.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>

namespace plat {

// Fills `addr` for the socket at `path`; false when the path does not fit
// (sun_path holds 107 bytes and the terminating NUL).
inline bool FillUnixAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

}  // namespace plat
