// The network map: the providers, domains, machines and print queues that a
// Windows network would browse, kept as settings in the registry.
//
// Layout under HKLM\SOFTWARE\Vaultrix\Platform\Network:
//   <provider>\<domain>\<machine>            value "Address" (host name or IP
//                                            address; empty: the machine name
//                                            itself is looked up in DNS)
//   <provider>\<domain>\<machine>\Queues\<queue>
//                                            value "Target": an ipp:// or
//                                            ipps:// URI, or a spool directory
//                                            (an absolute path)
// Names are matched ignoring case, like Windows names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plat/error.h"
#include "plat/registry.h"

namespace plat {

inline constexpr std::string_view kNetworkMapKey = "SOFTWARE\\Vaultrix\\Platform\\Network";
inline constexpr std::string_view kDefaultProvider = "Microsoft Windows Network";

struct NetMachine {
  std::string provider;
  std::string domain;
  std::string name;
  std::string address;  // as stored; may be empty
};

struct NetQueue {
  std::string machine;
  std::string name;
  std::string target;  // ipp URI or spool directory
};

class NetworkMap {
 public:
  explicit NetworkMap(const Registry& registry) : registry_(registry) {}

  std::vector<std::string> Providers() const;
  std::vector<std::string> Domains(std::string_view provider) const;
  std::vector<NetMachine> Machines(std::string_view provider, std::string_view domain) const;
  std::vector<NetQueue> Queues(const NetMachine& machine) const;

  // The machine of that name in any provider and domain; false when unknown.
  bool FindMachine(std::string_view name, NetMachine* out) const;
  // Every machine the map lists for `domain`, in any provider.
  std::vector<NetMachine> MachinesOfDomain(std::string_view domain) const;
  // "\\SERVER\QUEUE" to its target; false when the map does not know it.
  bool FindQueue(std::string_view unc, NetQueue* out) const;

  // Adds or updates entries, creating the keys on the way.
  Status SetMachine(const NetMachine& machine);
  Status SetQueue(const NetMachine& machine, std::string_view queue, std::string_view target);
  Status RemoveMachine(std::string_view provider, std::string_view domain, std::string_view name);
  Status RemoveQueue(const NetMachine& machine, std::string_view queue);

 private:
  const Registry& registry_;
};

// Splits "\\SERVER\SHARE[\rest]" into server and share; false when `unc`
// has another form.
bool SplitUnc(std::string_view unc, std::string* server, std::string* share);

}  // namespace plat
