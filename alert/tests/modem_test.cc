#include "modem_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "plat/test_root.h"

namespace alert {
namespace {

// A pty whose master plays the modem: replies are queued before the port
// waits for them, so no second thread is needed.
class FakeModemLine {
 public:
  FakeModemLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
  }
  ~FakeModemLine() {
    if (master_ >= 0) close(master_);
  }
  const std::string& path() const { return path_; }
  // Queues a reply and gives the kernel a moment to hand it to the port's
  // side, as a waiting port would.
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    usleep(20000);
  }
  // Everything the port wrote so far.
  std::string Drain() {
    std::string got;
    for (;;) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) return got;
      char buf[512];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int master_ = -1;
  std::string path_;
};

class ModemPortTest : public ::testing::Test {
 protected:
  ModemPortTest() {
    std::filesystem::create_directories(root_.dir() + "/drive_c/ALERT/LOG");
    context_ = std::make_unique<ServiceContext>(root_.platform(), "C:\\ALERT",
                                                "C:\\ALERT\\LOG\\ALERT.LOG");
  }
  void MapCom1() {
    plat::RegKey key;
    ASSERT_EQ(root_.platform().registry().CreateKey(plat::Hive::kLocalMachine, plat::kPortMapKey,
                                                    "", 0, plat::KEY_ALL_ACCESS, &key),
              plat::kSuccess);
    ASSERT_EQ(key.SetString("COM1", line_.path()), plat::kSuccess);
  }
  // Opened and configured, with the initialisation commands consumed.
  void Attach(ModemPort* port) {
    MapCom1();
    ASSERT_EQ(port->AttachModem(9600, 8, plat::ONESTOPBIT, plat::NOPARITY), 0);
    line_.Drain();
  }
  std::string Log() {
    return plat::TestRoot::Read(root_.dir() + "/drive_c/ALERT/LOG/ALERT.LOG");
  }
  std::uint32_t PathDword(const char* name) {
    return context_->settings.ReadSettingDword(alertcommon::kPathSubkey, nullptr, name, 0xDEAD);
  }

  plat::TestRoot root_;
  FakeModemLine line_;
  std::unique_ptr<ServiceContext> context_;
};

TEST(ModemResultTable, MatchesAtEveryCrInTableOrder) {
  struct Case {
    std::string reply;
    int code;
  } cases[] = {
      {"\r\nOK\r\n", 0},
      {"ATZ\r\r\nOK\r\n", 0},  // echoed command before the result
      {"\r\nCONNECT 9600\r\n", 1},
      {"\r\nBUSY\r\n", 7},
      {"\r\nNO DIALTONE\r\n", 6},
      {"\r\nNO DIAL_TONE\r\n", 6},
      {"\r\nERROR\r\n", 4},
      {"\r\nRING\r\n", 2},
      {"\r\nNO CARRIER\r\n", 3},
      {"\r\nNO ANSWER\r\n", 3},
      {"\r\nO", -1},           // cut off: no match yet
      {"OK\r\n", -1},          // no CR before it
      {"", -1},
      {"\r\nRING\r\n\r\nOK\r\n", 2},  // the first CR with a match wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchModemResult(c.reply.data(), c.reply.size()), c.code) << c.reply;
  }
}

TEST_F(ModemPortTest, MissingPortIsLoggedInHexAndReturned) {
  ModemPort port(*context_, "COM9");
  EXPECT_EQ(port.AttachModem(9600, 8, plat::ONESTOPBIT, plat::NOPARITY), 2);
  EXPECT_FALSE(port.is_open());
  EXPECT_EQ(Log(), "CreatFile error Error =2, port = COM9\r\n");
  // The time-outs are in the registry after the first attach, even a failed one.
  EXPECT_EQ(PathDword("TotalTimeOut"), 6000u);
  EXPECT_EQ(PathDword("TimeOutMulti"), 30u);
  EXPECT_EQ(port.ConfigurePort(9600, 8, plat::ONESTOPBIT, plat::NOPARITY), -1);
}

TEST_F(ModemPortTest, HandSetTimeOutsStay) {
  context_->settings.WriteSettingDword("Path", nullptr, "TotalTimeOut", 9000);
  ModemPort port(*context_, "COM9");
  port.AttachModem(9600, 8, plat::ONESTOPBIT, plat::NOPARITY);
  EXPECT_EQ(PathDword("TotalTimeOut"), 9000u);
  EXPECT_EQ(PathDword("TimeOutMulti"), 30u);
}

TEST_F(ModemPortTest, AttachInitialisesTheModem) {
  MapCom1();
  ModemPort port(*context_, "COM1");
  ASSERT_EQ(port.AttachModem(2400, 7, plat::TWOSTOPBITS, plat::EVENPARITY), 0);
  EXPECT_TRUE(port.is_open());
  EXPECT_EQ(line_.Drain(), "ATQ0V1E0M1X4S0=1\rATZ\r");
  EXPECT_EQ(Log(), "");

  // The line as configured: what a pty keeps of it (it stays eight bits
  // without parity whatever it is told).
  int fd = open(line_.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct termios t;
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  close(fd);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CRTSCTS) << "CTS output flow control, RTS handshake";
  EXPECT_TRUE(t.c_iflag & INPCK) << "parity checking";
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
  EXPECT_EQ(t.c_cc[VSTART], 0x11);
  EXPECT_EQ(t.c_cc[VSTOP], 0x13);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
}

TEST_F(ModemPortTest, RejectedLineSettingsCloseThePort) {
  MapCom1();
  ModemPort port(*context_, "COM1");
  EXPECT_EQ(port.AttachModem(1234, 8, plat::ONESTOPBIT, plat::NOPARITY),
            static_cast<int>(plat::kErrInvalidParameter));
  EXPECT_FALSE(port.is_open());
}

TEST_F(ModemPortTest, ResultsAndSilence) {
  ModemPort port(*context_, "COM1");
  Attach(&port);
  struct Case {
    std::string reply;
    int code;
  } cases[] = {
      {"\r\nOK\r\n", 0},
      {"\r\nCONNECT 9600\r\n", 1},
      {"\r\nNO ANSWER\r\n", 3},
      {"", 3},  // silence until the time-out
  };
  for (const Case& c : cases) {
    if (!c.reply.empty()) line_.Send(c.reply);
    std::uint64_t start = root_.clock().MonotonicMs();
    EXPECT_EQ(port.GetModemResult(20000), c.code) << c.reply;
    if (c.reply.empty()) {
      EXPECT_GT(root_.clock().MonotonicMs() - start, 20000u);
    }
  }
}

TEST_F(ModemPortTest, RepliesNeverOverrunTheBuffer) {
  ModemPort port(*context_, "COM1");
  Attach(&port);
  // 2000 bytes of noise, then a result the 512-byte buffer has no room for.
  line_.Send(std::string(2000, 'x') + "\r\nOK\r\n");
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(port.GetModemResult(5000), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  port.DropLine();

  line_.Send(std::string(700, 'y'));
  ModemReply reply;
  EXPECT_EQ(port.GetModemData(10000, &reply), 0);
  EXPECT_EQ(reply.size, kModemReplySize);
  EXPECT_EQ(reply.text(), std::string(512, 'y'));
}

TEST_F(ModemPortTest, GetModemData) {
  ModemPort port(*context_, "COM1");
  Attach(&port);
  ModemReply reply;
  line_.Send("ID=");
  EXPECT_EQ(port.GetModemData(10000, &reply), 0);
  EXPECT_EQ(reply.text(), "ID=");

  line_.Send("\r\nNO CARRIER\r\n");
  EXPECT_EQ(port.GetModemData(10000, &reply), 3);

  // Nothing comes: the wait fails and the buffer is empty.
  EXPECT_EQ(port.GetModemData(10000, &reply), -1);
  EXPECT_EQ(reply.size, 0u);
}

TEST_F(ModemPortTest, WriteAndDropLine) {
  ModemPort port(*context_, "COM1");
  Attach(&port);
  EXPECT_EQ(port.WriteCommBlock("ATDT5551234\r"), 0);
  EXPECT_EQ(line_.Drain(), "ATDT5551234\r");

  line_.Send("late reply");
  char buf[64];
  std::uint64_t start = root_.clock().MonotonicMs();
  EXPECT_EQ(port.ReadCommBlock(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "late");
  EXPECT_EQ(root_.clock().MonotonicMs() - start, 1000u) << "two 500 ms pauses";
  EXPECT_EQ(port.DropLine(), 0);
  // The purge threw the rest away: ten empty polls.
  start = root_.clock().MonotonicMs();
  EXPECT_EQ(port.ReadCommBlock(buf, sizeof buf), 0u);
  EXPECT_EQ(root_.clock().MonotonicMs() - start, 5500u);
  port.Close();
  EXPECT_FALSE(port.is_open());
  EXPECT_EQ(port.WriteCommBlock("AT\r"), static_cast<int>(plat::kErrInvalidHandle));
}

}  // namespace
}  // namespace alert
