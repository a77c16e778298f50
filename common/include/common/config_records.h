// The records of an application's configuration file (<Home>\<app>.CFG) and
// of the modem file (TMBYALRT.CFG), each with an explicit codec.
//
// Every record has kSize and Decode(const uint8_t*) / Encode(uint8_t*) over
// exactly kSize bytes, little-endian; reserved bytes are kept as read.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/codec.h"

namespace alertcommon {

// Slots of the enable flags and recipient counts (not the action bits).
enum Slot : int {
  kSlotBroadcast = 0,
  kSlotPager = 1,
  kSlotEmail = 3,
  kSlotSnmp = 6,
  kSlotTicket = 7,
};
inline constexpr int kSlotCount = 8;
inline constexpr int kListSlots[] = {kSlotBroadcast, kSlotPager, kSlotEmail, kSlotSnmp, kSlotTicket};

struct MethodEnableFlags {
  static constexpr std::size_t kSize = 12;
  std::uint8_t bytes[kSize] = {};  // byte `slot`: 0 disabled, 1 enabled
  bool enabled(int slot) const { return bytes[slot] != 0; }
  void Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

struct RecipientCounts {
  static constexpr std::size_t kSize = 96;
  std::int16_t count[kSlotCount] = {};  // signed; 0 or less is an empty list
  RawField<80> reserved;                // bytes 16..95
  void Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

struct TicketSettings {
  static constexpr std::size_t kSize = 232;
  TextField<73> header[3];  // printed on every ticket
  RawField<13> reserved;
  void Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

struct EmailSettings {
  static constexpr std::size_t kSize = 460;
  static constexpr std::size_t kPasswordOffset = 53;
  std::int32_t return_receipt = 0;  // 1 request a receipt
  TextField<49> profile;            // mail profile (user) name, also the sender's name
  // As stored: the first 48 bytes scrambled, the 49th 0. Use
  // Password()/SetPassword() for the text.
  std::uint8_t password[49] = {};
  TextField<255> subject;
  RawField<103> reserved;

  std::string Password() const;             // descrambles a copy
  void SetPassword(const std::string& text);  // at most 47 characters, stored scrambled
  void Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

struct EmailAttachments {
  static constexpr std::size_t kSize = 2564;
  static constexpr int kMax = 10;
  std::int32_t count = 0;  // readers use its low 16 bits
  TextField<256> path[kMax];
  int used() const;  // the low 16 bits of count, within 0..10
  void Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

struct MethodSettings {
  static constexpr std::size_t kSize = 3944;
  static constexpr std::size_t kReservedScrambledOffset = 973;
  TicketSettings ticket;                // 0
  RawField<232> reserved1;              // 232
  EmailSettings email;                  // 464
  RawField<49> reserved2;               // 924
  RawField<48> reserved_scrambled;      // 973: the scrambled form of an empty text
  RawField<11> reserved3;               // 1021
  EmailAttachments attachments;         // 1032
  RawField<98> reserved4;               // 3596
  RawField<250> pager_text;             // 3694: carried unchanged
  void Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

struct BroadcastRecipient {
  static constexpr std::size_t kSize = 52;
  TextField<52> name;  // "\\COMPUTER" or "DOMAIN*"
  void Decode(const std::uint8_t* p) { name.Decode(p); }
  void Encode(std::uint8_t* p) const { name.Encode(p); }
};

struct PagerRecipient {
  static constexpr std::size_t kSize = 148;
  std::int32_t baud_index = 0;    // 0..4: 300, 1200, 2400, 4800, 9600
  std::int32_t data_bits_index = 0;  // 0: 7, 1: 8
  std::int32_t parity_index = 0;  // 0 none, 1 even, 2 odd
  std::int32_t stop_bits_index = 0;  // 0 one, 1 two
  RawField<4> reserved1;
  TextField<25> number;           // pager (service) telephone number
  TextField<9> pager_id;
  TextField<5> site_id;
  TextField<13> connect_delay;    // n commas
  TextField<13> message_delay;    // n commas
  TextField<61> owner;
  std::uint8_t type = 0;          // 0 numeric, 1 alphanumeric
  std::uint8_t reserved2 = 0;
  void Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

inline constexpr std::uint8_t kPagerNumeric = 0;
inline constexpr std::uint8_t kPagerAlpha = 1;

struct EmailRecipient {
  static constexpr std::size_t kSize = 56;
  TextField<52> name;
  std::int32_t recipient_class = 1;  // 1 "To", 2 "CC"
  void Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

inline constexpr std::int32_t kRecipientTo = 1;
inline constexpr std::int32_t kRecipientCc = 2;

struct SnmpManager {
  static constexpr std::size_t kSize = 68;
  std::uint8_t ipx_node[6] = {};
  std::uint8_t ipx_network[4] = {};
  RawField<2> reserved;
  std::uint8_t ipv4[4] = {};  // network byte order, as stored
  TextField<51> name;
  std::uint8_t transports = 0;  // bit 0 IPX, bit 1 IP
  void Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

inline constexpr std::uint8_t kSnmpOverIpx = 0x01;
inline constexpr std::uint8_t kSnmpOverIp = 0x02;

struct PrintQueueRecipient {
  static constexpr std::size_t kSize = 208;
  TextField<49> user;
  TextField<51> password;  // as entered: the file format keeps it so
  TextField<108> queue;    // network name of the print queue
  void Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

struct ModemSetup {
  static constexpr std::size_t kSize = 512;
  TextField<256> port;  // "COM1".."COM4" or another port name
  RawField<256> reserved;
  void Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

// XORs 48 bytes with the fixed scramble table; in and out may be the same.
// Applying it twice gives the input back.
void ScrambleField(const std::uint8_t* input, std::uint8_t* output);

}  // namespace alertcommon
