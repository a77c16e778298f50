// Network connections to print queues (WNetAddConnection2A and
// WNetCancelConnectionA).
//
// A print queue "\\SERVER\QUEUE" is found in the network map (plat/netmap.h).
// Connecting checks the user and password against the queue: an IPP queue is
// asked to validate a job with those credentials (HTTP Basic); a spool
// directory queue only has to exist or be creatable. The open connections
// are kept for the process, as Windows keeps them for the logon session, and
// the printing layer sends its jobs with their credentials.
//
// A server's administrative share ("\\SERVER\C$", or "\\SERVER\SYS" of a
// NetWare-style network) is a log-on to the server: the credentials are
// checked against one of its print queues (an IPP one first) and only they
// are kept. Nothing here reaches files through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plat/error.h"
#include "plat/platform.h"

namespace plat {

inline constexpr std::uint32_t RESOURCETYPE_ANY = 0;
inline constexpr std::uint32_t RESOURCETYPE_DISK = 1;
inline constexpr std::uint32_t RESOURCETYPE_PRINT = 2;

inline constexpr Status kErrBadDevType = 66;      // ERROR_BAD_DEV_TYPE
inline constexpr Status kErrNotConnected = 2250;  // ERROR_NOT_CONNECTED
inline constexpr Status kErrDevNotExist = 55;     // ERROR_DEV_NOT_EXIST
inline constexpr Status kErrSessionCredentialConflict = 1219;  // ERROR_SESSION_CREDENTIAL_CONFLICT

// The NETRESOURCEA fields a connection uses.
struct NetResource {
  std::uint32_t type = RESOURCETYPE_ANY;
  std::string local_name;   // must be empty: no device redirection here
  std::string remote_name;  // "\\SERVER\QUEUE"
  std::string provider;     // empty: any provider of the map
  // Filled in by the enumeration (plat/netenum.h); a connection ignores them.
  std::uint32_t scope = 0;
  std::uint32_t display_type = 0;
  std::uint32_t usage = 0;
  std::string comment;
};

// Connects to `resource.remote_name` with `user` and `password` (either may
// be null, meaning empty). Results:
//   0     connected (an existing connection takes the new credentials)
//   1222  ERROR_NO_NETWORK: the network map lists no provider at all
//   53    ERROR_BAD_NET_PATH: the server is not in the map or does not answer
//   67    ERROR_BAD_NET_NAME: a malformed name, or a queue the server lacks
//   66    ERROR_BAD_DEV_TYPE: a DISK resource other than an administrative
//         share, or a type other than ANY, PRINT and DISK
//   55    ERROR_DEV_NOT_EXIST: an administrative share of a server without
//         print queues (nothing to check the credentials against)
//   1219  ERROR_SESSION_CREDENTIAL_CONFLICT: the process holds a connection
//         to the same server under another user, and one of the two is its
//         administrative share
//   86    ERROR_INVALID_PASSWORD: the queue refused the password of no user,
//         or asked for a password and there was none
//   1326  ERROR_LOGON_FAILURE: the queue refused the user and password
//   5     ERROR_ACCESS_DENIED: the user is known but may not print there
//   50    ERROR_NOT_SUPPORTED: a local device name was asked for
// The password is used only for the check and the jobs; it is never logged.
Status WNetAddConnection2A(const Platform& platform, const NetResource& resource,
                           const char* password, const char* user, std::uint32_t flags);

// Drops the connection to `name` (matched ignoring case); kErrNotConnected
// when there is none. `force` is accepted for the Windows signature: no open
// files or jobs keep a connection here.
Status WNetCancelConnectionA(std::string_view name, bool force);

// The credentials of the open connection to `remote`; false when the process
// has none.
struct NetCredentials {
  std::string user;
  std::string password;
};
bool FindNetConnection(std::string_view remote, NetCredentials* out);

}  // namespace plat
