// SNMP trap delivery (action bit 0x80): an SNMPv1 Trap-PDU with the alert
// message to every configured manager, over UDP/IPv4 and IPX.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/config_records.h"
#include "notify_method.h"

namespace alert {

// The private enterprise number under 1.3.6.1.4.1 that the traps name. It
// stays below 128 so that it is one byte of the object identifier.
inline constexpr std::uint8_t kTamberlyEnterprise = 47;
static_assert(kTamberlyEnterprise < 128);

inline constexpr std::uint16_t kSnmpTrapPort = 162;
inline constexpr std::uint16_t kSnmpIpxSocket = 0x9010;
// The trap objects are 877 to 882, one per trap index.
inline constexpr std::uint16_t kMaxTrapIndex = 5;
inline constexpr std::size_t kMaxTrapMessage = 52;
inline constexpr std::size_t kTrapFixedSize = 76;  // the datagram less the message bytes

// Where the UDP port may be moved for tests (REG_DWORD; 0 or absent: 162).
inline constexpr std::string_view kTrapPortKey = "SOFTWARE\\Vaultrix\\Platform\\Snmp";
inline constexpr const char* kTrapPortValue = "TrapPort";

inline constexpr const char* kSendingIpxMessage = "Sending SNMP/IPX packet.\r\n";
inline constexpr const char* kFailedIpxMessage = "Failed to Send SNMP/IPX Packet.\r\n";
inline constexpr const char* kSendingIpMessage = "Sending SNMP/IP packet.\r\n";
inline constexpr const char* kFailedIpMessage = "Failed to Send SNMP/IP Packet.\r\n";

// The trap index the identifiers use: 0 to 5 as given; any other index
// names no trap object of ours (and past 18 would no longer fit the one
// byte it is encoded in), so it is sent as index 0.
std::uint16_t EffectiveTrapIndex(std::uint16_t trap_index);

// The trap datagram, 76 + n bytes, n = the message with its NUL, at most 52
// bytes. `message` is the record's 303-byte message field: only the bytes up
// to its first NUL are the text. The agent address is the manager's IPv4
// address when its IP flag is set, else 0.0.0.0.
std::vector<std::uint8_t> BuildSnmpTrap(const alertcommon::SnmpManager& manager,
                                        std::string_view message, std::uint16_t trap_index,
                                        std::uint16_t priority);

// The two ways out, replaceable in tests. Each returns false when the
// socket cannot be opened or the send reports an error.
class TrapTransport {
 public:
  virtual ~TrapTransport() = default;
  // IPX datagram to network `network` (4 bytes), node `node` (6 bytes),
  // socket 0x9010.
  virtual bool SendIpx(const std::uint8_t network[4], const std::uint8_t node[6],
                       const std::vector<std::uint8_t>& datagram) = 0;
  // UDP datagram to `ipv4` (network byte order) at `port`.
  virtual bool SendUdp(const std::uint8_t ipv4[4], std::uint16_t port,
                       const std::vector<std::uint8_t>& datagram) = 0;
};

// Sockets: AF_IPX where the kernel offers it (Linux dropped it in 4.18, so
// usually the socket cannot be opened and the send fails) and UDP/IPv4.
TrapTransport& SocketTrapTransport();

// Sends one manager's trap by each transport its flags ask for, logging the
// progress; a manager without a flag gets nothing and nothing is logged.
void SendSnmpTrap(ServiceContext& context, const alertcommon::SnmpManager& manager,
                  std::string_view message, std::uint16_t trap_index, std::uint16_t priority,
                  TrapTransport& transport = SocketTrapTransport());

class CTrapNotify : public CNotifyMethod {
 public:
  CTrapNotify(ServiceContext& context, const AlertRecord& record,
              TrapTransport& transport = SocketTrapTransport())
      : CNotifyMethod(context, record), transport_(transport) {}

  // Loads the managers (slot 6, with the fall-back to the default
  // configuration) and sends the trap to each in list order.
  void Run() override;

 private:
  TrapTransport& transport_;
  std::vector<alertcommon::SnmpManager> managers_;
};

}  // namespace alert
