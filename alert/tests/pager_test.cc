/*
 * Checks how pages are built, sent and answered, first on plain strings and then through a
 * simulated modem. The string tests cover the message block with its checksum and answers, the
 * numeric dial commands and the line settings; the simulator has tests of its own because the
 * later ones rely on its records. In the end to end tests, Configure saves the pagers and the
 * modem port, StartSim puts the simulator behind COM1, and Run then executes the method for one
 * action bit. What happened is read back from the service's log and from the simulator's records.
 * Sleeps pass on a fake clock, so long time-outs cost little real time.
 */
#include "methods/pager_notify.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alert_fixture.h"
#include "common/settings.h"
#include "methods/method_table.h"
#include "pause_throughout.h"
#include "modem_sim.h"
#include "plat/test_root.h"
#include "sim_process.h"

namespace alert {
namespace {

using alertcommon::PagerRecipient;

// The fields hold table indexes, not values: here 9600 baud, 8 data bits, no parity and one stop
// bit. message_delay and site_id stay unset, so a test that needs them sets them itself.
PagerRecipient Pager(std::uint8_t type, const char* number = "5551234", const char* id = "1234") {
  PagerRecipient p;
  p.baud_index = 4;  // 9600
  p.data_bits_index = 1;
  p.parity_index = 0;
  p.stop_bits_index = 0;
  p.number.Set(number);
  p.pager_id.Set(id);
  p.connect_delay.Set(",,,");
  p.type = type;
  return p;
}

// ---- the protocol pieces ----

TEST(TapBlock, PublishedExample) {
  // The checksum adds up the bytes from STX to ETX: 2 + 202 for "1234" + 13 + 294 for "abc" + 13 +
  // 3 = 527, hex 20F. Each hex digit is added to '0', so 2, 0 and 15 become "2", "0" and "?". The
  // literals are split because a hex escape would otherwise swallow the digits after it.
  const std::string block = TapBlock("1234", TapMessageText(4, "abc"));
  EXPECT_EQ(block, std::string("\x02" "1234\rabc\r\x03" "20?\r"));
  // The simulator's own checksum, written from the published rule, agrees.
  EXPECT_EQ(modemsim::TapChecksumOf(std::string_view(block).substr(0, block.size() - 4)), "20?");
}

TEST(TapBlock, ChecksumMatchesThePublishedRule) {
  // With 239 tildes the sum is 30565, hex 7765, which is more than three digits can carry, so only
  // the low 12 bits count and give "765". The bytes above 0x7F are negative where char is signed,
  // and both sides must still add them alike.
  const std::string texts[] = {"", "x", std::string(239, '~'), "\xE1\xE2 high bits"};
  for (const std::string& text : texts) {
    std::string block = TapBlock("87654321", text);
    // A block ends in three checksum characters and a CR, so the body is everything but the last
    // four.
    std::string body = block.substr(0, block.size() - 4);
    EXPECT_EQ(TapChecksum(body), modemsim::TapChecksumOf(body)) << text;
    EXPECT_EQ(block.substr(block.size() - 4, 3), TapChecksum(body));
  }
}

// The length counts the closing NUL, so a length of 4 carries the three characters of "abc" and a
// length of 1 carries none. Zero must not wrap around when the NUL is taken off. The text is
// capped at 239 characters, and each control character becomes one space, which is why CR LF turns
// into two.
TEST(TapBlock, MessageText) {
  std::string long_message;
  for (int i = 0; i < 300; ++i) long_message += static_cast<char>('a' + i % 26);
  struct Case {
    std::uint16_t length;
    std::string message;
    std::string text;
  } cases[] = {
      {301, long_message, long_message.substr(0, 239)},  // first 239 of 300
      {4, "abc", "abc"},
      {0, "abc", ""},
      {1, "abc", ""},
      {200, "short", "short"},  // L beyond the text stops at its end
      {12, "disk\r\nfull", "disk  full"},  // CR would start a new field
      {6, std::string("a\x03" "b\x04" "c", 5), "a b c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TapMessageText(c.length, c.message), c.text) << c.length;
  }
}

// An ACK or RS counts only between two CRs, and a disconnect is ESC EOT CR. In the second row the
// first ACK has no CR before it, so the search must go on to the later one.
TEST(TapAnswers, FoundInOrderAtEveryOccurrence) {
  struct Case {
    std::string reply;
    TapAnswer answer;
  } cases[] = {
      {"211 Page accepted\r\x06\r", TapAnswer::kAccepted},
      {"\x06 bare first, later \r\x06\r", TapAnswer::kAccepted},
      {"\x06\r", TapAnswer::kNone},  // no CR before
      {"\r\x06", TapAnswer::kNone},  // no CR after
      {"\r\x1e\r", TapAnswer::kRefused},
      {"\r\x1e\r\r\x06\r", TapAnswer::kAccepted},  // ACK is looked for first
      {"\x1b\x04\r", TapAnswer::kDisconnected},
      {"\r\x04\r", TapAnswer::kNone},
      {"\r\x15\r", TapAnswer::kNone},  // NAK: transmit again
      {"", TapAnswer::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindTapAnswer(c.reply), c.answer) << c.reply;
  }
}

// A numeric page takes two commands. The first dials the number, pauses for the connect delay and
// keys in the pager id; the second sends the message. The ";" at the end brings the modem back to
// command mode, without which the second command could not follow.
TEST(NumericCommands, DialAndMessage) {
  PagerRecipient p = Pager(alertcommon::kPagerNumeric);
  EXPECT_EQ(NumericDialCommand(p), "ATDT5551234,,,1234;\r");

  p.message_delay.Set(",,");
  p.site_id.Set("77");
  // The parts are the delay ",,", the digits "4271", the site id "77" and a fixed "00". The length
  // is a plain upper limit here: 4 keeps four digits, where TapMessageText would keep three
  // characters.
  EXPECT_EQ(NumericMessageCommand(p, 4, "42715"), "ATDT,,42717700;\r");  // at most L
  EXPECT_EQ(NumericMessageCommand(p, 10, "42"), "ATDT,,427700;\r");    // up to the NUL
  // Only dial digits reach the modem: a CR or ";" in a message cannot start
  // a command of its own.
  EXPECT_EQ(NumericMessageCommand(p, 40, "12;ATH\r+++ATDT900*#"), "ATDT,,12900*#7700;\r");
  // Without a message delay or site id, only the digits and the fixed "00" remain.
  PagerRecipient bare = Pager(alertcommon::kPagerNumeric);
  EXPECT_EQ(NumericMessageCommand(bare, 3, "911"), "ATDT91100;\r");
}

// Each index is checked against its own table, and one bad index fails the whole call. The fields
// are signed, so a negative index has to be turned down as well as one past the end.
TEST(PagerLineSettings, Tables) {
  struct Case {
    int baud, bits, parity, stop;
    bool ok;
    PagerLine line;
  } cases[] = {
      {0, 0, 0, 0, true, {300, 7, plat::NOPARITY, plat::ONESTOPBIT}},
      {4, 1, 1, 1, true, {9600, 8, plat::EVENPARITY, plat::TWOSTOPBITS}},
      {2, 1, 2, 0, true, {2400, 8, plat::ODDPARITY, plat::ONESTOPBIT}},
      {5, 0, 0, 0, false, {}},
      {0, 2, 0, 0, false, {}},
      {0, 0, 3, 0, false, {}},
      {0, 0, 0, -1, false, {}},
  };
  for (const Case& c : cases) {
    PagerRecipient p;
    p.baud_index = c.baud;
    p.data_bits_index = c.bits;
    p.parity_index = c.parity;
    p.stop_bits_index = c.stop;
    PagerLine line;
    ASSERT_EQ(PagerLineSettings(p, &line), c.ok) << c.baud << c.bits << c.parity << c.stop;
    // A refused row has no expected line, so there is nothing to compare.
    if (!c.ok) continue;
    EXPECT_EQ(line.baud, c.line.baud);
    EXPECT_EQ(line.data_bits, c.line.data_bits);
    EXPECT_EQ(line.parity, c.line.parity);
    EXPECT_EQ(line.stop_bits, c.line.stop_bits);
  }
}

TEST(ModemSimulator, DialScripts) {
  std::vector<std::string> script;
  // Script words may be in lower case, and an underscore stands for the space in a result such as
  // NO ANSWER. An unknown word makes the whole script fail.
  EXPECT_TRUE(modemsim::ParseScript("busy,NO_ANSWER,silent,CONNECT", &script));
  EXPECT_EQ(script, (std::vector<std::string>{"BUSY", "NO ANSWER", "SILENT", "CONNECT"}));
  std::vector<std::string> bad;
  EXPECT_FALSE(modemsim::ParseScript("BUSY,RINGING", &bad));

  std::string sent;
  std::vector<std::string> records;
  modemsim::ModemSim sim({script, false, false, false, "ACK"},
                         [&](std::string_view b) { sent.append(b); },
                         [&](const std::string& r) { records.push_back(r); });
  // Turns the echo off, so that sent holds only the results.
  sim.Receive("ATE0\r");
  const char* answers[] = {"\r\nBUSY\r\n", "\r\nNO ANSWER\r\n", "", "\r\nCONNECT 9600\r\n"};
  for (const char* answer : answers) {
    sent.clear();
    sim.Receive("ATE0DT5551234\r");
    EXPECT_EQ(sent, answer);
  }
  // The silent dial is recorded too, although nothing was sent back for it.
  EXPECT_EQ(std::count(records.begin(), records.end(), "DIAL ATE0DT5551234"), 4);
  // The fourth dial connected. The call has to end first, or the next AT line would count as data
  // and not as a command.
  sim.DropDtr();
  EXPECT_FALSE(sim.online());
  sent.clear();
  sim.Receive("ATDT1,,22;\r");  // after the script: ";" stays in command mode
  EXPECT_EQ(sent, "\r\nOK\r\n");
}

TEST(ModemSimulator, ChecksBlocksAndAnswers) {
  std::string sent;
  std::vector<std::string> records;
  modemsim::ModemSim sim({}, [&](std::string_view b) { sent.append(b); },
                         [&](const std::string& r) { records.push_back(r); });
  sim.Receive("ATE0\r");
  // The echo is still on while this command is read, so the command itself comes back ahead of the
  // result.
  EXPECT_EQ(sent, "ATE0\r\r\nOK\r\n");
  sent.clear();
  sim.Receive("ATDT5551234\r");
  EXPECT_EQ(sent, "\r\nCONNECT 9600\r\n");
  EXPECT_TRUE(sim.online());
  sent.clear();
  sim.Receive("\r");
  EXPECT_EQ(sent, "ID=");
  sent.clear();
  sim.Receive("\x1bPG1\r");
  // Only the last four bytes, ESC [ p CR, are the go-ahead; whatever text the simulator sends
  // before them does not matter here.
  EXPECT_EQ(sent.substr(sent.size() - 4), "\x1b[p\r");
  sent.clear();
  // The right checksum is "20?". The simulator answers NAK and keeps the call up, so the corrected
  // block can follow in the same session.
  sim.Receive(std::string("\x02" "1234\rabc\r\x03" "21?\r"));  // wrong checksum
  EXPECT_EQ(sent, "\r\x15\r");
  sent.clear();
  sim.Receive(std::string("\x02" "1234\rabc\r\x03" "20?\r"));
  EXPECT_EQ(FindTapAnswer(sent), TapAnswer::kAccepted);
  // EOT and CR log off, after which the simulator hangs up by itself.
  sim.Receive("\x04\r");
  EXPECT_FALSE(sim.online());
  EXPECT_EQ(records.back(), "HANGUP");
  EXPECT_NE(std::find(records.begin(), records.end(), "PAGE 1234 abc"), records.end());
}

// ---- end to end through vxmodemsim on a pty, on the fake clock ----

class PagerEndToEnd : public ::testing::Test {
 protected:
  PagerEndToEnd() {
    std::filesystem::create_directories(root_.dir() + "/drive_c/ALERT/LOG");
    context_ = std::make_unique<ServiceContext>(root_.platform(), "C:\\ALERT",
                                                "C:\\ALERT\\LOG\\ALERT.LOG");
    record_.application.Set("BACKUP");
    SetMessage("Backup job 42 failed");
    // The fake time passes at once, the simulator's answers take real time:
    // every sleep first lets the simulator answer what it was sent, so a
    // time-out runs out only while the modem is really silent.
    root_.clock().OnSleep([this](std::uint32_t) { sim_.WaitIdle(); });
  }
  // The sleep hook uses sim_, which is declared last and so destroyed first. It is removed here so
  // that a sleep during the rest of the teardown cannot reach a dead object.
  ~PagerEndToEnd() override { root_.clock().OnSleep(nullptr); }

  void SetMessage(const std::string& text) {
    record_.message.Set(text);
    // The length includes the closing NUL: "Backup job 42 failed" has 20 characters and is stored
    // as 21.
    record_.message_length = static_cast<std::uint16_t>(text.size() + 1);
  }

  // ALERT.CFG with the pagers, TMBYALRT.CFG naming COM1, COM1 on the
  // simulator.
  void Configure(const std::vector<PagerRecipient>& pagers, bool modem = true) {
    alertcommon::AppConfig config = testing::EnabledConfig(alertcommon::kSlotPager);
    config.pagers = pagers;
    // Follows the assignment of the list, so that the counts saved with it match.
    config.SyncCounts();
    ASSERT_EQ(context_->config.SaveAppConfig("ALERT", config), plat::kSuccess);
    if (modem) {
      alertcommon::ModemSetup setup;
      setup.port.Set("COM1");
      ASSERT_EQ(context_->config.SaveModemSetup(setup), plat::kSuccess);
    }
  }

  void StartSim(const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(sim_.Start(modemsim::SimProgram(), root_.dir(), args)) << sim_.error();
    plat::RegKey key;
    ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, plat::kPortMapKey,
                                                    "", 0, plat::KEY_ALL_ACCESS, &key),
              plat::kSuccess);
    // The link belongs to the simulator just started, so the mapping is written on every start. A
    // test may stop the simulator and start another one.
    ASSERT_EQ(key.SetString("COM1", sim_.link()), plat::kSuccess);
  }

  // Finds the entry whose mask equals the action and runs its method directly in this thread, so
  // the log and the records can be examined as soon as this returns.
  void Run(std::uint16_t action) {
    for (const MethodEntry& entry : MethodTable()) {
      if (entry.mask != action) continue;
      ASSERT_NE(entry.factory, nullptr);
      std::unique_ptr<CNotifyMethod> method = entry.factory(*context_, record_);
      ASSERT_NE(method, nullptr);
      method->Run();
    }
  }

  std::string Log() {
    return plat::TestRoot::Read(root_.dir() + "/drive_c/ALERT/LOG/ALERT.LOG");
  }
  static std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  }

  // The order of these members matters: context_ works on the platform of root_ and so has to be
  // destroyed before it.
  plat::TestRoot root_;
  std::unique_ptr<ServiceContext> context_;
  AlertRecord record_;
  modemsim::SimProcess sim_;
};

TEST_F(PagerEndToEnd, NumericPage) {
  PagerRecipient p = Pager(alertcommon::kPagerNumeric);
  p.message_delay.Set(",,");
  p.site_id.Set("77");
  Configure({p});
  StartSim();
  SetMessage("4271");
  auto begin = std::chrono::steady_clock::now();
  Run(kActionNumericPager);
  // Measured in real time, while the serial time-outs run on the fake clock.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));

  EXPECT_EQ(Log(),
            "Start sending Numerical pager\r\n"
            "4271\r\n"
            "   Paging - 5551234/1234\r\n"
            "\r\n");
  std::vector<std::string> dials = sim_.Records("DIAL ");
  ASSERT_EQ(dials.size(), 2u);
  EXPECT_EQ(dials[0], "DIAL ATDT5551234,,,1234;");
  // Made up of the delay ",,", the message "4271", the site id "77" and the closing "00".
  EXPECT_EQ(dials[1], "DIAL ATDT,,42717700;");
  std::vector<std::string> commands = sim_.Records("CMD ");
  ASSERT_GE(commands.size(), 3u);
  // Attaching the port sends the first two commands, and the numeric method adds the third before
  // it dials.
  EXPECT_EQ(commands[0], "CMD ATQ0V1E0M1X4S0=1");
  EXPECT_EQ(commands[1], "CMD ATZ");
  EXPECT_EQ(commands[2], "CMD ATE0M0H1");
  EXPECT_EQ(commands.back(), "CMD ATZ") << "the modem is initialised again after the page";

  // The port time-outs are in the registry now.
  EXPECT_EQ(context_->settings.ReadSettingDword("Path", nullptr, "TotalTimeOut", 0), 6000u);
  EXPECT_EQ(context_->settings.ReadSettingDword("Path", nullptr, "TimeOutMulti", 0), 30u);
}

TEST_F(PagerEndToEnd, NumericMethodPagesOnlyNumericPagers) {
  Configure({Pager(alertcommon::kPagerNumeric, "111"), Pager(alertcommon::kPagerAlpha, "222"),
             Pager(alertcommon::kPagerNumeric, "333")});
  StartSim();
  Run(kActionNumericPager);
  std::vector<std::string> dials = sim_.Records("DIAL ");
  // Each numeric pager takes two dials, so 111 has the first pair and 333 the second, which leaves
  // none for the alpha pager 222.
  ASSERT_EQ(dials.size(), 4u);
  EXPECT_EQ(dials[0], "DIAL ATDT111,,,1234;");
  EXPECT_EQ(dials[2], "DIAL ATDT333,,,1234;");
}

TEST_F(PagerEndToEnd, AlphaPageIsAccepted) {
  Configure({Pager(alertcommon::kPagerAlpha)});
  StartSim();
  auto begin = std::chrono::steady_clock::now();
  Run(kActionAlphaPager);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_EQ(Log(),
            "Start sending Alphanumerical Pager\r\n"
            "   Paging- 5551234/1234\r\n");
  // No ";" here, unlike in a numeric page: the call must go online to carry the logon and the
  // block.
  EXPECT_EQ(sim_.Records("DIAL "), std::vector<std::string>{"DIAL ATDT5551234"});
  EXPECT_EQ(sim_.Records("LOGON "), std::vector<std::string>{"LOGON PG1"});
  EXPECT_EQ(sim_.Records("PAGE "), std::vector<std::string>{"PAGE 1234 Backup job 42 failed"});
  EXPECT_EQ(sim_.Records("LOGOFF").size(), 1u) << ::testing::PrintToString(sim_.Records());
  EXPECT_EQ(context_->settings.ReadSettingDword("Path", nullptr, "TotalTimeOut", 0), 6000u);
  EXPECT_EQ(context_->settings.ReadSettingDword("Path", nullptr, "TimeOutMulti", 0), 30u);
}

// Paused and continued throughout, inside the serial waits: every pager
// gets its page once. (On a busy machine a dial may be answered late and
// retried, as the method does with any modem; the page still goes once.)
TEST_F(PagerEndToEnd, PausedThroughoutEveryPagerGetsOnePage) {
  PagerRecipient numeric = Pager(alertcommon::kPagerNumeric, "5550001", "1111");
  Configure({numeric, Pager(alertcommon::kPagerAlpha, "5551234", "1234"),
             Pager(alertcommon::kPagerAlpha, "5555678", "5678")});
  StartSim();
  SetMessage("4271");
  // A count above zero shows that the method really was paused while it ran.
  EXPECT_GT(testing::PauseThroughout([&] { Run(kActionNumericPager); }, &root_.clock()), 0);
  std::vector<std::string> dials = sim_.Records("DIAL ");
  // Checked before the alpha run, because the simulator keeps running and its records pile up over
  // both.
  ASSERT_EQ(dials.size(), 2u) << ::testing::PrintToString(dials) << Log();
  EXPECT_EQ(dials[0], "DIAL ATDT5550001,,,1111;");
  // rfind with position 0 is a test for a prefix.
  EXPECT_EQ(0u, dials[1].rfind("DIAL ATDT4271", 0)) << dials[1];
  SetMessage("Backup job 42 failed");
  EXPECT_GT(testing::PauseThroughout([&] { Run(kActionAlphaPager); }, &root_.clock()), 0);
  EXPECT_EQ(sim_.Records("PAGE "), (std::vector<std::string>{"PAGE 1234 Backup job 42 failed",
                                                             "PAGE 5678 Backup job 42 failed"}))
      << Log() << ::testing::PrintToString(sim_.Records());
}

// The record holds all 300 characters and a length of 301; the cut is made when the block is
// built.
TEST_F(PagerEndToEnd, LongMessageCarriesItsFirst239Characters) {
  Configure({Pager(alertcommon::kPagerAlpha)});
  StartSim();
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>('A' + i % 26);
  SetMessage(message);
  Run(kActionAlphaPager);
  EXPECT_EQ(sim_.Records("PAGE "), std::vector<std::string>{"PAGE 1234 " + message.substr(0, 239)});
}

TEST_F(PagerEndToEnd, FiveBusyDialsThenTheRepeat) {
  Configure({Pager(alertcommon::kPagerAlpha)});
  // The script covers exactly five dials, and the simulator connects on any dial after that.
  StartSim({"--script", "BUSY,BUSY,BUSY,BUSY,BUSY"});
  Run(kActionAlphaPager);
  std::string expected = "Start sending Alphanumerical Pager\r\n   Paging- 5551234/1234\r\n";
  // Code 7 is the modem result BUSY. Each of the five dials logs its retry number, and a last line
  // without one closes the attempt.
  for (int i = 1; i <= 5; ++i) {
    expected += "Cannot DialPhone. Error:7, Retry " + std::to_string(i) + "\r\n";
  }
  expected += "Cannot DialPhone. Error:7\r\n";
  // The page is tried once more, and the sixth dial connects.
  expected += "Start sending Alphanumerical Pager\r\n   Paging- 5551234/1234\r\n";
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(sim_.Records("DIAL ").size(), 6u);
  EXPECT_EQ(sim_.Records("PAGE ").size(), 1u);
}

TEST_F(PagerEndToEnd, NoPromptHangsUpAndRepeatsOnce) {
  Configure({Pager(alertcommon::kPagerAlpha)});
  StartSim({"--no-prompt"});
  Run(kActionAlphaPager);
  const std::string once =
      "Start sending Alphanumerical Pager\r\n"
      "   Paging- 5551234/1234\r\n"
      "ALERT: No Message Go ahead - Hanging up line\r\n";
  // The text appears twice because the failed page is tried again once and then given up.
  EXPECT_EQ(Log(), once + once);
  EXPECT_EQ(sim_.Records("HANGUP").size(), 2u) << "DTR drop and purge hang up the call";
  EXPECT_TRUE(sim_.Records("PAGE ").empty());
}

TEST_F(PagerEndToEnd, UnansweredBlockIsReportedRefusedIsNot) {
  struct Case {
    const char* answer;
    // Silence adds a failure line to the log, while a refusal or a disconnect adds nothing.
    const char* log_tail;
  } cases[] = {{"NONE", "Failed to send to Pager.\r\n"}, {"RS", ""}, {"EOT", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The log and the simulator's record file would otherwise carry over from the row before and
    // spoil the exact comparison and the dial count.
    std::filesystem::remove(root_.dir() + "/drive_c/ALERT/LOG/ALERT.LOG");
    std::filesystem::remove(root_.dir() + "/record.txt");
    Configure({Pager(alertcommon::kPagerAlpha)});
    StartSim({"--block-answer", c.answer});
    Run(kActionAlphaPager);
    // Returns 0 either way: the page is not repeated.
    EXPECT_EQ(Log(), std::string("Start sending Alphanumerical Pager\r\n"
                                 "   Paging- 5551234/1234\r\n") +
                         c.log_tail);
    EXPECT_EQ(sim_.Records("DIAL ").size(), 1u);
    // Stopped so that the next row can start a simulator with a different answer.
    sim_.Stop();
  }
}

TEST_F(PagerEndToEnd, MissingModemSetup) {
  Configure({Pager(alertcommon::kPagerNumeric)}, /*modem=*/false);
  StartSim();
  Run(kActionNumericPager);
  // Logged a single time: without a modem setup the page is not repeated, and the running
  // simulator hears nothing.
  EXPECT_EQ(Log(), "No Modem has been assigned\r\n");
  EXPECT_TRUE(sim_.Records().empty());
}

TEST_F(PagerEndToEnd, NumericBitWithOnlyAlphaPagersDialsNothing) {
  Configure({Pager(alertcommon::kPagerAlpha), Pager(alertcommon::kPagerAlpha)});
  StartSim();
  Run(kActionNumericPager);
  // Even the start line is missing, as no pager in the list fits the method.
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(sim_.Records().empty());
}

TEST_F(PagerEndToEnd, DamagedLineSettingsAreNotGuessed) {
  PagerRecipient p = Pager(alertcommon::kPagerNumeric);
  // An index of 9 is outside the baud table, where 5 is already refused. The attempt ends with
  // error 87, invalid parameter, before any command is sent, and the repeat ends the same way.
  p.baud_index = 9;
  Configure({p});
  StartSim();
  Run(kActionNumericPager);
  const std::string once =
      "Start sending Numerical pager\r\nBackup job 42 failed\r\nCannot Attach Modem. Error:87\r\n";
  EXPECT_EQ(Log(), once + once);
  EXPECT_TRUE(sim_.Records().empty());
}

}  // namespace
}  // namespace alert
