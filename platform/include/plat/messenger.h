// The LAN Manager messenger: NetMessageBufferSend as an SMB "send single
// block message" (the WinPopup message Samba hands to its "message command")
// over the NetBIOS session service on TCP.
//
// A message name is a computer name, or a domain name followed by "*" for
// every machine the network map lists in that domain. Names resolve through
// the network map (plat/netmap.h) first, then DNS.
//
// Settings under HKLM\SOFTWARE\Vaultrix\Platform\Messenger:
//   "Port"        REG_DWORD  TCP port of the session service (default 139)
//   "TimeoutMs"   REG_DWORD  connect and per-exchange time-out (default 15000):
//                            the most a connect, or a request and its reply,
//                            may take, whatever the peer sends meanwhile
//   "OemCodePage" REG_SZ     character set of the message text on the wire,
//                            an iconv name (default "CP850", Samba's default
//                            "dos charset")
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/clock.h"
#include "plat/error.h"
#include "plat/registry.h"

namespace plat {

inline constexpr std::string_view kMessengerKey = "SOFTWARE\\Vaultrix\\Platform\\Messenger";
inline constexpr std::uint32_t kDefaultMessengerPort = 139;
inline constexpr std::uint32_t kDefaultMessengerTimeoutMs = 15000;
inline constexpr const char* kDefaultOemCodePage = "CP850";

// The longest message text, in bytes on the wire, that one send carries;
// longer texts are cut.
inline constexpr std::size_t kMaxMessengerText = 1024;

// NetBIOS names hold 15 characters and a type byte.
inline constexpr std::size_t kNetbiosNameLength = 15;
inline constexpr std::uint8_t kNetbiosMessengerSuffix = 0x03;
inline constexpr std::uint8_t kNetbiosWorkstationSuffix = 0x00;

struct MessengerOptions {
  std::uint32_t port = kDefaultMessengerPort;
  std::uint32_t timeout_ms = kDefaultMessengerTimeoutMs;
  std::string oem_code_page = kDefaultOemCodePage;

  // The settings above; a missing or unusable value keeps its default.
  static MessengerOptions FromRegistry(const Registry& registry);
};

class Messenger {
 public:
  virtual ~Messenger() = default;

  // Sends `buflen` bytes of UTF-16LE text at `buf` (up to its first NUL
  // unit; an odd last byte is ignored) to `msgname`. `servername` must be
  // null or empty (the local machine sends); a null `fromname` sends as this
  // computer. Results: 0 when delivered (for a domain, to at least one of
  // its machines), 2273 when the name is not found (unknown name, or the
  // peer refused it), 53 when no host of the name can be reached, 87 for bad
  // arguments, 59 for a peer that breaks the protocol.
  virtual Status NetMessageBufferSend(const char16_t* servername, const char16_t* msgname,
                                      const char16_t* fromname, const std::uint8_t* buf,
                                      std::uint32_t buflen) = 0;
};

// Where a message name leads: the machines to connect to.
struct MessengerTarget {
  std::string name;  // the machine's NetBIOS name (called name, destination)
  std::string host;  // host name or address to connect to
};

// The real messenger over TCP.
class SmbMessenger final : public Messenger {
 public:
  // Settings and the network map are read from `registry` on every send.
  // Time-outs are measured on `clock`: the real one, since the peer is
  // another machine that no test clock can hurry.
  explicit SmbMessenger(const Registry& registry, Clock& clock = Clock::Default());

  Status NetMessageBufferSend(const char16_t* servername, const char16_t* msgname,
                              const char16_t* fromname, const std::uint8_t* buf,
                              std::uint32_t buflen) override;

  // The machines `name` stands for through the network map; a name the map
  // does not know stands for the host of that name. False (2273) for a
  // domain the map lists no machine for.
  bool ResolveTargets(std::string_view name, std::vector<MessengerTarget>* out) const;

 private:
  const Registry& registry_;
  Clock& clock_;
};

// Delivers one message to one host: session request, negotiate, send
// single block message. Results as NetMessageBufferSend. A signal that
// interrupts a wait (the suspend signal of a paused worker) does not end
// it: it goes on with the time that is left.
Status SendPopup(const MessengerOptions& options, const MessengerTarget& target,
                 std::string_view from, std::string_view oem_text,
                 Clock& clock = Clock::Default());

// Wire pieces, exposed for tests that check the framing.
namespace smbmsg {

// First-level encoding of a NetBIOS name (RFC 1001): length 32, the 16
// bytes (name upper-cased, space-padded to 15, then `suffix`) as nibbles
// + 'A', then the empty scope: 34 bytes.
std::string EncodeName(std::string_view name, std::uint8_t suffix);
// The inverse; false for anything but a 34-byte encoded name.
bool DecodeName(std::string_view encoded, std::string* name, std::uint8_t* suffix);

// A NetBIOS session message: type, flags (the length's 17th bit), 16-bit
// big-endian length, payload.
std::string Frame(std::uint8_t type, std::string_view payload);
std::string SessionRequest(std::string_view called, std::string_view calling);

inline constexpr std::uint8_t kSessionMessage = 0x00;
inline constexpr std::uint8_t kSessionRequest = 0x81;
inline constexpr std::uint8_t kPositiveResponse = 0x82;
inline constexpr std::uint8_t kNegativeResponse = 0x83;
inline constexpr std::uint8_t kRetargetResponse = 0x84;
inline constexpr std::uint8_t kKeepAlive = 0x85;

inline constexpr std::uint8_t kCmdNegotiate = 0x72;
inline constexpr std::uint8_t kCmdSendMessage = 0xD0;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr const char* kDialects[] = {"NT LM 0.12", "LANMAN1.0"};

// SMB requests (without the session framing).
std::string Negotiate();
std::string SendMessage(std::string_view from, std::string_view to, std::string_view text);

// The names and text as they go on the wire: upper-cased, cut to 15 bytes.
std::string WireName(std::string_view name);

}  // namespace smbmsg

// UTF-16 units up to the first NUL of `buf` (at most buflen / 2 units) to
// the OEM character set; a unit it cannot show becomes '?'. The result is cut
// to kMaxMessengerText bytes.
std::string Utf16ToOem(const std::uint8_t* buf, std::size_t buflen, const std::string& code_page);
// A NUL-terminated UTF-16 name to a byte string (units above 0xFF become '?').
std::string NarrowName(const char16_t* name);

}  // namespace plat
