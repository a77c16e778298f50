#include "plat/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "plat/clock.h"
#include "plat/platform.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "clock_poll.h"
#include "last_error.h"

namespace plat {

namespace {

// On a test's fake clock a line wait gives the peer 50 ms of real time per
// second of the clock (see PollPace).
constexpr PollPace kLinePace = {50, 1000};

// Flush() without write time-outs still ends, after this long.
constexpr std::uint32_t kDefaultDrainLimitMs = 30000;

struct BaudEntry {
  std::uint32_t rate;
  speed_t speed;
};
constexpr BaudEntry kBauds[] = {
    {110, B110},     {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
};

bool SpeedFor(std::uint32_t rate, speed_t* speed) {
  for (const BaudEntry& e : kBauds) {
    if (e.rate == rate) {
      *speed = e.speed;
      return true;
    }
  }
  return false;
}

std::uint32_t RateFor(speed_t speed) {
  for (const BaudEntry& e : kBauds) {
    if (e.speed == speed) return e.rate;
  }
  return 0;
}

// The modem lines: a pty has none, so their ioctls fail there; that is not an
// error of the caller.
Status ModemLines(int fd, unsigned long request, int bits) {
  if (ioctl(fd, request, &bits) == 0) return kSuccess;
  if (errno == ENOTTY || errno == EINVAL) return Fail(kErrNotSupported);
  return FailErrno(errno);
}

// Unix98 pty slaves (/dev/pts/N).
bool IsPtySlave(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

void MakeRaw(struct termios* t) {
  t->c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                  IXANY | INPCK | IGNPAR);
  t->c_oflag &= ~OPOST;
  t->c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t->c_cflag |= CREAD | CLOCAL;
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
}

}  // namespace

// ---- IoEvent ----

IoEvent::~IoEvent() { Close(); }

Status IoEvent::Create() {
  Close();
  fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0) return FailErrno(errno);
  return kSuccess;
}

void IoEvent::Set() {
  if (fd_ < 0) return;
  std::uint64_t one = 1;
  ssize_t n = write(fd_, &one, sizeof one);
  (void)n;
}

void IoEvent::Reset() {
  if (fd_ < 0) return;
  std::uint64_t value;
  ssize_t n = read(fd_, &value, sizeof value);
  (void)n;
}

bool IoEvent::IsSet() const {
  if (fd_ < 0) return false;
  struct pollfd p = {fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void IoEvent::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// ---- port names ----

Status ResolvePortName(const Registry& registry, std::string_view name, std::string* device) {
  if (name.size() > 4 && name.substr(0, 4) == "\\\\.\\") name.remove_prefix(4);
  if (name.empty()) return Fail(kErrFileNotFound);
  RegKey key;
  if (registry.OpenKey(Hive::kLocalMachine, kPortMapKey, KEY_QUERY_VALUE, &key) == kSuccess) {
    std::string mapped;
    if (key.QueryString(name, &mapped) == kSuccess && !mapped.empty()) {
      *device = mapped;
      return kSuccess;
    }
  }
  // COMn without a map entry is the n-th UART.
  if (name.size() >= 4 && name.size() <= 6 && EqualsIgnoreCase(name.substr(0, 3), "COM") &&
      name[3] >= '1' && name[3] <= '9') {
    int n = 0;
    for (char c : name.substr(3)) {
      if (c < '0' || c > '9') return Fail(kErrFileNotFound);
      n = n * 10 + (c - '0');
    }
    if (n <= 256) {
      *device = "/dev/ttyS" + std::to_string(n - 1);
      return kSuccess;
    }
  }
  return Fail(kErrFileNotFound);
}

// ---- SerialPort ----

SerialPort::SerialPort(Clock& clock, int fd, std::string device)
    : clock_(clock), fd_(fd), device_(std::move(device)) {}

SerialPort::~SerialPort() {
  if (fd_ >= 0) close(fd_);  // also releases the lock
}

Status SerialPort::Open(const Platform& platform, std::string_view name,
                        std::unique_ptr<SerialPort>* out) {
  out->reset();
  std::string device;
  Status s = ResolvePortName(platform.registry(), name, &device);
  if (s != kSuccess) return s;

  // Non-blocking: an open must not wait for a carrier, and reads return what
  // is queued; every wait is a poll on the clock.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A device node without hardware behind it is a port that does not exist.
    if (errno == ENXIO || errno == ENODEV || errno == EIO) return Fail(kErrFileNotFound);
    return FailErrno(errno);
  }
  if (!isatty(fd)) {
    close(fd);
    return Fail(kErrFileNotFound);
  }
  // No sharing: a second opener through this class is refused as Windows
  // refuses a port in use. An advisory lock, so it leaves nothing behind on
  // the tty when we close (TIOCEXCL would stay with a pty kept open by its
  // peer).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return Fail(kErrAccessDenied);
  }
  struct termios t;
  if (tcgetattr(fd, &t) != 0) {
    Status err = FailErrno(errno);
    close(fd);
    return err;
  }
  MakeRaw(&t);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    Status err = FailErrno(errno);
    close(fd);
    return err;
  }
  ModemLines(fd, TIOCMBIS, TIOCM_DTR | TIOCM_RTS);

  std::unique_ptr<SerialPort> port(new SerialPort(platform.clock(), fd, device));
  port->pty_ = IsPtySlave(fd);
  port->dcb_.baud_rate = RateFor(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: port->dcb_.byte_size = 5; break;
    case CS6: port->dcb_.byte_size = 6; break;
    case CS7: port->dcb_.byte_size = 7; break;
    default: port->dcb_.byte_size = 8; break;
  }
  port->dcb_.parity = !(t.c_cflag & PARENB) ? NOPARITY
                      : (t.c_cflag & CMSPAR) ? ((t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY)
                      : (t.c_cflag & PARODD) ? ODDPARITY
                                             : EVENPARITY;
  port->dcb_.stop_bits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
  port->dcb_.outx_cts_flow = (t.c_cflag & CRTSCTS) != 0;
  *out = std::move(port);
  return kSuccess;
}

Status SerialPort::SetupComm(std::uint32_t in_queue, std::uint32_t out_queue) {
  in_queue_size_ = in_queue;
  out_queue_size_ = out_queue;
  return kSuccess;
}

Status SerialPort::GetCommState(Dcb* dcb) const {
  struct termios t;
  if (tcgetattr(fd_, &t) != 0) return FailErrno(errno);
  *dcb = dcb_;
  return kSuccess;
}

Status SerialPort::SetCommState(const Dcb& dcb) {
  speed_t speed;
  if (!SpeedFor(dcb.baud_rate, &speed)) return Fail(kErrInvalidParameter);
  if (dcb.byte_size < 5 || dcb.byte_size > 8) return Fail(kErrInvalidParameter);
  if (dcb.parity > SPACEPARITY) return Fail(kErrInvalidParameter);
  // termios has one and two stop bits; with five data bits "two" is 1.5 on
  // the UART, which is what Windows allows there.
  bool two_stop;
  if (dcb.stop_bits == ONESTOPBIT) {
    two_stop = false;
  } else if (dcb.stop_bits == TWOSTOPBITS && dcb.byte_size != 5) {
    two_stop = true;
  } else if (dcb.stop_bits == ONE5STOPBITS && dcb.byte_size == 5) {
    two_stop = true;
  } else {
    return Fail(kErrInvalidParameter);
  }

  struct termios t;
  if (tcgetattr(fd_, &t) != 0) return FailErrno(errno);
  MakeRaw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= dcb.byte_size == 5 ? CS5 : dcb.byte_size == 6 ? CS6 : dcb.byte_size == 7 ? CS7 : CS8;
  switch (dcb.parity) {
    case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: t.c_cflag |= PARENB; break;
    case MARKPARITY: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (two_stop) t.c_cflag |= CSTOPB;
  if (dcb.parity_check && dcb.parity != NOPARITY) t.c_iflag |= INPCK;
  // The kernel has a single switch for RTS/CTS: CTS gates output and RTS
  // follows the input buffer.
  if (dcb.outx_cts_flow || dcb.rts_control == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
  if (dcb.out_x) t.c_iflag |= IXON;
  if (dcb.in_x) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.xon_char);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.xoff_char);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (tcsetattr(fd_, TCSANOW, &t) != 0) return FailErrno(errno);

  if (dcb.dtr_control == DTR_CONTROL_DISABLE) {
    ModemLines(fd_, TIOCMBIC, TIOCM_DTR);
  } else {
    ModemLines(fd_, TIOCMBIS, TIOCM_DTR);
  }
  if (dcb.rts_control == RTS_CONTROL_DISABLE) {
    ModemLines(fd_, TIOCMBIC, TIOCM_RTS);
  } else if (dcb.rts_control == RTS_CONTROL_ENABLE) {
    ModemLines(fd_, TIOCMBIS, TIOCM_RTS);
  }
  dcb_ = dcb;
  return kSuccess;
}

Status SerialPort::GetCommTimeouts(CommTimeouts* timeouts) const {
  *timeouts = timeouts_;
  return kSuccess;
}

Status SerialPort::SetCommTimeouts(const CommTimeouts& timeouts) {
  timeouts_ = timeouts;
  return kSuccess;
}

Status SerialPort::SetCommMask(std::uint32_t mask) {
  mask_ = mask;
  return kSuccess;
}

bool SerialPort::WaitReady(short poll_events, std::uint32_t ms, Status* error) {
  *error = kSuccess;
  int revents = PollOnClock(fd_, poll_events, clock_, ms, kLinePace);
  if (revents < 0) {
    *error = FailErrno(errno);
    return false;
  }
  // The far side of the line is gone (a pty whose master closed): what it
  // sent before may still be read, then the line is dead.
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    int queued = 0;
    if ((poll_events & POLLIN) && ioctl(fd_, TIOCINQ, &queued) == 0 && queued > 0) return true;
    *error = Fail(kErrGenFailure);
    return false;
  }
  return (revents & poll_events) != 0;
}

Status SerialPort::WaitCommEvent(std::uint32_t wait_ms, std::uint32_t* events, IoEvent* event) {
  *events = 0;
  if (mask_ == 0) return Fail(kErrInvalidParameter);
  if (mask_ & EV_RXCHAR) {
    Status error;
    if (WaitReady(POLLIN, wait_ms, &error)) {
      *events = EV_RXCHAR;
      if (event) event->Set();
      return kSuccess;
    }
    if (error != kSuccess) return error;
    return Fail(kErrIoPending);
  }
  if (mask_ & EV_TXEMPTY) {
    int queued = 0;
    bool empty = clock_.WaitUntil(
        [&] { return ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued == 0; }, wait_ms, 10);
    if (empty) {
      *events = EV_TXEMPTY;
      if (event) event->Set();
      return kSuccess;
    }
    return Fail(kErrIoPending);
  }
  // Events we cannot observe never come.
  clock_.Sleep(wait_ms);
  return Fail(kErrIoPending);
}

Status SerialPort::ClearCommError(std::uint32_t* errors, ComStat* stat) {
  std::uint32_t found = 0;
  struct serial_icounter_struct icount;
  std::memset(&icount, 0, sizeof icount);
  if (ioctl(fd_, TIOCGICOUNT, &icount) == 0) {
    auto changed = [](int now, std::uint32_t* seen) {
      bool c = static_cast<std::uint32_t>(now) != *seen;
      *seen = static_cast<std::uint32_t>(now);
      return c;
    };
    if (changed(icount.overrun, &seen_overrun_)) found |= CE_OVERRUN;
    if (changed(icount.parity, &seen_parity_)) found |= CE_RXPARITY;
    if (changed(icount.frame, &seen_frame_)) found |= CE_FRAME;
    if (changed(icount.brk, &seen_brk_)) found |= CE_BREAK;
    if (changed(icount.buf_overrun, &seen_buf_overrun_)) found |= CE_RXOVER;
  }
  int in = 0, out = 0;
  if (ioctl(fd_, TIOCINQ, &in) != 0) return FailErrno(errno);
  if (ioctl(fd_, TIOCOUTQ, &out) != 0) out = 0;
  if (errors) *errors = found;
  if (stat) {
    stat->in_queue = static_cast<std::uint32_t>(in < 0 ? 0 : in);
    stat->out_queue = static_cast<std::uint32_t>(out < 0 ? 0 : out);
  }
  return kSuccess;
}

Status SerialPort::Read(void* buffer, std::size_t count, std::size_t* got, std::uint32_t wait_ms,
                        IoEvent* event) {
  *got = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  auto read_some = [&](Status* error) -> bool {
    ssize_t n = read(fd_, out + *got, count - *got);
    if (n > 0) {
      *got += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) *error = FailErrno(errno);
    return false;
  };
  Status error = kSuccess;
  if (count == 0) {
    if (event) event->Set();
    return kSuccess;
  }
  if (timeouts_.read_interval == MAXDWORD) {
    read_some(&error);
    if (error != kSuccess) return error;
    if (event) event->Set();
    return kSuccess;
  }
  std::uint64_t total = static_cast<std::uint64_t>(timeouts_.read_total_multiplier) * count +
                        timeouts_.read_total_constant;
  bool read_timeout_first = total != 0 && total <= wait_ms;
  const std::uint64_t limit = read_timeout_first ? total : wait_ms;
  const std::uint64_t start = clock_.MonotonicMs();
  while (*got < count) {
    if (!read_some(&error) && error != kSuccess) return error;
    if (*got == count) break;
    std::uint64_t elapsed = clock_.MonotonicMs() - start;
    if (elapsed >= limit) break;
    std::uint64_t left = limit - elapsed;
    bool interval = *got > 0 && timeouts_.read_interval != 0;
    if (interval) left = std::min<std::uint64_t>(left, timeouts_.read_interval);
    if (!WaitReady(POLLIN, static_cast<std::uint32_t>(left), &error)) {
      if (error != kSuccess) return error;
      if (interval) {
        read_timeout_first = true;  // the interval time-out completes the read
        break;
      }
    }
  }
  // A read cut by the caller's wait rather than by its own time-outs is
  // still pending.
  if (*got < count && !read_timeout_first) return Fail(kErrIoPending);
  if (event) event->Set();
  return kSuccess;
}

Status SerialPort::Write(const void* data, std::size_t count, std::size_t* written,
                         std::uint32_t wait_ms, IoEvent* event) {
  *written = 0;
  const auto* in = static_cast<const unsigned char*>(data);
  std::uint64_t total = static_cast<std::uint64_t>(timeouts_.write_total_multiplier) * count +
                        timeouts_.write_total_constant;
  std::uint64_t limit = wait_ms;
  bool write_timeout_first = total != 0 && total < limit;
  if (write_timeout_first) limit = total;
  const std::uint64_t start = clock_.MonotonicMs();
  while (*written < count) {
    ssize_t n = write(fd_, in + *written, count - *written);
    if (n > 0) {
      *written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return FailErrno(errno);
    std::uint64_t elapsed = clock_.MonotonicMs() - start;
    if (elapsed >= limit) break;
    Status error;
    if (!WaitReady(POLLOUT, static_cast<std::uint32_t>(limit - elapsed), &error) &&
        error != kSuccess) {
      return error;
    }
  }
  if (*written < count) {
    // The port's own time-out completes the write short; the caller's wait
    // running out first leaves it pending.
    if (write_timeout_first) {
      if (event) event->Set();
      return Fail(kErrTimeout);
    }
    return Fail(kErrIoPending);
  }
  if (event) event->Set();
  return kSuccess;
}

Status SerialPort::Flush() {
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return FailErrno(errno);
  if (queued == 0) return kSuccess;
  std::uint64_t limit = static_cast<std::uint64_t>(timeouts_.write_total_multiplier) * queued +
                        timeouts_.write_total_constant;
  if (limit == 0) limit = kDefaultDrainLimitMs;
  bool drained = clock_.WaitUntil(
      [&] { return ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued == 0; },
      static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, UINT32_MAX)), 10);
  return drained ? kSuccess : Fail(kErrTimeout);
}

Status SerialPort::PurgeComm(std::uint32_t flags) {
  // Operations here complete within their own call, so nothing is pending to
  // abort; the clear flags empty the queues. A pty has no transmitter: what
  // was written is on the wire once the write returned, and TCOFLUSH would
  // take back what the peer has not read yet, which a serial line would
  // already have sent.
  bool in = flags & PURGE_RXCLEAR, out = (flags & PURGE_TXCLEAR) && !pty_;
  if (in && out) {
    if (tcflush(fd_, TCIOFLUSH) != 0) return FailErrno(errno);
  } else if (in) {
    if (tcflush(fd_, TCIFLUSH) != 0) return FailErrno(errno);
  } else if (out) {
    if (tcflush(fd_, TCOFLUSH) != 0) return FailErrno(errno);
  }
  return kSuccess;
}

Status SerialPort::EscapeCommFunction(std::uint32_t function) {
  switch (function) {
    case SETDTR: return ModemLines(fd_, TIOCMBIS, TIOCM_DTR);
    case CLRDTR: return ModemLines(fd_, TIOCMBIC, TIOCM_DTR);
    case SETRTS: return ModemLines(fd_, TIOCMBIS, TIOCM_RTS);
    case CLRRTS: return ModemLines(fd_, TIOCMBIC, TIOCM_RTS);
    case SETBREAK:
      if (ioctl(fd_, TIOCSBRK) != 0) return FailErrno(errno);
      return kSuccess;
    case CLRBREAK:
      if (ioctl(fd_, TIOCCBRK) != 0) return FailErrno(errno);
      return kSuccess;
    default: return Fail(kErrInvalidParameter);
  }
}

}  // namespace plat
