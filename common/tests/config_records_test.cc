/*
 * Pins the byte layout of the configuration records and the rules of their text, password and
 * count fields. The layout tests fill a record, encode it through EncodeGuarded and compare bytes
 * at literal offsets, so a field that moves in the codec fails here instead of taking the test
 * along. The remaining tests cover cut and unterminated text, the scrambling of passwords and the
 * limit on attachments.
 */
#include "common/config_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace alertcommon {
namespace {

// Encodes `record` into a buffer one byte larger than it, so a write past
// its size shows in the guard byte.
template <typename T>
std::vector<std::uint8_t> EncodeGuarded(const T& record) {
  // The filler also exposes bytes that Encode skips, since they would show 0xEE where a test wants
  // zero.
  std::vector<std::uint8_t> out(T::kSize + 1, 0xEE);
  record.Encode(out.data());
  // ASSERT_EQ would not compile here, as it returns without a value.
  EXPECT_EQ(out[T::kSize], 0xEE) << "wrote past the record";
  out.pop_back();
  return out;
}

// Checks the whole field, so leftovers after the text fail too. A failed ASSERT leaves this helper
// but not the test that called it.
void ExpectText(const std::vector<std::uint8_t>& bytes, std::size_t at, const std::string& text,
                std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    std::uint8_t want = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
    ASSERT_EQ(bytes[at + i], want) << "offset " << at + i;
  }
}

// The text offsets follow from the widths: 20 + 25 = 45, then 54, 59, 72, 85, and 85 + 61 = 146
// for the type. The four indexes lie four bytes apart, and the checks read their lowest byte.
TEST(ConfigRecordsTest, PagerRecipientLayout) {
  PagerRecipient p;
  p.baud_index = 4;
  p.data_bits_index = 1;
  p.parity_index = 2;
  p.stop_bits_index = 1;
  p.number.Set("5551234");
  p.pager_id.Set("12345678");
  p.site_id.Set("SITE");
  p.connect_delay.Set(",,,");
  p.message_delay.Set(",");
  p.owner.Set("Operator");
  p.type = kPagerAlpha;
  auto b = EncodeGuarded(p);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(b[8], 2);
  EXPECT_EQ(b[12], 1);
  ExpectText(b, 20, "5551234", 25);
  ExpectText(b, 45, "12345678", 9);
  ExpectText(b, 54, "SITE", 5);
  ExpectText(b, 59, ",,,", 13);
  ExpectText(b, 72, ",", 13);
  ExpectText(b, 85, "Operator", 61);
  EXPECT_EQ(b[146], 1);
  PagerRecipient back;
  back.Decode(b.data());
  EXPECT_EQ(back.owner.Get(), "Operator");
  EXPECT_EQ(back.type, kPagerAlpha);
}

TEST(ConfigRecordsTest, ListRecordLayouts) {
  EmailRecipient e;
  e.name.Set("ops@example.com");
  e.recipient_class = kRecipientCc;
  auto eb = EncodeGuarded(e);
  ExpectText(eb, 0, "ops@example.com", 52);
  EXPECT_EQ(eb[52], 2);

  SnmpManager s;
  const std::uint8_t node[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(s.ipx_node, node, 6);
  // The network follows the six node bytes, so its index 3 lands at 6 + 3 = 9.
  s.ipx_network[3] = 9;
  const std::uint8_t ip[4] = {10, 1, 2, 3};
  std::memcpy(s.ipv4, ip, 4);
  s.name.Set("nms");
  // The two transport flags are separate bits that combine to 3 at offset 67.
  s.transports = kSnmpOverIp | kSnmpOverIpx;
  auto sb = EncodeGuarded(s);
  EXPECT_EQ(std::vector<std::uint8_t>(sb.begin(), sb.begin() + 6), std::vector<std::uint8_t>(node, node + 6));
  EXPECT_EQ(sb[9], 9);
  EXPECT_EQ(std::vector<std::uint8_t>(sb.begin() + 12, sb.begin() + 16), std::vector<std::uint8_t>(ip, ip + 4));
  ExpectText(sb, 16, "nms", 51);
  EXPECT_EQ(sb[67], 3);

  PrintQueueRecipient q;
  q.user.Set("printer");
  q.password.Set("secret");
  q.queue.Set("\\\\SERVER\\LASER");
  auto qb = EncodeGuarded(q);
  ExpectText(qb, 0, "printer", 49);
  ExpectText(qb, 49, "secret", 51);  // kept as entered
  ExpectText(qb, 100, "\\\\SERVER\\LASER", 108);

  BroadcastRecipient r;
  r.name.Set("SALES*");
  ExpectText(EncodeGuarded(r), 0, "SALES*", 52);

  ModemSetup m;
  m.port.Set("COM2");
  auto mb = EncodeGuarded(m);
  ExpectText(mb, 0, "COM2", 256);
}

// Headers are 73 bytes apart, so the third starts at 146. The e-mail part starts at 464: receipt,
// profile at 468, password at 468 + 49 = 517, subject at 566. Attachment paths follow their
// four-byte count at 1036, 256 bytes each.
TEST(ConfigRecordsTest, MethodSettingsLayout) {
  MethodSettings s;
  s.ticket.header[0].Set("Header one");
  s.ticket.header[2].Set("Header three");
  s.email.return_receipt = 1;
  s.email.profile.Set("alerts");
  s.email.SetPassword("pw");
  s.email.subject.Set("Backup alert");
  s.attachments.count = 2;
  s.attachments.path[1].Set("C:\\LOGS\\B.TXT");
  // Setting the first and last of the 250 bytes pins both ends of the field: 3694 + 249 = 3943.
  s.pager_text.bytes[0] = 'P';
  s.pager_text.bytes[249] = 'Z';
  auto b = EncodeGuarded(s);
  ExpectText(b, 0, "Header one", 73);
  ExpectText(b, 146, "Header three", 73);
  EXPECT_EQ(b[464], 1);
  ExpectText(b, 468, "alerts", 49);
  // The password is padded with zeros to 48 bytes before scrambling, so the padding is scrambled
  // as well and must match.
  std::uint8_t plain[48] = {'p', 'w'};
  std::uint8_t scrambled[48];
  ScrambleField(plain, scrambled);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 517, b.begin() + 565),
            std::vector<std::uint8_t>(scrambled, scrambled + 48));
  EXPECT_EQ(b[565], 0);  // the 49th password byte
  ExpectText(b, 566, "Backup alert", 255);
  EXPECT_EQ(b[1032], 2);
  ExpectText(b, 1036 + 256, "C:\\LOGS\\B.TXT", 256);
  EXPECT_EQ(b[3694], 'P');
  EXPECT_EQ(b[3943], 'Z');
}

// Decoded text may fill its field with no NUL, and Get then stops at the width. Set keeps a place
// for the NUL, so four bytes hold three characters.
TEST(ConfigRecordsTest, UnterminatedTextStopsAtTheField) {
  std::uint8_t raw[52];
  std::memset(raw, 'A', sizeof raw);
  BroadcastRecipient r;
  r.Decode(raw);
  EXPECT_EQ(r.name.Get(), std::string(52, 'A'));
  TextField<4> f;
  f.Set("toolong");
  EXPECT_EQ(f.Get(), "too");
}

TEST(ScrambleFieldTest, TwiceIsTheIdentityAndInPlaceWorks) {
  std::uint8_t field[48] = {'s', 'e', 'c', 'r', 'e', 't'};
  std::uint8_t original[48];
  std::memcpy(original, field, sizeof field);
  std::uint8_t once[48];
  ScrambleField(field, once);
  // Without this check a scramble that changed nothing would pass the round trip below.
  EXPECT_NE(std::memcmp(once, original, 48), 0);
  ScrambleField(once, once);
  EXPECT_EQ(std::memcmp(once, original, 48), 0);
}

// Of 60 characters 47 are kept, so the 48 scrambled bytes still include a terminator. Byte 48 lies
// outside the scramble and stays zero.
TEST(EmailSettingsTest, PasswordIsStoredScrambledAndCut) {
  EmailSettings e;
  e.SetPassword(std::string(60, 'p'));
  EXPECT_EQ(e.Password(), std::string(47, 'p'));
  EXPECT_EQ(e.password[48], 0);
  EXPECT_NE(e.password[0], 'p');
}

// 0x10002 has 2 in its low sixteen bits. -1 has 0xFFFF there, read as 65535 and limited to 10; a
// signed reading would give a negative count.
TEST(EmailAttachmentsTest, CountUsesLowSixteenBitsWithinTen) {
  EmailAttachments a;
  struct {
    std::int32_t count;
    int used;
  } cases[] = {{0, 0}, {3, 3}, {10, 10}, {11, 10}, {0x10002, 2}, {-1, 10}};
  for (const auto& c : cases) {
    a.count = c.count;
    EXPECT_EQ(a.used(), c.used) << c.count;
  }
}

}  // namespace
}  // namespace alertcommon
