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
std::vector<Connection>& Table() {
  static std::vector<Connection> table;
  return table;
}

}  // namespace

Status WNetAddConnection2A(const Platform& platform, const NetResource& resource,
                           const char* password, const char* user, std::uint32_t /*flags*/) {
  if (resource.type != RESOURCETYPE_ANY && resource.type != RESOURCETYPE_PRINT) {
    return kErrBadDevType;
  }
  if (!resource.local_name.empty()) return kErrNotSupported;

  NetworkMap map(platform.registry());
  if (map.Providers().empty()) return kErrNoNetwork;
  std::string server, share;
  if (!SplitUnc(resource.remote_name, &server, &share)) return kErrBadNetName;
  NetMachine machine;
  if (!map.FindMachine(server, &machine)) return kErrBadNetPath;
  if (!resource.provider.empty() && !EqualsIgnoreCase(resource.provider, machine.provider)) {
    return kErrBadNetPath;
  }
  PrintTarget target;
  if (!ResolvePrintQueue(platform, resource.remote_name, &target)) return kErrBadNetName;

  NetCredentials credentials{user != nullptr ? user : "", password != nullptr ? password : ""};
  if (target.kind == PrintTarget::Kind::kIpp) {
    Status s = print_internal::IppCheckCredentials(target.location, &credentials);
    if (s != kSuccess) return s;
  } else if (CreateDirectories(target.location) != kSuccess) {
    return kErrBadNetPath;
  }

  std::lock_guard<std::mutex> hold(TableLock());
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
