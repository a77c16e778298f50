// Serial ports ("COM1") on termios devices.
//
// A port name reaches a device through the port map: the REG_SZ values of
// kPortMapKey, named by port ("COM1", "PAGER"), give the device path. Without
// a value, "COMn" is /dev/ttyS(n-1) (COM1 to COM256); any other name does
// not exist. A configuration file can therefore only open the devices
// an administrator mapped, never an arbitrary path.
//
// The Windows interface is overlapped: start an operation, wait for its event
// with a time-out, collect the result. Here every operation takes the longest
// it may wait and completes within it; a wait that runs out is kErrIoPending,
// exactly where a Windows caller's WaitForSingleObject would time out. All
// waits are measured on the Platform's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "plat/error.h"

namespace plat {

class Clock;
class Platform;
class Registry;

inline constexpr std::string_view kPortMapKey = "SOFTWARE\\Vaultrix\\Platform\\Ports";

// Parity (DCB.Parity) and stop bits (DCB.StopBits).
inline constexpr std::uint8_t NOPARITY = 0;
inline constexpr std::uint8_t ODDPARITY = 1;
inline constexpr std::uint8_t EVENPARITY = 2;
inline constexpr std::uint8_t MARKPARITY = 3;
inline constexpr std::uint8_t SPACEPARITY = 4;
inline constexpr std::uint8_t ONESTOPBIT = 0;
inline constexpr std::uint8_t ONE5STOPBITS = 1;
inline constexpr std::uint8_t TWOSTOPBITS = 2;

inline constexpr std::uint8_t DTR_CONTROL_DISABLE = 0;
inline constexpr std::uint8_t DTR_CONTROL_ENABLE = 1;
inline constexpr std::uint8_t DTR_CONTROL_HANDSHAKE = 2;
inline constexpr std::uint8_t RTS_CONTROL_DISABLE = 0;
inline constexpr std::uint8_t RTS_CONTROL_ENABLE = 1;
inline constexpr std::uint8_t RTS_CONTROL_HANDSHAKE = 2;
inline constexpr std::uint8_t RTS_CONTROL_TOGGLE = 3;

// Event mask bits (SetCommMask, WaitCommEvent).
inline constexpr std::uint32_t EV_RXCHAR = 0x0001;
inline constexpr std::uint32_t EV_TXEMPTY = 0x0004;

// EscapeCommFunction.
inline constexpr std::uint32_t SETRTS = 3;
inline constexpr std::uint32_t CLRRTS = 4;
inline constexpr std::uint32_t SETDTR = 5;
inline constexpr std::uint32_t CLRDTR = 6;
inline constexpr std::uint32_t SETBREAK = 8;
inline constexpr std::uint32_t CLRBREAK = 9;

// PurgeComm.
inline constexpr std::uint32_t PURGE_TXABORT = 0x0001;
inline constexpr std::uint32_t PURGE_RXABORT = 0x0002;
inline constexpr std::uint32_t PURGE_TXCLEAR = 0x0004;
inline constexpr std::uint32_t PURGE_RXCLEAR = 0x0008;

// ClearCommError error bits.
inline constexpr std::uint32_t CE_RXOVER = 0x0001;
inline constexpr std::uint32_t CE_OVERRUN = 0x0002;
inline constexpr std::uint32_t CE_RXPARITY = 0x0004;
inline constexpr std::uint32_t CE_FRAME = 0x0008;
inline constexpr std::uint32_t CE_BREAK = 0x0010;

inline constexpr std::uint32_t MAXDWORD = 0xFFFFFFFFu;

// The device control block: the line settings of a port. Fields without a
// termios counterpart (the XON/XOFF limits, the error and event characters)
// are kept by the port and read back as they were set.
struct Dcb {
  std::uint32_t baud_rate = 9600;
  bool binary = true;
  bool parity_check = false;      // fParity
  bool outx_cts_flow = false;     // fOutxCtsFlow
  bool outx_dsr_flow = false;     // fOutxDsrFlow
  std::uint8_t dtr_control = DTR_CONTROL_ENABLE;
  bool dsr_sensitivity = false;
  bool tx_continue_on_xoff = false;
  bool out_x = false;             // XON/XOFF on output
  bool in_x = false;              // XON/XOFF on input
  bool error_char_enabled = false;
  bool null_strip = false;
  std::uint8_t rts_control = RTS_CONTROL_ENABLE;
  bool abort_on_error = false;
  std::uint16_t xon_lim = 2048;
  std::uint16_t xoff_lim = 512;
  std::uint8_t byte_size = 8;
  std::uint8_t parity = NOPARITY;
  std::uint8_t stop_bits = ONESTOPBIT;
  char xon_char = 0x11;
  char xoff_char = 0x13;
  char error_char = 0;
  char eof_char = 0;
  char evt_char = 0;
};

struct CommTimeouts {
  std::uint32_t read_interval = 0;
  std::uint32_t read_total_multiplier = 0;
  std::uint32_t read_total_constant = 0;
  std::uint32_t write_total_multiplier = 0;
  std::uint32_t write_total_constant = 0;
};

struct ComStat {
  std::uint32_t in_queue = 0;   // bytes received and not yet read
  std::uint32_t out_queue = 0;  // bytes written and not yet sent
};

// The completion event of one overlapped operation (a manual-reset event):
// made per operation, set when the operation completes. Making one can fail
// (the process is out of descriptors), as CreateEvent can.
class IoEvent {
 public:
  IoEvent() = default;
  ~IoEvent();
  IoEvent(const IoEvent&) = delete;
  IoEvent& operator=(const IoEvent&) = delete;

  // Makes the event, not signalled. On failure the last error is set too.
  Status Create();
  bool valid() const { return fd_ >= 0; }
  void Set();
  void Reset();
  bool IsSet() const;
  void Close();

 private:
  int fd_ = -1;
};

// The device path a port name maps to; kErrFileNotFound for an unmapped name
// other than COM1 to COM256.
// "\\.\COM1" is the same port as "COM1"; names compare case-insensitively.
Status ResolvePortName(const Registry& registry, std::string_view name, std::string* device);

class SerialPort {
 public:
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // CreateFile on a port: read and write, no sharing (a port open elsewhere
  // through this class fails with kErrAccessDenied). kErrFileNotFound (2) for
  // a name that maps to nothing or to something that is not a terminal. The
  // line starts raw (no echo, no translation), local (modem status lines do
  // not hang it up) and with DTR raised.
  static Status Open(const Platform& platform, std::string_view name,
                     std::unique_ptr<SerialPort>* out);

  // The recommended queue sizes. The kernel's tty buffers are fixed; the
  // sizes are kept so a caller reads back what it set.
  Status SetupComm(std::uint32_t in_queue, std::uint32_t out_queue);

  Status GetCommState(Dcb* dcb) const;
  // Applies baud rate, byte size, parity, stop bits, parity checking, CTS
  // output flow control (also taken from RTS handshake, since termios has one
  // switch for both), XON/XOFF and their characters, and the DTR line.
  // kErrInvalidParameter for a value the line cannot take; the settings in
  // force stay as they were.
  Status SetCommState(const Dcb& dcb);

  Status GetCommTimeouts(CommTimeouts* timeouts) const;
  Status SetCommTimeouts(const CommTimeouts& timeouts);

  // The events WaitCommEvent reports; setting the mask ends a pending wait.
  Status SetCommMask(std::uint32_t mask);

  // Waits up to `wait_ms` for an event of the mask: kSuccess with `*events`,
  // kErrIoPending when none came in time (the caller may wait again),
  // kErrInvalidParameter when the mask is empty, another error when the line
  // is gone. `event` (may be null) is set on completion.
  Status WaitCommEvent(std::uint32_t wait_ms, std::uint32_t* events, IoEvent* event = nullptr);

  // The errors since the last call (real serial lines report overruns,
  // parity, framing and break) and the queue lengths.
  Status ClearCommError(std::uint32_t* errors, ComStat* stat);

  // Reads up to `count` bytes as the time-outs say; an interval time-out of
  // MAXDWORD returns at once with what is queued. The caller waits at most
  // `wait_ms`; what arrived by then is the result. `event` (may be null) is
  // set on completion.
  Status Read(void* buffer, std::size_t count, std::size_t* got, std::uint32_t wait_ms,
              IoEvent* event = nullptr);

  // Writes within the write time-outs (multiplier x count + constant) and at
  // most `wait_ms`; `*written` tells how much went. kErrIoPending when the
  // wait ran out before all was written.
  Status Write(const void* data, std::size_t count, std::size_t* written, std::uint32_t wait_ms,
               IoEvent* event = nullptr);

  // FlushFileBuffers: waits until the output queue is sent, bounded by the
  // write time-outs (tcdrain could wait forever on a line held by CTS).
  Status Flush();

  Status PurgeComm(std::uint32_t flags);
  Status EscapeCommFunction(std::uint32_t function);

  const std::string& device() const { return device_; }
  int fd() const { return fd_; }

 private:
  SerialPort(Clock& clock, int fd, std::string device);
  // Waits for `poll_events` on the descriptor for up to `ms` on the clock;
  // true when ready.
  bool WaitReady(short poll_events, std::uint32_t ms, Status* error);

  Clock& clock_;
  int fd_;
  std::string device_;
  Dcb dcb_;
  CommTimeouts timeouts_;
  std::uint32_t in_queue_size_ = 4096;
  std::uint32_t out_queue_size_ = 4096;
  std::uint32_t mask_ = 0;
  bool pty_ = false;  // a pty slave: output needs no purge
  // Line error counters at the last ClearCommError (real UARTs only).
  std::uint32_t seen_overrun_ = 0, seen_parity_ = 0, seen_frame_ = 0, seen_brk_ = 0,
                seen_buf_overrun_ = 0;
};

}  // namespace plat
