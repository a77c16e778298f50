/*
 * Tests serial ports against a pseudo terminal, so that no hardware is needed. MapPort writes a
 * port name and its device to the registry, SerialPort::Open looks the name up there, and the test
 * plays the modem at the master end. Port time-outs run on the TestRoot's fake clock, but bytes
 * cross the pty in real time. Tests that need queued input therefore wait for EV_RXCHAR before
 * they look at it.
 */
#include "plat/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "plat/test_root.h"

namespace plat {
namespace {

// A pty pair: the test holds the master, the port opens the slave.
class Pty {
 public:
  // If any step fails, slave_path_ stays empty, which SetUp checks before it uses the pty.
  // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      slave_path_ = ptsname(master_);
    }
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
  }
  int master() const { return master_; }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    // Marks the descriptor as closed, so that the destructor does not close the number again after
    // it may have been reused.
    master_ = -1;
  }
  const std::string& slave_path() const { return slave_path_; }

  // ASSERT_EQ needs a function that returns void. A failure only leaves Send, and the calling test
  // runs on.
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the port wrote, waiting up to a second of real time for `n` bytes.
  std::string Receive(std::size_t n) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Polls in slices of 50 ms until enough has come or the second is over. The result can be
    // shorter than n after a time-out, or longer if more was waiting, so callers compare the whole
    // string.
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[256];
        ssize_t r = read(master_, buf, sizeof buf);
        if (r > 0) got.append(buf, static_cast<std::size_t>(r));
      }
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string slave_path_;
};

void MapPort(Platform& platform, const std::string& name, const std::string& device) {
  RegKey key;
  // CreateKey opens the key when it is already there, so repeated calls add further ports to the
  // same map.
  ASSERT_EQ(platform.registry().CreateKey(Hive::kLocalMachine, kPortMapKey, "", 0, KEY_ALL_ACCESS,
                                          &key),
            kSuccess);
  ASSERT_EQ(key.SetString(name, device), kSuccess);
}

TEST(SerialPortNames, DefaultsAndMap) {
  TestRoot root;
  MapPort(root.platform(), "PAGER", "/dev/pts/99");
  MapPort(root.platform(), "COM2", "/dev/ttyUSB0");
  // COMn stands for ttyS(n-1), from COM1 as ttyS0 up to COM256 as ttyS255. A map entry wins over
  // this rule, as for COM2. A leading zero, trailing text and a bare device path are refused.
  struct Case {
    const char* name;
    Status status;
    const char* device;
  } cases[] = {
      {"COM1", kSuccess, "/dev/ttyS0"},     {"com4", kSuccess, "/dev/ttyS3"},
      {"\\\\.\\COM3", kSuccess, "/dev/ttyS2"}, {"COM2", kSuccess, "/dev/ttyUSB0"},
      {"pager", kSuccess, "/dev/pts/99"},   {"COM5", kSuccess, "/dev/ttyS4"},
      {"COM256", kSuccess, "/dev/ttyS255"}, {"COM257", kErrFileNotFound, ""},
      {"COM0", kErrFileNotFound, ""},       {"COM01", kErrFileNotFound, ""},
      {"COM1x", kErrFileNotFound, ""},
      {"COM", kErrFileNotFound, ""},        {"", kErrFileNotFound, ""},
      {"/dev/ttyS0", kErrFileNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string device;
    EXPECT_EQ(ResolvePortName(root.platform().registry(), c.name, &device), c.status) << c.name;
    if (c.status == kSuccess) {
      EXPECT_EQ(device, c.device) << c.name;
    }
  }
}

TEST(SerialPortOpen, MissingPortsAreFileNotFound) {
  TestRoot root;
  std::string plain = root.Write("plain.txt", "x");
  MapPort(root.platform(), "COM1", root.dir() + "/no-such-device");
  // This file exists but is not a terminal, and opening it must give the same status as a device
  // that is missing.
  MapPort(root.platform(), "COM2", plain);
  for (const char* name : {"COM1", "COM2", "NOWHERE"}) {
    std::unique_ptr<SerialPort> port;
    EXPECT_EQ(SerialPort::Open(root.platform(), name, &port), kErrFileNotFound) << name;
    EXPECT_EQ(port, nullptr);
  }
}

// Members are destroyed in reverse order, so the port closes before the pty and the root go away.
// Tests that close or reset one of them early rely on the others staying valid.
class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.slave_path().empty());
    MapPort(root_.platform(), "COM1", pty_.slave_path());
    ASSERT_EQ(SerialPort::Open(root_.platform(), "COM1", &port_), kSuccess);
  }
  TestRoot root_;
  Pty pty_;
  std::unique_ptr<SerialPort> port_;
};

TEST_F(SerialPortTest, OpenIsExclusiveAndRaw) {
  std::unique_ptr<SerialPort> second;
  EXPECT_EQ(SerialPort::Open(root_.platform(), "COM1", &second), kErrAccessDenied);
  struct termios t;
  ASSERT_EQ(tcgetattr(port_->fd(), &t), 0);
  // Line mode would hold back input until a newline, echo would send the modem's text back to it,
  // and ICRNL would turn its CR into NL. CLOCAL lets the port work without a carrier signal.
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  EXPECT_FALSE(t.c_iflag & ICRNL);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  // Destroying the port gives up the exclusive hold, so the same name can be opened again.
  port_.reset();
  EXPECT_EQ(SerialPort::Open(root_.platform(), "COM1", &second), kSuccess);
}

TEST_F(SerialPortTest, LineSettings) {
  Dcb dcb;
  // Starts from the current settings, so that the fields not set below keep values the port
  // accepts.
  ASSERT_EQ(port_->GetCommState(&dcb), kSuccess);
  dcb.baud_rate = 2400;
  dcb.byte_size = 7;
  dcb.parity = EVENPARITY;
  dcb.stop_bits = TWOSTOPBITS;
  dcb.parity_check = true;
  dcb.outx_cts_flow = true;
  dcb.rts_control = RTS_CONTROL_HANDSHAKE;
  // termios has no field for these two limits. They can read back as 100 only if the port
  // remembers them itself.
  dcb.xon_lim = 100;
  dcb.xoff_lim = 100;
  ASSERT_EQ(port_->SetCommState(dcb), kSuccess);
  struct termios t;
  ASSERT_EQ(tcgetattr(port_->fd(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  // A pty keeps eight bits without parity whatever it is told; the port
  // reads back what it was given.
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_iflag & INPCK);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
  Dcb back;
  ASSERT_EQ(port_->GetCommState(&back), kSuccess);
  EXPECT_EQ(back.xon_lim, 100);
  EXPECT_EQ(back.baud_rate, 2400u);
  EXPECT_EQ(back.byte_size, 7);
  EXPECT_EQ(back.parity, EVENPARITY);

  // Each row is wrong in one way: an unknown rate, nine data bits, a parity code out of range, 1.5
  // stop bits with 8 data bits, and two stop bits with 5.
  struct Bad {
    std::uint32_t baud;
    std::uint8_t bits, parity, stop;
  } bad[] = {{1234, 8, NOPARITY, ONESTOPBIT},
             {9600, 9, NOPARITY, ONESTOPBIT},
             {9600, 8, 7, ONESTOPBIT},
             {9600, 8, NOPARITY, ONE5STOPBITS},
             {9600, 5, NOPARITY, TWOSTOPBITS}};
  for (const Bad& b : bad) {
    // Begins each round with the accepted settings, so the refusal can come only from the row's
    // own values.
    Dcb d = back;
    d.baud_rate = b.baud;
    d.byte_size = b.bits;
    d.parity = b.parity;
    d.stop_bits = b.stop;
    EXPECT_EQ(port_->SetCommState(d), kErrInvalidParameter) << b.baud << " " << int(b.bits);
  }
  ASSERT_EQ(tcgetattr(port_->fd(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400)) << "a refused setting changes nothing";
}

TEST_F(SerialPortTest, WaitForCharacterOnFakeClockCostsLittleWallTime) {
  ASSERT_EQ(port_->SetCommMask(EV_RXCHAR), kSuccess);
  std::uint32_t events = 0;
  auto begin = std::chrono::steady_clock::now();
  std::uint64_t before = root_.clock().MonotonicMs();
  // The time-out reads as kErrIoPending with no events. The fake clock moves by exactly the 20
  // seconds asked for, while the steady clock shows that hardly any real time went by.
  EXPECT_EQ(port_->WaitCommEvent(20000, &events), kErrIoPending);
  EXPECT_EQ(root_.clock().MonotonicMs() - before, 20000u);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  EXPECT_EQ(events, 0u);

  pty_.Send("\r\nOK\r\n");
  IoEvent done;
  ASSERT_EQ(done.Create(), kSuccess);
  EXPECT_FALSE(done.IsSet());
  // Passing an IoEvent makes the call set it once the wait has succeeded. It stays set until Reset
  // is called.
  EXPECT_EQ(port_->WaitCommEvent(1000, &events, &done), kSuccess);
  EXPECT_EQ(events, EV_RXCHAR);
  EXPECT_TRUE(done.IsSet());
  done.Reset();
  EXPECT_FALSE(done.IsSet());

  ComStat stat;
  std::uint32_t errors = 99;
  ASSERT_EQ(port_->ClearCommError(&errors, &stat), kSuccess);
  EXPECT_EQ(errors, 0u);
  // CR LF, "OK" and CR LF make 6 bytes. All are still queued, since waiting for an event takes
  // nothing out of the input.
  EXPECT_EQ(stat.in_queue, 6u);

  ASSERT_EQ(port_->SetCommMask(0), kSuccess);
  // With an empty mask no event could end the wait, so it is refused and does not run into its
  // time-out.
  EXPECT_EQ(port_->WaitCommEvent(1000, &events), kErrInvalidParameter);
}

TEST_F(SerialPortTest, ReadsReturnWhatIsQueued) {
  CommTimeouts to;
  // With MAXDWORD here a read takes what is queued and returns. The totals would otherwise allow
  // 30 * 64 + 6000 = 7920 ms, yet the clock must not move.
  to.read_interval = MAXDWORD;
  to.read_total_multiplier = 30;
  to.read_total_constant = 6000;
  ASSERT_EQ(port_->SetCommTimeouts(to), kSuccess);
  char buf[64];
  std::size_t got = 99;
  std::uint64_t before = root_.clock().MonotonicMs();
  EXPECT_EQ(port_->Read(buf, sizeof buf, &got, 2000), kSuccess);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(root_.clock().MonotonicMs(), before) << "nothing queued: at once";

  pty_.Send("abc");
  ASSERT_EQ(port_->SetCommMask(EV_RXCHAR), kSuccess);
  std::uint32_t events;
  // Such a read does not wait, so the bytes must be known to have arrived first, or it could
  // return none.
  ASSERT_EQ(port_->WaitCommEvent(1000, &events), kSuccess);
  EXPECT_EQ(port_->Read(buf, sizeof buf, &got, 2000), kSuccess);
  EXPECT_EQ(std::string(buf, got), "abc");

  // Without the interval shortcut a read waits for its count or its time-out.
  to.read_interval = 0;
  to.read_total_multiplier = 0;
  to.read_total_constant = 500;
  ASSERT_EQ(port_->SetCommTimeouts(to), kSuccess);
  pty_.Send("xy");
  // Five bytes are asked for and two come. The port's own 500 ms time-out ends the read, which
  // still counts as success with a short count.
  EXPECT_EQ(port_->Read(buf, 5, &got, 2000), kSuccess);
  EXPECT_EQ(std::string(buf, got), "xy");
  // Zero for both totals means that the port has no time-out of its own. Only the 1000 ms limit
  // passed to Read ends the call, and that gives kErrIoPending.
  to.read_total_constant = 0;
  ASSERT_EQ(port_->SetCommTimeouts(to), kSuccess);
  EXPECT_EQ(port_->Read(buf, 5, &got, 1000), kErrIoPending);
  EXPECT_EQ(got, 0u);
}

TEST_F(SerialPortTest, WriteFlushPurgeAndLines) {
  CommTimeouts to;
  // For 4 bytes this allows 30 * 4 + 6000 = 6120 ms, more than the limit of 1000 passed to Write.
  to.write_total_multiplier = 30;
  to.write_total_constant = 6000;
  ASSERT_EQ(port_->SetCommTimeouts(to), kSuccess);
  std::size_t written = 0;
  EXPECT_EQ(port_->Write("ATZ\r", 4, &written, 1000), kSuccess);
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(port_->Flush(), kSuccess);
  EXPECT_EQ(pty_.Receive(4), "ATZ\r");

  pty_.Send("stale");
  ASSERT_EQ(port_->SetCommMask(EV_RXCHAR), kSuccess);
  std::uint32_t events;
  // Makes sure that input has reached the port before the purge. Bytes that arrived afterwards
  // would still be queued and fail the check.
  ASSERT_EQ(port_->WaitCommEvent(1000, &events), kSuccess);
  EXPECT_EQ(port_->PurgeComm(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR),
            kSuccess);
  ComStat stat;
  // The error mask may be null when only the queue state is wanted.
  ASSERT_EQ(port_->ClearCommError(nullptr, &stat), kSuccess);
  EXPECT_EQ(stat.in_queue, 0u);

  // A pty has no modem lines; a real port drops DTR here.
  Status dtr = port_->EscapeCommFunction(CLRDTR);
  EXPECT_TRUE(dtr == kSuccess || dtr == kErrNotSupported) << dtr;
  // An unknown function code is a caller's mistake and gets its own status, even on a pty where a
  // valid one may be unsupported.
  EXPECT_EQ(port_->EscapeCommFunction(77), kErrInvalidParameter);
}

TEST_F(SerialPortTest, HungUpLineFailsTheWait) {
  // Closing the master hangs up the slave side, as when a line drops.
  pty_.CloseMaster();
  ASSERT_EQ(port_->SetCommMask(EV_RXCHAR), kSuccess);
  std::uint32_t events;
  Status s = port_->WaitCommEvent(1000, &events);
  // The exact error is left open. It must be neither an event nor a time-out, or a caller would
  // read from a dead line or keep waiting on it.
  EXPECT_NE(s, kSuccess);
  EXPECT_NE(s, kErrIoPending);
}

}  // namespace
}  // namespace plat
