// The print queues of the network's machines: those the network map lists,
// and for a machine whose queues are on IPP also those its print server
// reports. A machine with an ipp:// or ipps:// queue is taken as a CUPS
// server: the server at that queue's scheme, host and port is asked for its
// printers, and each one it names is the machine's queue of that name at
// "<scheme>://<host>:<port>/printers/<name>". So the network listing and the
// printing find the same queues.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plat/netmap.h"

namespace plat {

// The map's queues of `machine`, then those its server reports that the map
// does not list (names compared ignoring case). A server that cannot be
// asked adds none; `*server_status` (when given) then tells one that did not
// answer: kErrBadNetPath (not reached) or kErrBusy (silent until the
// time-out, about 6 s); else kSuccess, also for a server that answers but
// lists nothing (a plain IPP printer).
std::vector<NetQueue> MachineQueues(const NetworkMap& map, const NetMachine& machine,
                                    Status* server_status = nullptr);

// "\\SERVER\QUEUE" to its queue: the map's, else one the server reports;
// false when neither knows it.
bool FindPrintQueue(const NetworkMap& map, std::string_view unc, NetQueue* out);

// The print server a machine's queues are on: the scheme, host and port of
// its first IPP queue ("ipp://host:631"); empty when it has none.
std::string PrintServerOf(const std::vector<NetQueue>& map_queues);

}  // namespace plat
