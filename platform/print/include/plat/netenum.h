// Enumeration of network resources (WNetOpenEnumA, WNetEnumResourceA,
// WNetCloseEnum) over the network map (plat/netmap.h): the providers at the
// top, under a provider its domains, under a domain its machines
// ("\\MACHINE"), under a machine its print queues ("\\MACHINE\QUEUE"; with
// those its print server reports, plat/print_queues.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/netconn.h"

namespace plat {

inline constexpr std::uint32_t RESOURCE_GLOBALNET = 2;
inline constexpr std::uint32_t RESOURCEUSAGE_CONNECTABLE = 1;
inline constexpr std::uint32_t RESOURCEUSAGE_CONTAINER = 2;
inline constexpr std::uint32_t RESOURCEDISPLAYTYPE_GENERIC = 0;
inline constexpr std::uint32_t RESOURCEDISPLAYTYPE_DOMAIN = 1;
inline constexpr std::uint32_t RESOURCEDISPLAYTYPE_SERVER = 2;
inline constexpr std::uint32_t RESOURCEDISPLAYTYPE_SHARE = 3;
inline constexpr std::uint32_t RESOURCEDISPLAYTYPE_NETWORK = 6;

// The bytes one entry takes in an enumeration buffer, as NETRESOURCEA
// (eight 32-bit fields) followed by its non-empty strings with their NULs.
std::size_t NetResourceBytes(const NetResource& resource);

// An open enumeration: the children of one resource, handed out in order.
class NetEnum {
 public:
  explicit NetEnum(std::vector<NetResource> entries, Status end = kErrNoMoreItems)
      : entries_(std::move(entries)), end_(end) {}
  // WNetEnumResourceA: as many entries as `*count` asks for (-1: all) that
  // fit into `buffer_size` bytes, appended to `out`; `*count` is set to the
  // number handed out. kErrNoMoreItems once all were handed out (or the
  // error that cut the listing short: a machine's print server that did not
  // answer), kErrMoreData when not even the next one fits.
  Status Next(std::int32_t* count, std::size_t buffer_size, std::vector<NetResource>* out);

 private:
  std::vector<NetResource> entries_;
  Status end_;
  std::size_t next_ = 0;
};

// WNetOpenEnumA with scope RESOURCE_GLOBALNET: the children of `parent`
// (null: the top level). kErrNoNetwork when the map lists no provider,
// kErrBadNetName for a parent the map does not know, kErrNotSupported for
// another scope. Entries of another `type` than asked (other than ANY) are
// left out. WNetCloseEnum is dropping the object.
Status WNetOpenEnumA(const Platform& platform, std::uint32_t scope, std::uint32_t type, std::uint32_t usage,
                     const NetResource* parent, std::unique_ptr<NetEnum>* out);

}  // namespace plat
