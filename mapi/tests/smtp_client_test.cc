/*
 * Checks the two pure steps of building a mail, with no server involved: the order of text and
 * files in the body, and the header lines. Body layouts are folded into short strings so that a
 * table can compare them, while headers are compared by index, which makes their order part of
 * what is tested.
 */
#include "smtp_client.h"

#include <gtest/gtest.h>

namespace vxmapi {
namespace {

// Writes a file as [name] and text as (text), so "()" means one empty text piece, unlike "" for no
// pieces at all.
std::string Describe(const OutgoingMail& mail) {
  std::string out;
  for (const BodyPiece& p : LayOutBody(mail)) {
    out += p.is_file ? "[" + mail.files[p.file].file_name + "]" : "(" + p.text + ")";
  }
  return out;
}

TEST(LayOutBodyTest, FilesTakeThePlaceOfTheirCharacter) {
  struct Case {
    std::string text;
    std::vector<std::uint32_t> positions;
    const char* expected;
  } cases[] = {
      {" disk full", {}, "( disk full)"},
      {" disk full", {0, 0, 0}, "[f0][f1][f2](disk full)"},
      {"ab cd", {2}, "(ab)[f0](cd)"},
      {"ab cd", {MAPI_NO_POSITION, 0}, "[f1](b cd)[f0]"},
      {"ab", {7}, "(ab)[f0]"},  // past the end: appended
      {"", {}, "()"},
      {" ", {0}, "[f0]"},
  };
  // Files sharing a position use up one character together: {0, 0, 0} drops a single space and
  // keeps the files in order.
  for (const Case& c : cases) {
    OutgoingMail mail;
    mail.note_text = c.text;
    for (std::size_t i = 0; i < c.positions.size(); ++i) {
      mail.files.push_back({"/x", "f" + std::to_string(i), c.positions[i]});
    }
    EXPECT_EQ(Describe(mail), c.expected) << c.text;
  }
}

TEST(MailHeadersTest, HeadersAreSafeAndComplete) {
  OutgoingMail mail;
  mail.from = {"Alert \"Server\"", "alert@example.com"};
  mail.to = {{"Ops", "ops@example.com"}, {"", "bob@example.com"}};
  mail.cc = {{"J\xc3\xbcrgen", "j@example.com"}};
  mail.subject = "Disk full\r\nBcc: victim@example.com";
  std::vector<std::string> h = MailHeaders(mail, 1797912308);  // 2026-12-22 04:05:08 UTC
  EXPECT_EQ(h[0], "Date: Tue, 22 Dec 2026 04:05:08 +0000");
  EXPECT_EQ(h[1], "From: \"Alert \\\"Server\\\"\" <alert@example.com>");
  EXPECT_EQ(h[2], "To: \"Ops\" <ops@example.com>, <bob@example.com>");
  EXPECT_EQ(h[3], "Cc: =?utf-8?B?SsO8cmdlbg==?= <j@example.com>");
  // CR and LF each become a space, hence the two spaces.
  EXPECT_EQ(h[4], "Subject: Disk full  Bcc: victim@example.com");  // no header of its own
  EXPECT_EQ(h[5].rfind("Message-ID: <1797912308.", 0), 0u);
  EXPECT_EQ(h.size(), 6u);
  mail.receipt_requested = true;
  EXPECT_EQ(MailHeaders(mail, 0).back(), "Disposition-Notification-To: <alert@example.com>");
  // A lone E9 byte is not valid UTF-8, unlike the C3 BC in the Cc name, so the charset label
  // differs.
  mail.subject = "caf\xe9";  // the Windows code page
  EXPECT_EQ(MailHeaders(mail, 0)[4], "Subject: =?windows-1252?B?Y2Fm6Q==?=");
}

}  // namespace
}  // namespace vxmapi
