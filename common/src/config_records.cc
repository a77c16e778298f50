/*
 * Converts the fixed-size configuration records to and from little-endian bytes. Each record's
 * offsets stand in one field template, and the codec macro near the end runs that template with a
 * FieldReader to decode and a FieldWriter to encode, so both directions share one layout. Nested
 * records are reached through io.Field, which calls their own codec at the given offset. No codec
 * checks a length, so the caller must supply kSize bytes. The e-mail password passes through still
 * scrambled; only Password and SetPassword convert it.
 */
#include "common/config_records.h"

namespace alertcommon {

// Sizes as the files lay them out; a change here would break every stored file.
static_assert(MethodEnableFlags::kSize == 12);
// These compare the declared kSize values, not sizeof: fields are copied one by one, so padding in
// the structs never reaches a file. The offsets in the templates below are separate and must be
// changed along with a size.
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

// XOR is its own inverse, so one function serves both directions. A zero byte comes out as the
// table's byte at that index, so an empty text is not stored as zeros.
void ScrambleField(const std::uint8_t* input, std::uint8_t* output) {
  for (int i = 0; i < 48; ++i) output[i] = kScrambleTable[i] ^ input[i];
}

namespace {

// Each record's fields at their offsets, for both directions.
template <typename R, typename IO>
void FlagFields(R& r, IO& io) { io.Bytes(0, r.bytes, MethodEnableFlags::kSize); }

template <typename R, typename IO>
void CountFields(R& r, IO& io) {
  // Two bytes per slot: slot 7 ends at byte 15. Slots 2, 4 and 5 have no list, but their counts
  // are still carried through.
  for (int i = 0; i < kSlotCount; ++i) io.I16(2 * i, r.count[i]);
  io.Field(16, r.reserved);
}

template <typename R, typename IO>
void TicketFields(R& r, IO& io) {
  for (int i = 0; i < 3; ++i) io.Field(73 * i, r.header[i]);
  io.Field(219, r.reserved);
}

template <typename R, typename IO>
void EmailFields(R& r, IO& io) {
  io.I32(0, r.return_receipt);
  io.Field(4, r.profile);
  io.Bytes(EmailSettings::kPasswordOffset, r.password, sizeof r.password);
  io.Field(102, r.subject);
  io.Field(357, r.reserved);
}

template <typename R, typename IO>
void AttachmentFields(R& r, IO& io) {
  io.I32(0, r.count);
  // All ten paths are copied whatever count says; the last starts at 4 + 256 * 9 = 2308 and ends
  // at 2564.
  for (int i = 0; i < EmailAttachments::kMax; ++i) io.Field(4 + 256 * i, r.path[i]);
}

template <typename R, typename IO>
void MethodSettingsFields(R& r, IO& io) {
  io.Field(0, r.ticket);
  io.Field(232, r.reserved1);
  io.Field(464, r.email);
  io.Field(924, r.reserved2);
  // 973 is 924 + 49, and the 48 bytes end at 1021, where reserved3 starts.
  io.Field(MethodSettings::kReservedScrambledOffset, r.reserved_scrambled);
  io.Field(1021, r.reserved3);
  io.Field(1032, r.attachments);
  io.Field(3596, r.reserved4);
  io.Field(3694, r.pager_text);
}

template <typename R, typename IO>
void PagerFields(R& r, IO& io) {
  io.I32(0, r.baud_index);
  io.I32(4, r.data_bits_index);
  io.I32(8, r.parity_index);
  io.I32(12, r.stop_bits_index);
  io.Field(16, r.reserved1);
  io.Field(20, r.number);
  io.Field(45, r.pager_id);
  io.Field(54, r.site_id);
  io.Field(59, r.connect_delay);
  io.Field(72, r.message_delay);
  io.Field(85, r.owner);
  io.U8(146, r.type);
  io.U8(147, r.reserved2);
}

template <typename R, typename IO>
void EmailRecipientFields(R& r, IO& io) {
  io.Field(0, r.name);
  io.I32(52, r.recipient_class);
}

template <typename R, typename IO>
void SnmpFields(R& r, IO& io) {
  io.Bytes(0, r.ipx_node, 6);
  io.Bytes(6, r.ipx_network, 4);
  io.Field(10, r.reserved);
  // Copied as bytes rather than through I32, which keeps network order on any host.
  io.Bytes(12, r.ipv4, 4);
  io.Field(16, r.name);
  io.U8(67, r.transports);
}

template <typename R, typename IO>
void PrintQueueFields(R& r, IO& io) {
  io.Field(0, r.user);
  io.Field(49, r.password);
  io.Field(100, r.queue);
}

template <typename R, typename IO>
void ModemFields(R& r, IO& io) {
  io.Field(0, r.port);
  io.Field(256, r.reserved);
}

}  // namespace

#define ALERT_RECORD_CODEC(Type, Fields)                                          \
  void Type::Decode(const std::uint8_t* p) { FieldReader io{p}; Fields(*this, io); } \
  void Type::Encode(std::uint8_t* p) const { FieldWriter io{p}; Fields(*this, io); }

// BroadcastRecipient is absent here because its codec is inline in the header.
ALERT_RECORD_CODEC(MethodEnableFlags, FlagFields)
ALERT_RECORD_CODEC(RecipientCounts, CountFields)
ALERT_RECORD_CODEC(TicketSettings, TicketFields)
ALERT_RECORD_CODEC(EmailSettings, EmailFields)
ALERT_RECORD_CODEC(EmailAttachments, AttachmentFields)
ALERT_RECORD_CODEC(MethodSettings, MethodSettingsFields)
ALERT_RECORD_CODEC(PagerRecipient, PagerFields)
ALERT_RECORD_CODEC(EmailRecipient, EmailRecipientFields)
ALERT_RECORD_CODEC(SnmpManager, SnmpFields)
ALERT_RECORD_CODEC(PrintQueueRecipient, PrintQueueFields)
ALERT_RECORD_CODEC(ModemSetup, ModemFields)

#undef ALERT_RECORD_CODEC

std::string EmailSettings::Password() const {
  // One byte longer than the scrambled part, so the text ends even if all 48 descrambled bytes are
  // nonzero.
  std::uint8_t plain[49] = {};
  ScrambleField(password, plain);
  plain[48] = 0;
  return std::string(reinterpret_cast<const char*>(plain));
}

void EmailSettings::SetPassword(const std::string& text) {
  std::uint8_t plain[48] = {};
  // The limit of 47 leaves at least one zero in the 48 bytes, and that padding is scrambled along
  // with the text.
  std::memcpy(plain, text.data(), text.size() < 47 ? text.size() : 47);
  ScrambleField(plain, password);
  password[48] = 0;
}

int EmailAttachments::used() const {
  // The mask makes the number nonnegative before the cap: 0x10003 gives 3, and -1 gives 65535,
  // which becomes 10.
  int n = static_cast<std::uint16_t>(count & 0xFFFF);
  return n > kMax ? kMax : n;
}

}  // namespace alertcommon
