/*
 * Delivers an alert as an SNMPv1 trap to the configured managers. Run loads them and passes each
 * to SendSnmpTrap, which builds one datagram and hands the same bytes to the IPX and UDP senders
 * as the manager's flags ask. BuildSnmpTrap writes the BER encoding by hand with one-byte lengths,
 * so its length constants, kTrapFixedSize and kMaxTrapMessage must change together. No reply is
 * awaited: success means that the system took the datagram, not that a manager received it.
 */
#include "methods/trap_notify.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#if __has_include(<netipx/ipx.h>)
#include <netipx/ipx.h>
// Without this header SendIpx is compiled to return false, so the caller logs a failed send just
// as it does when the socket cannot be opened.
#define VAULTRIX_HAVE_IPX_HEADER 1
#endif

#include "methods/method_table.h"

namespace alert {

namespace {

constexpr std::uint8_t kBerInteger = 0x02;
constexpr std::uint8_t kBerOctetString = 0x04;
constexpr std::uint8_t kBerObjectId = 0x06;
constexpr std::uint8_t kBerSequence = 0x30;
constexpr std::uint8_t kBerIpAddress = 0x40;
constexpr std::uint8_t kBerTimeTicks = 0x43;
constexpr std::uint8_t kBerTrapPdu = 0xA4;
constexpr std::uint8_t kGenericEnterpriseSpecific = 6;
constexpr char kCommunity[] = "public";
// 877 in base 128 is 6.109: the two bytes 86 6D, the index added to the last.
constexpr std::uint8_t kTrapObjectHigh = 0x86;
// Index 5 makes this byte 0x72 = 114, and 6 * 128 + 114 = 882, the last trap object.
constexpr std::uint8_t kTrapObjectLow = 0x6D;

// 1.3.6.1.4.1.E.(877 + i), and with ".p.0" for the variable.
void AppendEnterprise(std::vector<std::uint8_t>& out, std::uint16_t index) {
  // Appends exactly eight bytes, which the lengths 0x08 and 0x0A in BuildSnmpTrap count on. The
  // first, 0x2B, packs 1.3 as 40 * 1 + 3.
  out.insert(out.end(), {0x2B, 0x06, 0x01, 0x04, 0x01, kTamberlyEnterprise, kTrapObjectHigh,
                         static_cast<std::uint8_t>(kTrapObjectLow + index)});
}

// Read again for each UDP send, so a changed value applies from the next trap. A missing key or
// value, 0, or anything above 65535 falls back to the standard port.
std::uint16_t TrapPort(const plat::Registry& registry) {
  plat::RegKey key;
  std::uint32_t port = 0;
  if (registry.OpenKey(plat::Hive::kLocalMachine, kTrapPortKey, plat::KEY_READ, &key) ==
          plat::kSuccess &&
      key.QueryDword(kTrapPortValue, &port) == plat::kSuccess && port > 0 && port < 65536) {
    return static_cast<std::uint16_t>(port);
  }
  return kSnmpTrapPort;
}

// Keeps no state: each send opens and closes its own socket, so one instance can serve every
// caller.
class Sockets final : public TrapTransport {
 public:
  bool SendIpx(const std::uint8_t network[4], const std::uint8_t node[6],
               const std::vector<std::uint8_t>& datagram) override {
#ifdef VAULTRIX_HAVE_IPX_HEADER
    int fd = socket(AF_IPX, SOCK_DGRAM, 0);
    if (fd < 0) return false;  // the usual case: current kernels have no IPX
    sockaddr_ipx to{};
    to.sipx_family = AF_IPX;
    std::memcpy(&to.sipx_network, network, 4);  // stored in wire order already
    std::memcpy(to.sipx_node, node, 6);
    to.sipx_port = htons(kSnmpIpxSocket);
    ssize_t sent = sendto(fd, datagram.data(), datagram.size(), 0,
                          reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(fd);
    // Covers both an error, where sendto returns -1, and a short count.
    return sent == static_cast<ssize_t>(datagram.size());
#else
    return false;
#endif
  }

  bool SendUdp(const std::uint8_t ipv4[4], std::uint16_t port,
               const std::vector<std::uint8_t>& datagram) override {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // The address is copied as it stands because it is already in network order; the port is a
    // host number and needs htons.
    std::memcpy(&to.sin_addr.s_addr, ipv4, 4);
    ssize_t sent = sendto(fd, datagram.data(), datagram.size(), 0,
                          reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(fd);
    return sent == static_cast<ssize_t>(datagram.size());
  }
};

}  // namespace

std::uint16_t EffectiveTrapIndex(std::uint16_t trap_index) {
  return trap_index <= kMaxTrapIndex ? trap_index : 0;
}

std::vector<std::uint8_t> BuildSnmpTrap(const alertcommon::SnmpManager& manager,
                                        std::string_view message, std::uint16_t trap_index,
                                        std::uint16_t priority) {
  const std::size_t text = alertcommon::UpToNul(message).size();
  // Counts the closing NUL if there is room: "ALARM" gives n = 6 and an 82-byte datagram. A text
  // of 52 or more characters gives 52 and goes out cut, without a NUL.
  const std::size_t n = text + 1 < kMaxTrapMessage ? text + 1 : kMaxTrapMessage;
  const auto nb = static_cast<std::uint8_t>(n);
  const std::uint16_t index = EffectiveTrapIndex(trap_index);
  // Used twice: as the specific trap number and as the identifier part before the final 0 in both
  // variables.
  const auto p = static_cast<std::uint8_t>(priority & 0xFF);

  std::vector<std::uint8_t> out;
  out.reserve(kTrapFixedSize + n);
  // Each length is the size of what follows it: 74 = 3 for the version, 8 for the community, 2 for
  // the PDU header and 61 for its fixed content. With n at most 52 this reaches 126, inside the
  // 127 that a one-byte BER length can hold.
  out.insert(out.end(), {kBerSequence, static_cast<std::uint8_t>(74 + nb)});
  out.insert(out.end(), {kBerInteger, 0x01, 0x00});
  out.insert(out.end(), {kBerOctetString, 0x06});
  // Copies six characters, leaving out the array's NUL to match the length 0x06.
  out.insert(out.end(), kCommunity, kCommunity + 6);
  out.insert(out.end(), {kBerTrapPdu, static_cast<std::uint8_t>(61 + nb)});
  out.insert(out.end(), {kBerObjectId, 0x08});
  AppendEnterprise(out, index);
  out.insert(out.end(), {kBerIpAddress, 0x04});
  if (manager.transports & alertcommon::kSnmpOverIp) {
    out.insert(out.end(), manager.ipv4, manager.ipv4 + 4);
  } else {
    out.insert(out.end(), {0, 0, 0, 0});
  }
  out.insert(out.end(), {kBerInteger, 0x01, kGenericEnterpriseSpecific});
  out.insert(out.end(), {kBerInteger, 0x01, p});
  // The time stamp is sent as zero, in three bytes.
  out.insert(out.end(), {kBerTimeTicks, 0x03, 0x00, 0x00, 0x00});
  // Two bindings of 2 + 14 bytes each make the 32; the message adds nb.
  out.insert(out.end(), {kBerSequence, static_cast<std::uint8_t>(32 + nb)});
  // Both bindings carry the same identifier, the first with an empty string and the second with
  // the message. The message bytes can follow after the loop because the second string is the last
  // element of the datagram.
  for (int binding = 0; binding < 2; ++binding) {
    out.insert(out.end(), {kBerSequence, binding == 0 ? std::uint8_t{0x0E}
                                                      : static_cast<std::uint8_t>(14 + nb)});
    out.insert(out.end(), {kBerObjectId, 0x0A});
    AppendEnterprise(out, index);
    out.insert(out.end(), {p, 0x00});
    out.insert(out.end(), {kBerOctetString, binding == 0 ? std::uint8_t{0} : nb});
  }
  // The message bytes: the NUL comes from the text's end when it fits.
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(i < text ? static_cast<std::uint8_t>(message[i]) : 0);
  }
  return out;
}

TrapTransport& SocketTrapTransport() {
  static Sockets sockets;
  return sockets;
}

void SendSnmpTrap(ServiceContext& context, const alertcommon::SnmpManager& manager,
                  std::string_view message, std::uint16_t trap_index, std::uint16_t priority,
                  TrapTransport& transport) {
  const bool ipx = manager.transports & alertcommon::kSnmpOverIpx;
  const bool ip = manager.transports & alertcommon::kSnmpOverIp;
  if (!ipx && !ip) return;
  // Built once for both transports, so with both flags set the IPX copy also carries the IPv4
  // agent address.
  std::vector<std::uint8_t> datagram = BuildSnmpTrap(manager, message, trap_index, priority);
  if (ipx) {
    context.log.LogMessage("%s", kSendingIpxMessage);
    // A failed IPX send is logged and does not keep the UDP send from being tried.
    if (!transport.SendIpx(manager.ipx_network, manager.ipx_node, datagram)) {
      context.log.LogMessage("%s", kFailedIpxMessage);
    }
  }
  if (ip) {
    context.log.LogMessage("%s", kSendingIpMessage);
    if (!transport.SendUdp(manager.ipv4, TrapPort(context.platform.registry()), datagram)) {
      context.log.LogMessage("%s", kFailedIpMessage);
    }
  }
}

void CTrapNotify::Run() {
  alertcommon::MethodConfig loaded;
  if (!LoadRecipients(alertcommon::kSlotSnmp, &loaded)) return;
  managers_ = std::move(loaded.config.snmp);
  // Spans the whole field, so a message without a NUL is still bounded; BuildSnmpTrap cuts it at
  // the first NUL.
  std::string_view message(record_.message.bytes, sizeof record_.message.bytes);
  for (const alertcommon::SnmpManager& manager : managers_) {
    // Nothing is returned and nothing is repeated; a failure shows in the log and the next manager
    // follows.
    SendSnmpTrap(context_, manager, message, record_.trap_index, record_.priority, transport_);
  }
}

std::unique_ptr<CNotifyMethod> MakeTrapNotify(ServiceContext& context, const AlertRecord& record) {
  return std::make_unique<CTrapNotify>(context, record);
}

}  // namespace alert
