/*
 * Pages an alert's recipients over a modem. Run loads the pagers, creates one ModemPort and passes
 * it, with each pager of its own type, to the page routine given to the constructor. Both page
 * routines attach the line, dial, transmit and hang up on that shared port, so every way out after
 * a successful attach has to close it before the next pager's turn. The command and block builders
 * only make strings and leave the port alone.
 */
#include "methods/pager_notify.h"

#include <algorithm>
#include <cstdio>

#include "common/config_store.h"
#include "methods/method_table.h"
#include "plat/error.h"
#include "plat/text.h"

namespace alert {

using alertcommon::PagerRecipient;

namespace {

// Index tables of a pager record's line settings.
constexpr std::uint32_t kBaudRates[] = {300, 1200, 2400, 4800, 9600};
constexpr std::uint8_t kDataBits[] = {7, 8};
constexpr std::uint8_t kParities[] = {plat::NOPARITY, plat::EVENPARITY, plat::ODDPARITY};
constexpr std::uint8_t kStopBits[] = {plat::ONESTOPBIT, plat::TWOSTOPBITS};

constexpr std::uint32_t kNumericResultWaitMs = 20000;
constexpr std::uint32_t kAlphaDialWaitMs = 60000;
// Counts the first dial too, so a failing number gets the first call and four redials.
constexpr int kAlphaDialAttempts = 5;
constexpr std::uint32_t kRedialPauseMs = 1000;
constexpr std::uint32_t kConnectPauseMs = 2000;
// Without any prompt this costs up to 5 * (10 + 2) = 60 seconds, the reply wait plus the pause for
// each try.
constexpr int kPromptAttempts = 5;
constexpr std::uint32_t kTapReplyWaitMs = 10000;
constexpr std::uint32_t kPromptPauseMs = 2000;
constexpr int kLogonAttempts = 5;
constexpr int kBlockAttempts = 5;
constexpr std::uint32_t kBlockRetryPauseMs = 1000;

constexpr const char* kOffHookCommand = "ATE0M0H1\r";
constexpr std::string_view kPrompt = "ID=";
// An array without a closing NUL, so it must be written together with its sizeof, here 5 bytes;
// kLogoff is the same with 2.
constexpr char kLogon[] = {kTapEsc, 'P', 'G', '1', kTapCr};
constexpr char kLogoff[] = {kTapEot, kTapCr};

// Baud index 3 gives 4800, while -1 or 5 returns false and leaves *out as it was.
template <typename T, std::size_t N>
bool Pick(const T (&table)[N], std::int32_t index, T* out) {
  if (index < 0 || static_cast<std::size_t>(index) >= N) return false;
  *out = table[index];
  return true;
}

// The comma is the Hayes pause character, so a message may carry pauses between groups of digits.
bool IsDialDigit(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#' || c == ','; }

// The line settings, or the attach error of a record whose indexes lie
// outside the tables (a damaged file): such a page is not tried on a guess.
int AttachFor(ModemPort& port, const PagerRecipient& pager) {
  PagerLine line;
  if (!PagerLineSettings(pager, &line)) return static_cast<int>(plat::kErrInvalidParameter);
  // Stop bits go before parity here, the reverse of the field order in PagerLine; both are
  // std::uint8_t, so swapping them would still compile.
  return port.AttachModem(line.baud, line.data_bits, line.stop_bits, line.parity);
}

// Close comes last because the two calls before it still need the open port.
void HangUp(ModemPort& port) {
  port.DropLine();
  port.InitModem();
  port.Close();
}

}  // namespace

// Stops at the first bad index, so after false the line may be partly filled and must not be used.
bool PagerLineSettings(const PagerRecipient& pager, PagerLine* line) {
  return Pick(kBaudRates, pager.baud_index, &line->baud) &&
         Pick(kDataBits, pager.data_bits_index, &line->data_bits) &&
         Pick(kParities, pager.parity_index, &line->parity) &&
         Pick(kStopBits, pager.stop_bits_index, &line->stop_bits);
}

// The final ";" keeps the modem in command mode after dialling, so it reports a result without
// waiting for a carrier, and NumericMessageCommand can send more digits on the same call.
std::string NumericDialCommand(const PagerRecipient& pager) {
  return "ATDT" + pager.number.Get() + pager.connect_delay.Get() + pager.pager_id.Get() + ";\r";
}

std::string NumericMessageCommand(const PagerRecipient& pager, std::uint16_t length,
                                  std::string_view message) {
  std::string command = "ATDT";
  if (!pager.message_delay.empty()) command += pager.message_delay.Get();
  // The cut to length comes before the filter, so dropped characters use up length as well:
  // "555-1234" with length 5 leaves "5551".
  for (char c : alertcommon::UpToNul(message.substr(0, length))) {
    if (IsDialDigit(c)) command += c;
  }
  if (!pager.site_id.empty()) command += pager.site_id.Get();
  command += "00;\r";
  return command;
}

std::string TapMessageText(std::uint16_t length, std::string_view message) {
  // One less than length is taken: 6 gives 5 characters and 300 gives 239. Zero is handled apart
  // because the unsigned subtraction would wrap.
  std::size_t n = length == 0 ? 0 : std::min<std::size_t>(length, kTapMaxMessage + 1) - 1;
  std::string text;
  for (char c : alertcommon::UpToNul(message.substr(0, n))) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would turn
    // into spaces.
    text += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  return text;
}

// Adds the low seven bits of each byte and writes the lowest 12 bits of the sum as three groups of
// four, each plus 0x30. Values 10 to 15 therefore become ":" to "?", not letters: a sum of 0x1BF
// gives "1;?".
std::string TapChecksum(std::string_view block) {
  unsigned sum = 0;
  for (char c : block) sum += static_cast<unsigned char>(c) & 0x7F;
  sum &= 0xFFF;
  std::string out(3, '0');
  out[0] = static_cast<char>(0x30 + ((sum >> 8) & 0xF));
  out[1] = static_cast<char>(0x30 + ((sum >> 4) & 0xF));
  out[2] = static_cast<char>(0x30 + (sum & 0xF));
  return out;
}

std::string TapBlock(std::string_view pager_id, std::string_view text) {
  std::string block;
  block += kTapStx;
  block += pager_id;
  block += kTapCr;
  block += text;
  block += kTapCr;
  block += kTapEtx;
  // Taken while the block ends in ETX, so neither the checksum nor the last CR is part of the sum.
  // For ID "1" and text "A" the sum is 2 + 49 + 13 + 65 + 13 + 3 = 145 = 0x91, giving "091".
  std::string checksum = TapChecksum(block);
  block += checksum;
  block += kTapCr;
  return block;
}

TapAnswer FindTapAnswer(std::string_view reply) {
  auto framed = [&](char what, char before) {
    // Looks only at positions with a neighbour on both sides; writing i + 1 < size keeps an empty
    // reply from wrapping the unsigned size.
    for (std::size_t i = 1; i + 1 < reply.size(); ++i) {
      if (reply[i] == what && reply[i - 1] == before && reply[i + 1] == kTapCr) return true;
    }
    return false;
  };
  // Acceptance is tested first, so a reply holding both an accepting and a refusing sequence
  // counts as accepted.
  if (framed(kTapAck, kTapCr)) return TapAnswer::kAccepted;
  if (framed(kTapRs, kTapCr)) return TapAnswer::kRefused;
  if (framed(kTapEot, kTapEsc)) return TapAnswer::kDisconnected;
  return TapAnswer::kNone;
}

int DialPhone(ModemPort& port, const PagerRecipient& pager, DialVariant variant) {
  if (variant == DialVariant::kNumeric) {
    port.WriteCommBlock(kOffHookCommand);
    // Waits for the off-hook command to be answered before dialling, but drops that result; the
    // caller sees the dial's result alone.
    port.GetModemResult(kNumericResultWaitMs);
    port.WriteCommBlock(NumericDialCommand(pager));
    return port.GetModemResult(kNumericResultWaitMs);
  }
  // No ";" here: the modem must go on to connect with the terminal, hence the longer wait and the
  // kModemConnect result that SendAlphaPage looks for.
  port.WriteCommBlock("ATDT" + pager.number.Get() + "\r");
  return port.GetModemResult(kAlphaDialWaitMs);
}

int SendNumericPage(ServiceContext& context, ModemPort& port, const PagerRecipient& pager,
                    std::uint16_t length, std::string_view message) {
  ActivityLog& log = context.log;
  log.LogMessage("Start sending Numerical pager\r\n");
  // The message comes from the queue and the pager from a configuration
  // file, both in Home where others write: control characters are escaped
  // in the log so neither can forge a line.
  const std::string text = plat::EscapeControl(alertcommon::UpToNul(message));
  log.LogMessage("%s\r\n", text.c_str());
  int err = AttachFor(port, pager);
  if (err != 0) {
    log.LogMessage("Cannot Attach Modem. Error:%d\r\n", err);
    return err;
  }
  char paging[128];
  std::snprintf(paging, sizeof paging, "   Paging - %s/%s\r\n",
                plat::EscapeControl(pager.number.Get()).c_str(),
                plat::EscapeControl(pager.pager_id.Get()).c_str());
  log.LogMessage("%s\r\n", paging);

  int result = DialPhone(port, pager, DialVariant::kNumeric);
  if (result != 0) {
    port.Close();
    log.LogMessage("Cannot DialPhone. Error:%d\r\n", result);
    return result;
  }
  // Relies on the call from DialPhone still being up; the second ATDT just adds touch-tones to it.
  port.WriteCommBlock(NumericMessageCommand(pager, length, message));
  // The answer is awaited before HangUp, which would otherwise cut the digits off.
  result = port.GetModemResult(kNumericResultWaitMs);
  HangUp(port);
  return result;
}

// Runs connect, prompt, logon, block and logoff in turn, each step needing the one before. Run
// repeats a page on a nonzero return, so a failed attach, dial or prompt is tried again from the
// start, while a refused logon or block is not.
int SendAlphaPage(ServiceContext& context, ModemPort& port, const PagerRecipient& pager,
                  std::uint16_t length, std::string_view message) {
  ActivityLog& log = context.log;
  plat::Clock& clock = context.platform.clock();
  log.LogMessage("Start sending Alphanumerical Pager\r\n");
  int err = AttachFor(port, pager);
  if (err != 0) {
    log.LogMessage("Cannot Attach Modem. Error:%d\r\n", err);
    return err;
  }
  log.LogMessage("   Paging- %s/%s\r\n", plat::EscapeControl(pager.number.Get()).c_str(),
                 plat::EscapeControl(pager.pager_id.Get()).c_str());

  // Connect.
  int result = DialPhone(port, pager, DialVariant::kAlpha);
  int failures = 0;
  while (result != kModemConnect) {
    ++failures;
    log.LogMessage("Cannot DialPhone. Error:%d, Retry %d\r\n", result, failures);
    port.DropLine();
    port.InitModem();
    clock.Sleep(kRedialPauseMs);
    // Checked after the modem reset and the pause, so the fifth failure goes through both before
    // the port closes. With the repeat in Run, a dead number can be dialled ten times.
    if (failures == kAlphaDialAttempts) {
      port.Close();
      log.LogMessage("Cannot DialPhone. Error:%d\r\n", result);
      return result;
    }
    result = DialPhone(port, pager, DialVariant::kAlpha);
  }

  // Prompt: CRs until the terminal asks for the ID.
  ModemReply reply;
  clock.Sleep(kConnectPauseMs);
  bool prompted = false;
  for (int i = 0; i < kPromptAttempts && !prompted; ++i) {
    port.WriteCommBlock(std::string_view(&kTapCr, 1));
    // Empties the reply before each read, so the prompt is looked for in this try's data and not
    // in an earlier one's.
    reply.Clear();
    if (port.GetModemData(kTapReplyWaitMs, &reply) == 0) {
      prompted = reply.text().find(kPrompt) != std::string_view::npos;
    }
    // Also runs after the prompt was found, which puts two seconds between "ID=" and the first
    // logon.
    clock.Sleep(kPromptPauseMs);
  }
  if (!prompted) {
    log.LogMessage("ALERT: No Message Go ahead - Hanging up line\r\n");
    HangUp(port);
    return -1;
  }

  // Logon: accepted when the reply ends with the go-ahead ESC "[p" and one
  // more character (normally CR).
  bool logged_on = false;
  for (int i = 0; i < kLogonAttempts && !logged_on; ++i) {
    port.WriteCommBlock(kLogon, sizeof kLogon);
    port.GetModemData(kTapReplyWaitMs, &reply);
    std::string_view t = reply.text();
    // Counts back from the end, so the size test must come first to keep the unsigned indexes from
    // wrapping.
    logged_on = t.size() >= 4 && t[t.size() - 4] == kTapEsc && t[t.size() - 3] == '[' &&
                t[t.size() - 2] == 'p';
  }
  if (!logged_on) {
    HangUp(port);
    return 0;
  }

  // Transmit the block until the terminal answers it.
  const std::string block = TapBlock(pager.pager_id.Get(), TapMessageText(length, message));
  TapAnswer answer = TapAnswer::kNone;
  for (int i = 0; i < kBlockAttempts; ++i) {
    port.WriteCommBlock(block);
    port.GetModemData(kTapReplyWaitMs, &reply);
    answer = FindTapAnswer(reply.text());
    // Any answer ends the loop, a refusal or disconnect as well; only silence or an unrecognised
    // reply has the same block sent again.
    if (answer != TapAnswer::kNone) break;
    clock.Sleep(kBlockRetryPauseMs);
  }

  // Sent whatever the answer was, so the terminal is told the session is over before the line
  // drops.
  port.WriteCommBlock(kLogoff, sizeof kLogoff);
  if (answer == TapAnswer::kNone) log.LogMessage("Failed to send to Pager.\r\n");
  HangUp(port);
  return 0;
}

void CPagerNotify::Run() {
  alertcommon::MethodConfig loaded;
  if (!LoadRecipients(alertcommon::kSlotPager, &loaded)) return;
  pagers_ = std::move(loaded.config.pagers);
  pager_text_ = loaded.config.settings.pager_text;

  std::string port_name;
  if (!context_.config.LoadModemSetup(&port_name)) {
    context_.log.LogMessage("No Modem has been assigned\r\n");
    // Without a modem no page is tried, so the base class's count goes back to zero.
    recipient_count_ = 0;
    return;
  }
  modem_ = std::make_unique<ModemPort>(context_, port_name);

  const std::string message = record_.MessageText();
  for (const PagerRecipient& pager : pagers_) {
    // The slot's list mixes both pager types; the other type is left to the other method.
    if (pager.type != type_) continue;
    if (page_(context_, *modem_, pager, record_.message_length, message) != 0) {
      // The second result is ignored, and the loop goes on to the next pager either way.
      page_(context_, *modem_, pager, record_.message_length, message);
    }
  }
}

std::unique_ptr<CNotifyMethod> MakeNumPagerNotify(ServiceContext& context,
                                                  const AlertRecord& record) {
  return std::make_unique<CNumPagerNotify>(context, record);
}

std::unique_ptr<CNotifyMethod> MakeAlphaPagerNotify(ServiceContext& context,
                                                    const AlertRecord& record) {
  return std::make_unique<CAlphaPagerNotify>(context, record);
}

}  // namespace alert
