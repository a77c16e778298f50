/*
 * Lists one level of the network map and hands the entries out in batches limited by count and
 * buffer size. WNetOpenEnumA collects the whole level through Children, filters it by type and
 * stores it in a NetEnum with the status that ends the listing; Next works from that snapshot. A
 * caller walks down by passing an entry back as the parent: no parent gives the providers, a
 * provider its domains, a domain its machines and a machine its print queues.
 */
#include "plat/netenum.h"

#include "plat/netmap.h"
#include "plat/print_queues.h"
#include "plat/text.h"

namespace plat {

namespace {

constexpr std::size_t kNetResourceFixedBytes = 32;

NetResource Entry(std::uint32_t type, std::uint32_t display, std::uint32_t usage, std::string remote,
                  std::string provider) {
  NetResource r;
  r.type = type;
  r.remote_name = std::move(remote);
  r.provider = std::move(provider);
  r.scope = RESOURCE_GLOBALNET;
  r.display_type = display;
  r.usage = usage;
  return r;
}

bool IsProvider(const NetworkMap& map, std::string_view name) {
  for (const std::string& p : map.Providers()) {
    if (EqualsIgnoreCase(p, name)) return true;
  }
  return false;
}

// The provider that holds `domain`: the parent's own when it names one.
std::vector<std::string> ProvidersOf(const NetworkMap& map, const NetResource& parent) {
  if (!parent.provider.empty()) return {parent.provider};
  return map.Providers();
}

// `*end`: how the listing ends once its entries are handed out.
Status Children(const NetworkMap& map, const NetResource* parent, std::vector<NetResource>* out, Status* end) {
  if (parent == nullptr) {
    for (const std::string& p : map.Providers()) {
      out->push_back(Entry(RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_NETWORK, RESOURCEUSAGE_CONTAINER, p, p));
    }
    return kSuccess;
  }
  const std::string& name = parent->remote_name;
  std::string server, share;
  if (name.rfind("\\\\", 0) == 0) {
    // A machine: its print queues.
    NetMachine machine;
    // The added "\x" is a dummy share that gives SplitUnc both parts to find: "\\SRV" becomes
    // "\\SRV\x" and yields the server SRV.
    if (SplitUnc(name + "\\x", &server, &share) && map.FindMachine(server, &machine)) {
      Status server = kSuccess;
      for (const NetQueue& q : MachineQueues(map, machine, &server)) {
        out->push_back(Entry(RESOURCETYPE_PRINT, RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE,
                             "\\\\" + machine.name + "\\" + q.name, machine.provider));
      }
      // Trouble with the print server does not fail the listing. The queues already known go out
      // first, and Next then returns this status in place of kErrNoMoreItems.
      if (server != kSuccess) *end = server;
      return kSuccess;
    }
    return kErrBadNetName;
  }
  // A domain can have the same name as a provider. Without the display type test, opening such a
  // domain would list the provider's domains again.
  if (parent->display_type != RESOURCEDISPLAYTYPE_DOMAIN && IsProvider(map, name)) {
    for (const std::string& d : map.Domains(name)) {
      out->push_back(Entry(RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER, d, name));
    }
    return kSuccess;
  }
  bool found = false;
  // No stop at the first match: when the parent names no provider, equally named domains of
  // several providers all add their machines.
  for (const std::string& provider : ProvidersOf(map, *parent)) {
    for (const std::string& d : map.Domains(provider)) {
      if (!EqualsIgnoreCase(d, name)) continue;
      found = true;
      for (const NetMachine& m : map.Machines(provider, d)) {
        out->push_back(Entry(RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER,
                             "\\\\" + m.name, provider));
      }
    }
  }
  // A domain without machines is an empty success; a name found nowhere is an error.
  return found ? kSuccess : kErrBadNetName;
}

}  // namespace

// An empty string costs nothing, not even a terminator. Remote "\\SRV\HP" with provider "NET"
// takes 32 + 9 + 4 = 45 bytes.
std::size_t NetResourceBytes(const NetResource& r) {
  std::size_t n = kNetResourceFixedBytes;
  for (const std::string* s : {&r.local_name, &r.remote_name, &r.comment, &r.provider}) {
    if (!s->empty()) n += s->size() + 1;
  }
  return n;
}

Status NetEnum::Next(std::int32_t* count, std::size_t buffer_size, std::vector<NetResource>* out) {
  const std::int32_t wanted = *count;
  *count = 0;
  if (next_ >= entries_.size()) return end_;
  std::size_t used = 0;
  // A negative count asks for as many as fit. With 45-byte entries and a buffer of 100, two go out
  // and the third waits for the next call.
  while (next_ < entries_.size() && (wanted < 0 || *count < wanted)) {
    const std::size_t bytes = NetResourceBytes(entries_[next_]);
    if (used + bytes > buffer_size) break;
    used += bytes;
    out->push_back(entries_[next_++]);
    ++*count;
  }
  // When not even one entry fits, next_ has not moved, so the caller can retry with a larger
  // buffer and lose nothing.
  return *count == 0 ? kErrMoreData : kSuccess;
}

Status WNetOpenEnumA(const Platform& platform, std::uint32_t scope, std::uint32_t type, std::uint32_t /*usage*/,
                     const NetResource* parent, std::unique_ptr<NetEnum>* out) {
  out->reset();
  if (scope != RESOURCE_GLOBALNET) return kErrNotSupported;
  NetworkMap map(platform.registry());
  if (map.Providers().empty()) return kErrNoNetwork;
  std::vector<NetResource> all;
  Status end = kErrNoMoreItems;
  if (Status s = Children(map, parent, &all, &end); s != kSuccess) return s;
  std::vector<NetResource> kept;
  for (NetResource& r : all) {
    // Providers, domains and machines carry RESOURCETYPE_ANY and pass each filter; otherwise a
    // caller asking for printers could not walk down to them.
    if (type == RESOURCETYPE_ANY || r.type == RESOURCETYPE_ANY || r.type == type) kept.push_back(std::move(r));
  }
  *out = std::make_unique<NetEnum>(std::move(kept), end);
  return kSuccess;
}

}  // namespace plat
