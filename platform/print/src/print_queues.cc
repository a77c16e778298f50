/*
 * Joins the print queues written in the network map with those a print server reports.
 * MachineQueues starts from the map's queues, takes the server's address from the first usable IPP
 * target among them and appends the printers the map lacks. FindPrintQueue asks the map first and
 * turns to the joined list on a miss, so a queue the map knows is found without waiting for the
 * server.
 */
#include "plat/print_queues.h"

#include <cups/http.h>

#include "plat/text.h"
#include "printer_ipp.h"

namespace plat {

namespace {

// A name a server reports must be one share name: printable, and nothing
// that would split or escape the "\\SERVER\QUEUE" form or the URI path.
bool UsableQueueName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up are negative; unsigned, they fall under the 0x7F
    // test.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '\\' || c == '/' || c == '#' || c == '?' || c == '%' || c == '"') {
      return false;
    }
  }
  return true;
}

bool Listed(const std::vector<NetQueue>& queues, std::string_view name) {
  for (const NetQueue& q : queues) {
    if (EqualsIgnoreCase(q.name, name)) return true;
  }
  return false;
}

}  // namespace

std::string PrintServerOf(const std::vector<NetQueue>& map_queues) {
  for (const NetQueue& q : map_queues) {
    char scheme[16], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, q.target.c_str(), scheme, sizeof scheme, userpass, sizeof userpass,
                        host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
      continue;
    }
    const std::string s = scheme;
    if (s != "ipp" && s != "ipps") continue;
    char uri[1024];
    if (httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, scheme, nullptr, host, port, "/") <
        HTTP_URI_STATUS_OK) {
      continue;
    }
    std::string out = uri;
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
  }
  return {};
}

std::vector<NetQueue> MachineQueues(const NetworkMap& map, const NetMachine& machine, Status* server_status) {
  if (server_status != nullptr) *server_status = kSuccess;
  std::vector<NetQueue> queues = map.Queues(machine);
  const std::string server = PrintServerOf(queues);
  if (server.empty()) return queues;
  std::vector<std::string> names;
  if (const Status s = print_internal::IppListPrinters(server, &names); s != kSuccess) {
    // Other failures, such as a refusal for want of a password, are not reported; the caller just
    // gets the map's queues.
    if (server_status != nullptr && (s == kErrBadNetPath || s == kErrBusy)) *server_status = s;
    return queues;
  }
  for (const std::string& name : names) {
    // Listed also sees the names appended so far, so a server's names that differ only in case
    // give one queue.
    if (!UsableQueueName(name) || Listed(queues, name)) continue;
    queues.push_back({machine.name, name, server + "/printers/" + name});
  }
  return queues;
}

bool FindPrintQueue(const NetworkMap& map, std::string_view unc, NetQueue* out) {
  if (map.FindQueue(unc, out)) return true;
  std::string server, share;
  NetMachine machine;
  if (!SplitUnc(unc, &server, &share) || !map.FindMachine(server, &machine)) return false;
  for (const NetQueue& q : MachineQueues(map, machine)) {
    if (EqualsIgnoreCase(q.name, share)) {
      *out = q;
      return true;
    }
  }
  return false;
}

}  // namespace plat
