/*
 * Keeps a map of network machines and their queues as a registry tree under the local machine
 * hive: provider, domain, machine, then a Queues key with one subkey per queue. A machine key
 * holds its Address value and a queue key its Target. The listing methods enumerate one level
 * each, and the Find methods are built on them, so a lookup reads the registry afresh. The Set and
 * Remove methods write to the same tree.
 */
#include "plat/netmap.h"

#include "plat/text.h"

namespace plat {

namespace {

constexpr const char* kAddressValue = "Address";
constexpr const char* kQueuesKey = "Queues";
constexpr const char* kTargetValue = "Target";

// Puts a backslash before each part, so the parts "p" and "d" give kNetworkMapKey followed by
// \p\d. Parts are not checked here, and one holding a backslash would reach a deeper key than
// intended.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out(kNetworkMapKey);
  for (std::string_view p : parts) {
    out += '\\';
    out += p;
  }
  return out;
}

// A key that cannot be opened gives an empty list, so callers cannot tell a missing level from one
// without children.
std::vector<std::string> SubKeys(const Registry& reg, const std::string& path) {
  RegKey key;
  std::vector<std::string> names;
  if (reg.OpenKey(Hive::kLocalMachine, path, KEY_READ, &key) == kSuccess) key.EnumSubKeys(&names);
  return names;
}

// A key component may not hold a backslash; refuse such names outright.
bool ValidName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos;
}

}  // namespace

std::vector<std::string> NetworkMap::Providers() const {
  return SubKeys(registry_, std::string(kNetworkMapKey));
}

std::vector<std::string> NetworkMap::Domains(std::string_view provider) const {
  if (!ValidName(provider)) return {};
  return SubKeys(registry_, Join({provider}));
}

std::vector<NetMachine> NetworkMap::Machines(std::string_view provider,
                                             std::string_view domain) const {
  std::vector<NetMachine> out;
  if (!ValidName(provider) || !ValidName(domain)) return out;
  for (const std::string& name : SubKeys(registry_, Join({provider, domain}))) {
    NetMachine m{std::string(provider), std::string(domain), name, ""};
    RegKey key;
    // A machine whose key cannot be opened is still listed, with an empty address.
    if (registry_.OpenKey(Hive::kLocalMachine, Join({provider, domain, name}), KEY_READ, &key) ==
        kSuccess) {
      key.QueryString(kAddressValue, &m.address);
    }
    out.push_back(m);
  }
  return out;
}

std::vector<NetQueue> NetworkMap::Queues(const NetMachine& machine) const {
  std::vector<NetQueue> out;
  // Queues sit one level below the machine, under their own key, so that listing a domain's
  // subkeys yields machines only.
  std::string base = Join({machine.provider, machine.domain, machine.name, kQueuesKey});
  for (const std::string& q : SubKeys(registry_, base)) {
    NetQueue queue{machine.name, q, ""};
    RegKey key;
    if (registry_.OpenKey(Hive::kLocalMachine, base + "\\" + q, KEY_READ, &key) == kSuccess) {
      key.QueryString(kTargetValue, &queue.target);
    }
    out.push_back(queue);
  }
  return out;
}

// Names are compared without case and the first match in enumeration order wins, so a machine name
// present in two domains yields the one listed first. Without a match, out is left untouched.
bool NetworkMap::FindMachine(std::string_view name, NetMachine* out) const {
  for (const std::string& provider : Providers()) {
    for (const std::string& domain : Domains(provider)) {
      for (const NetMachine& m : Machines(provider, domain)) {
        if (EqualsIgnoreCase(m.name, name)) {
          *out = m;
          return true;
        }
      }
    }
  }
  return false;
}

// Collects from every provider, since the same domain name may appear under more than one of them.
std::vector<NetMachine> NetworkMap::MachinesOfDomain(std::string_view domain) const {
  std::vector<NetMachine> out;
  for (const std::string& provider : Providers()) {
    for (const std::string& d : Domains(provider)) {
      if (!EqualsIgnoreCase(d, domain)) continue;
      for (const NetMachine& m : Machines(provider, d)) out.push_back(m);
    }
  }
  return out;
}

// Only the server and share parts of the name count. The search covers just the first machine that
// matches the server, not a namesake in another domain.
bool NetworkMap::FindQueue(std::string_view unc, NetQueue* out) const {
  std::string server, share;
  if (!SplitUnc(unc, &server, &share)) return false;
  NetMachine machine;
  if (!FindMachine(server, &machine)) return false;
  for (const NetQueue& q : Queues(machine)) {
    if (EqualsIgnoreCase(q.name, share)) {
      *out = q;
      return true;
    }
  }
  return false;
}

// Also serves to update: the Address value is written again whenever the machine is set.
Status NetworkMap::SetMachine(const NetMachine& machine) {
  if (!ValidName(machine.provider) || !ValidName(machine.domain) || !ValidName(machine.name)) {
    return kErrInvalidName;
  }
  RegKey key;
  Status s = registry_.CreateKey(Hive::kLocalMachine,
                                 Join({machine.provider, machine.domain, machine.name}), "", 0,
                                 KEY_ALL_ACCESS, &key);
  if (s != kSuccess) return s;
  return key.SetString(kAddressValue, machine.address);
}

Status NetworkMap::SetQueue(const NetMachine& machine, std::string_view queue,
                            std::string_view target) {
  if (!ValidName(queue)) return kErrInvalidName;
  // Checks the machine's names and makes its key first. This also rewrites its Address from the
  // argument, so pass a fully filled NetMachine. If the queue step then fails, the machine entry
  // stays.
  if (Status s = SetMachine(machine); s != kSuccess) return s;
  RegKey key;
  Status s = registry_.CreateKey(
      Hive::kLocalMachine, Join({machine.provider, machine.domain, machine.name, kQueuesKey, queue}),
      "", 0, KEY_ALL_ACCESS, &key);
  if (s != kSuccess) return s;
  return key.SetString(kTargetValue, target);
}

Status NetworkMap::RemoveMachine(std::string_view provider, std::string_view domain,
                                 std::string_view name) {
  if (!ValidName(provider) || !ValidName(domain) || !ValidName(name)) return kErrInvalidName;
  RegKey key;
  Status s = registry_.OpenKey(Hive::kLocalMachine, Join({provider, domain}), KEY_ALL_ACCESS, &key);
  if (s != kSuccess) return s;
  // The queues go with the machine, as they live beneath its key. The provider and domain keys
  // stay, so both are still listed even when empty.
  return key.DeleteTree(name);
}

Status NetworkMap::RemoveQueue(const NetMachine& machine, std::string_view queue) {
  if (!ValidName(queue)) return kErrInvalidName;
  RegKey key;
  Status s = registry_.OpenKey(Hive::kLocalMachine,
                               Join({machine.provider, machine.domain, machine.name, kQueuesKey}),
                               KEY_ALL_ACCESS, &key);
  if (s != kSuccess) return s;
  return key.DeleteTree(queue);
}

// Takes the first two components and ignores what follows: \\srv\q1\x gives server "srv" and share
// "q1".
bool SplitUnc(std::string_view unc, std::string* server, std::string* share) {
  if (unc.size() < 3 || unc[0] != '\\' || unc[1] != '\\') return false;
  std::string_view rest = unc.substr(2);
  std::size_t sep = rest.find('\\');
  if (sep == 0 || sep == std::string_view::npos) return false;
  *server = std::string(rest.substr(0, sep));
  std::string_view tail = rest.substr(sep + 1);
  // Without a further backslash end is npos, and substr then takes the whole tail as the share.
  std::size_t end = tail.find('\\');
  *share = std::string(tail.substr(0, end));
  return !share->empty();
}

}  // namespace plat
