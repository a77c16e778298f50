/*
 * Keeps one process-wide list of remote names with the credentials each was connected under.
 * Adding a connection checks the request against the registry's network map, then against the
 * list, then against the printer or spool directory behind the name, and stores an entry once all
 * of that succeeds. The lookups ignore case and run under one mutex. PrinterDC::EndDoc fetches the
 * stored credentials when it sends a job over IPP.
 */
#include "plat/netconn.h"

#include <mutex>
#include <vector>

#include "plat/file.h"
#include "plat/netmap.h"
#include "plat/printer.h"
#include "plat/text.h"
#include "printer_ipp.h"

namespace plat {

namespace {

struct Connection {
  std::string remote;
  NetCredentials credentials;
};

// The process's connections, as Windows keeps them per logon session.
std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}
// Hold TableLock for as long as the reference or an iterator into it is in use: push_back and
// erase move the elements.
std::vector<Connection>& Table() {
  static std::vector<Connection> table;
  return table;
}

// "\\SERVER\C$" or "\\SERVER\SYS" and nothing below it.
bool IsAdministrativeShare(std::string_view remote) {
  std::string server, share;
  if (!SplitUnc(remote, &server, &share)) return false;
  // The 3 counts the two leading backslashes and the one before the share. "\\SRV\C$" has 3 + 3 +
  // 2 = 8 characters and passes; "\\SRV\C$\temp" has 13 and does not.
  return (EqualsIgnoreCase(share, "C$") || EqualsIgnoreCase(share, "SYS")) &&
         remote.size() == 3 + server.size() + share.size();
}

// Windows keeps one user per server for a logon session. Here print queues
// keep their own credentials (the service prints to several queues of a
// server as different users), so only a log-on to the server itself clashes.
bool HeldUnderAnotherUser(std::string_view server, bool admin, std::string_view user) {
  std::lock_guard<std::mutex> hold(TableLock());
  for (const Connection& c : Table()) {
    std::string held_server, held_share;
    if (!SplitUnc(c.remote, &held_server, &held_share) || !EqualsIgnoreCase(held_server, server)) {
      continue;
    }
    if (!admin && !IsAdministrativeShare(c.remote)) continue;
    // An empty user is compared like any other, so an entry made without a user clashes with a
    // named one.
    if (!EqualsIgnoreCase(c.credentials.user, user)) return true;
  }
  return false;
}

// The queue a log-on to `machine` checks its credentials against: an IPP
// queue first, since only it can check them; false when it has none.
bool CheckingQueue(const Platform& platform, const NetworkMap& map, const NetMachine& machine,
                   std::string* unc) {
  std::string fallback;
  for (const NetQueue& q : map.Queues(machine)) {
    const std::string name = "\\\\" + machine.name + "\\" + q.name;
    PrintTarget target;
    if (!ResolvePrintQueue(platform, name, &target)) continue;
    if (target.kind == PrintTarget::Kind::kIpp) {
      *unc = name;
      return true;
    }
    // Keeps the first queue that is not IPP, but the loop goes on: an IPP queue further down still
    // wins.
    if (fallback.empty()) fallback = name;
  }
  if (fallback.empty()) return false;
  *unc = fallback;
  return true;
}

}  // namespace

Status WNetAddConnection2A(const Platform& platform, const NetResource& resource,
                           const char* password, const char* user, std::uint32_t /*flags*/) {
  if (resource.type != RESOURCETYPE_ANY && resource.type != RESOURCETYPE_PRINT &&
      resource.type != RESOURCETYPE_DISK) {
    return kErrBadDevType;
  }
  if (!resource.local_name.empty()) return kErrNotSupported;

  NetworkMap map(platform.registry());
  if (map.Providers().empty()) return kErrNoNetwork;
  std::string server, share;
  if (!SplitUnc(resource.remote_name, &server, &share)) return kErrBadNetName;
  // A print request for "\\SRV\C$" is taken as a queue name, not as a log-on to the server.
  const bool admin = resource.type != RESOURCETYPE_PRINT && IsAdministrativeShare(resource.remote_name);
  if (resource.type == RESOURCETYPE_DISK && !admin) return kErrBadDevType;
  NetMachine machine;
  if (!map.FindMachine(server, &machine)) return kErrBadNetPath;
  if (!resource.provider.empty() && !EqualsIgnoreCase(resource.provider, machine.provider)) {
    return kErrBadNetPath;
  }
  NetCredentials credentials{user != nullptr ? user : "", password != nullptr ? password : ""};
  if (HeldUnderAnotherUser(server, admin, credentials.user)) return kErrSessionCredentialConflict;

  // For an administrative share the check runs against one of the machine's queues, while the
  // table still records the share name that was asked for.
  std::string queue = resource.remote_name;
  if (admin && !CheckingQueue(platform, map, machine, &queue)) return kErrDevNotExist;
  PrintTarget target;
  if (!ResolvePrintQueue(platform, queue, &target)) return kErrBadNetName;
  if (target.kind == PrintTarget::Kind::kIpp) {
    // This network exchange runs without the table lock, so a slow printer does not hold up
    // lookups on other threads.
    Status s = print_internal::IppCheckCredentials(target.location, &credentials);
    if (s != kSuccess) return s;
  } else if (CreateDirectories(target.location) != kSuccess) {
    return kErrBadNetPath;
  }

  std::lock_guard<std::mutex> hold(TableLock());
  // Connecting a name again replaces its credentials, so a name has one entry and
  // WNetCancelConnectionA can stop at the first match.
  for (Connection& c : Table()) {
    if (EqualsIgnoreCase(c.remote, resource.remote_name)) {
      c.credentials = credentials;
      return kSuccess;
    }
  }
  Table().push_back({resource.remote_name, credentials});
  return kSuccess;
}

Status WNetCancelConnectionA(std::string_view name, bool /*force*/) {
  std::lock_guard<std::mutex> hold(TableLock());
  std::vector<Connection>& table = Table();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (EqualsIgnoreCase(it->remote, name)) {
      table.erase(it);
      return kSuccess;
    }
  }
  return kErrNotConnected;
}

// Matches the whole name: an entry for "\\SRV\C$" gives no credentials for "\\SRV\HP". `*out` is
// left alone when nothing matches.
bool FindNetConnection(std::string_view remote, NetCredentials* out) {
  std::lock_guard<std::mutex> hold(TableLock());
  for (const Connection& c : Table()) {
    if (EqualsIgnoreCase(c.remote, remote)) {
      *out = c.credentials;
      return true;
    }
  }
  return false;
}

}  // namespace plat
