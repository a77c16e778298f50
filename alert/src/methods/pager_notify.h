// Numeric and alphanumeric pagers, called through the Hayes modem.
//
// A numeric page is sent as touch-tone digits in two dial commands; an
// alphanumeric page with the Telocator Alphanumeric Protocol in automatic
// mode: logon "PG1" without password, one message block with its
// three-character checksum, logoff.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/config_records.h"
#include "modem_port.h"
#include "notify_method.h"

namespace alert {

// TAP control characters.
inline constexpr char kTapCr = 0x0D;
inline constexpr char kTapEsc = 0x1B;
inline constexpr char kTapStx = 0x02;
inline constexpr char kTapEtx = 0x03;
inline constexpr char kTapEot = 0x04;
inline constexpr char kTapAck = 0x06;
inline constexpr char kTapRs = 0x1E;

inline constexpr std::size_t kTapMaxMessage = 239;  // characters per block

// The line settings a pager record's four indexes stand for.
struct PagerLine {
  std::uint32_t baud = 0;
  std::uint8_t data_bits = 0;
  std::uint8_t parity = 0;     // platform code
  std::uint8_t stop_bits = 0;  // platform code
};

// False when an index lies outside its table (a damaged record).
bool PagerLineSettings(const alertcommon::PagerRecipient& pager, PagerLine* line);

enum class DialVariant { kNumeric, kAlpha };

// Dials the pager: the modem result code of the last dial command.
int DialPhone(ModemPort& port, const alertcommon::PagerRecipient& pager, DialVariant variant);

// "ATDT" + number + connection delay + pager ID + ";" CR.
std::string NumericDialCommand(const alertcommon::PagerRecipient& pager);
// "ATDT" + message delay + at most L characters of the message + site ID +
// "00;" CR. Only touch-tone digits, "*", "#" and "," of the message reach
// the modem: anything else could end the dial string and start a command.
std::string NumericMessageCommand(const alertcommon::PagerRecipient& pager, std::uint16_t length,
                                  std::string_view message);

// The first min(L, 240) - 1 characters of the message, for a TAP block.
// A control character inside the message becomes a space, since CR separates
// fields and STX, ETX, EOT and ESC frame the protocol.
std::string TapMessageText(std::uint16_t length, std::string_view message);
// The three checksum characters of `block` (STX through ETX).
std::string TapChecksum(std::string_view block);
// STX, pager ID, CR, text, CR, ETX, checksum, CR.
std::string TapBlock(std::string_view pager_id, std::string_view text);

enum class TapAnswer { kNone, kAccepted, kRefused, kDisconnected };
// CR ACK CR accepts, CR RS CR refuses, ESC EOT CR disconnects; looked for in
// that order, each at every occurrence of its character.
TapAnswer FindTapAnswer(std::string_view reply);

// One numeric page: 0 when the message dial was answered "OK", else a code.
int SendNumericPage(ServiceContext& context, ModemPort& port,
                    const alertcommon::PagerRecipient& pager, std::uint16_t length,
                    std::string_view message);

// One alphanumeric page: 0 when it ran to its end (also when the terminal
// refused the logon or the block), -1 when no "ID=" prompt came, else the
// dial or attach code.
int SendAlphaPage(ServiceContext& context, ModemPort& port,
                  const alertcommon::PagerRecipient& pager, std::uint16_t length,
                  std::string_view message);

// What both pager methods do, for the pagers of one type.
class CPagerNotify : public CNotifyMethod {
 public:
  using PageRoutine = int (*)(ServiceContext&, ModemPort&, const alertcommon::PagerRecipient&,
                              std::uint16_t, std::string_view);

  CPagerNotify(ServiceContext& context, const AlertRecord& record, std::uint8_t type,
               PageRoutine page)
      : CNotifyMethod(context, record), type_(type), page_(page) {}

  // Loads the pagers (slot 1, with the fall-back to the default
  // configuration), finds the modem and pages every pager of the type, each
  // once more when the first page fails.
  void Run() override;

 private:
  const std::uint8_t type_;
  const PageRoutine page_;
  std::vector<alertcommon::PagerRecipient> pagers_;
  alertcommon::RawField<250> pager_text_;  // handed out with the list, not used
  std::unique_ptr<ModemPort> modem_;
};

// Action bit 0x02: every numeric pager (type 0) of the application.
class CNumPagerNotify : public CPagerNotify {
 public:
  CNumPagerNotify(ServiceContext& context, const AlertRecord& record)
      : CPagerNotify(context, record, alertcommon::kPagerNumeric, &SendNumericPage) {}
};

// Action bit 0x04: every alphanumeric pager (type 1) of the application.
class CAlphaPagerNotify : public CPagerNotify {
 public:
  CAlphaPagerNotify(ServiceContext& context, const AlertRecord& record)
      : CPagerNotify(context, record, alertcommon::kPagerAlpha, &SendAlphaPage) {}
};

}  // namespace alert
