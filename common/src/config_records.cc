#include "common/config_records.h"

namespace alertcommon {

// Sizes as the files lay them out; a change here would break every stored file.
static_assert(MethodEnableFlags::kSize == 12);
static_assert(RecipientCounts::kSize == 96);
static_assert(TicketSettings::kSize == 3 * 73 + 13);
static_assert(EmailSettings::kSize == 4 + 49 + 49 + 255 + 103);
static_assert(EmailAttachments::kSize == 4 + 10 * 256);
static_assert(MethodSettings::kSize ==
              TicketSettings::kSize + 232 + EmailSettings::kSize + 49 + 48 + 11 +
                  EmailAttachments::kSize + 98 + 250);
static_assert(BroadcastRecipient::kSize == 52);
static_assert(PagerRecipient::kSize == 5 * 4 + 25 + 9 + 5 + 13 + 13 + 61 + 1 + 1);
static_assert(EmailRecipient::kSize == 52 + 4);
static_assert(SnmpManager::kSize == 6 + 4 + 2 + 4 + 51 + 1);
static_assert(PrintQueueRecipient::kSize == 49 + 51 + 108);
static_assert(ModemSetup::kSize == 256 + 256);

namespace {
// The fixed scramble table shared by the service and the manager.
constexpr std::uint8_t kScrambleTable[48] = {
    0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x4B, 0xE8, 0x06, 0x7D, 0xB2, 0x39, 0xF4,
    0x60, 0x8F, 0x1C, 0xA5, 0xD3, 0x27, 0x7E, 0x4A, 0xB9, 0x02, 0xEC, 0x55,
    0x98, 0x31, 0xCA, 0x6F, 0x14, 0xAB, 0x83, 0x5E, 0xF1, 0x2C, 0x47, 0xD8,
    0x0B, 0x96, 0x69, 0xBE, 0x3D, 0xE2, 0x75, 0x18, 0xA0, 0xC4, 0x5F, 0x8A};
}  // namespace

void ScrambleField(const std::uint8_t* input, std::uint8_t* output) {
  for (int i = 0; i < 48; ++i) output[i] = kScrambleTable[i] ^ input[i];
}

void MethodEnableFlags::Decode(const std::uint8_t* p) { std::memcpy(bytes, p, kSize); }
void MethodEnableFlags::Encode(std::uint8_t* p) const { std::memcpy(p, bytes, kSize); }

void RecipientCounts::Decode(const std::uint8_t* p) {
  for (int i = 0; i < kSlotCount; ++i) count[i] = GetI16(p + 2 * i);
  reserved.Decode(p + 16);
}
void RecipientCounts::Encode(std::uint8_t* p) const {
  for (int i = 0; i < kSlotCount; ++i) PutI16(p + 2 * i, count[i]);
  reserved.Encode(p + 16);
}

void TicketSettings::Decode(const std::uint8_t* p) {
  for (int i = 0; i < 3; ++i) header[i].Decode(p + 73 * i);
  reserved.Decode(p + 219);
}
void TicketSettings::Encode(std::uint8_t* p) const {
  for (int i = 0; i < 3; ++i) header[i].Encode(p + 73 * i);
  reserved.Encode(p + 219);
}

std::string EmailSettings::Password() const {
  std::uint8_t plain[49] = {};
  ScrambleField(password, plain);
  plain[48] = 0;
  return std::string(reinterpret_cast<const char*>(plain));
}

void EmailSettings::SetPassword(const std::string& text) {
  std::uint8_t plain[48] = {};
  std::memcpy(plain, text.data(), text.size() < 47 ? text.size() : 47);
  ScrambleField(plain, password);
  password[48] = 0;
}

void EmailSettings::Decode(const std::uint8_t* p) {
  return_receipt = GetI32(p);
  profile.Decode(p + 4);
  std::memcpy(password, p + kPasswordOffset, sizeof password);
  subject.Decode(p + 102);
  reserved.Decode(p + 357);
}
void EmailSettings::Encode(std::uint8_t* p) const {
  PutI32(p, return_receipt);
  profile.Encode(p + 4);
  std::memcpy(p + kPasswordOffset, password, sizeof password);
  subject.Encode(p + 102);
  reserved.Encode(p + 357);
}

int EmailAttachments::used() const {
  int n = static_cast<std::uint16_t>(count & 0xFFFF);
  return n > kMax ? kMax : n;
}
void EmailAttachments::Decode(const std::uint8_t* p) {
  count = GetI32(p);
  for (int i = 0; i < kMax; ++i) path[i].Decode(p + 4 + 256 * i);
}
void EmailAttachments::Encode(std::uint8_t* p) const {
  PutI32(p, count);
  for (int i = 0; i < kMax; ++i) path[i].Encode(p + 4 + 256 * i);
}

void MethodSettings::Decode(const std::uint8_t* p) {
  ticket.Decode(p);
  reserved1.Decode(p + 232);
  email.Decode(p + 464);
  reserved2.Decode(p + 924);
  reserved_scrambled.Decode(p + kReservedScrambledOffset);
  reserved3.Decode(p + 1021);
  attachments.Decode(p + 1032);
  reserved4.Decode(p + 3596);
  pager_text.Decode(p + 3694);
}
void MethodSettings::Encode(std::uint8_t* p) const {
  ticket.Encode(p);
  reserved1.Encode(p + 232);
  email.Encode(p + 464);
  reserved2.Encode(p + 924);
  reserved_scrambled.Encode(p + kReservedScrambledOffset);
  reserved3.Encode(p + 1021);
  attachments.Encode(p + 1032);
  reserved4.Encode(p + 3596);
  pager_text.Encode(p + 3694);
}

void PagerRecipient::Decode(const std::uint8_t* p) {
  baud_index = GetI32(p);
  data_bits_index = GetI32(p + 4);
  parity_index = GetI32(p + 8);
  stop_bits_index = GetI32(p + 12);
  reserved1.Decode(p + 16);
  number.Decode(p + 20);
  pager_id.Decode(p + 45);
  site_id.Decode(p + 54);
  connect_delay.Decode(p + 59);
  message_delay.Decode(p + 72);
  owner.Decode(p + 85);
  type = p[146];
  reserved2 = p[147];
}
void PagerRecipient::Encode(std::uint8_t* p) const {
  PutI32(p, baud_index);
  PutI32(p + 4, data_bits_index);
  PutI32(p + 8, parity_index);
  PutI32(p + 12, stop_bits_index);
  reserved1.Encode(p + 16);
  number.Encode(p + 20);
  pager_id.Encode(p + 45);
  site_id.Encode(p + 54);
  connect_delay.Encode(p + 59);
  message_delay.Encode(p + 72);
  owner.Encode(p + 85);
  p[146] = type;
  p[147] = reserved2;
}

void EmailRecipient::Decode(const std::uint8_t* p) {
  name.Decode(p);
  recipient_class = GetI32(p + 52);
}
void EmailRecipient::Encode(std::uint8_t* p) const {
  name.Encode(p);
  PutI32(p + 52, recipient_class);
}

void SnmpManager::Decode(const std::uint8_t* p) {
  std::memcpy(ipx_node, p, 6);
  std::memcpy(ipx_network, p + 6, 4);
  reserved.Decode(p + 10);
  std::memcpy(ipv4, p + 12, 4);
  name.Decode(p + 16);
  transports = p[67];
}
void SnmpManager::Encode(std::uint8_t* p) const {
  std::memcpy(p, ipx_node, 6);
  std::memcpy(p + 6, ipx_network, 4);
  reserved.Encode(p + 10);
  std::memcpy(p + 12, ipv4, 4);
  name.Encode(p + 16);
  p[67] = transports;
}

void PrintQueueRecipient::Decode(const std::uint8_t* p) {
  user.Decode(p);
  password.Decode(p + 49);
  queue.Decode(p + 100);
}
void PrintQueueRecipient::Encode(std::uint8_t* p) const {
  user.Encode(p);
  password.Encode(p + 49);
  queue.Encode(p + 100);
}

void ModemSetup::Decode(const std::uint8_t* p) {
  port.Decode(p);
  reserved.Decode(p + 256);
}
void ModemSetup::Encode(std::uint8_t* p) const {
  port.Encode(p);
  reserved.Encode(p + 256);
}

}  // namespace alertcommon
