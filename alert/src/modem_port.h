// The Hayes modem on one serial port, as both pager methods use it: open and
// configure the port, initialise the modem, write blocks, read what arrived,
// wait for a result code or for the far end's reply, hang up and close.
//
// Every exchange is paced by fixed pauses on the platform clock, so with a
// fake clock a whole page runs in a fraction of its real duration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "plat/serial.h"
#include "service_context.h"

namespace alert {

// Result codes of GetModemResult and GetModemData (the modem result table).
inline constexpr int kModemOk = 0;
inline constexpr int kModemConnect = 1;
inline constexpr int kModemRing = 2;
inline constexpr int kModemNoCarrier = 3;  // also NO ANSWER, and a wait that ran out
inline constexpr int kModemError = 4;
inline constexpr int kModemNoDialtone = 6;
inline constexpr int kModemBusy = 7;

// Port time-outs, kept in the registry (Path subkey) and written back at
// every attach so the value in use is always there to be changed.
inline constexpr std::uint32_t kReadIntervalTimeout = 0xFFFFFFFFu;  // reads return what is queued
inline constexpr std::uint32_t kPortQueueSize = 4096;

inline constexpr std::size_t kModemReplySize = 512;

// A reply buffer: `size` bytes of `bytes` arrived; never more than its 512.
struct ModemReply {
  char bytes[kModemReplySize] = {};
  std::size_t size = 0;

  void Clear();
  // The reply as text: up to its first NUL, within what arrived.
  std::string_view text() const;
};

// The code of the first modem result text found at a CR in `data`, trying
// the table in order at each CR; -1 when none is there.
int MatchModemResult(const char* data, std::size_t size);

class ModemPort {
 public:
  // `name` is the port of the modem setup ("COM1").
  ModemPort(ServiceContext& context, std::string name);
  ~ModemPort();
  ModemPort(const ModemPort&) = delete;
  ModemPort& operator=(const ModemPort&) = delete;

  // Opens and configures the port and initialises the modem: 0, or the error
  // of the open (logged with the port name) or of the line settings.
  // `stopBits` and `parity` are the platform codes (ONESTOPBIT, EVENPARITY).
  int AttachModem(std::uint32_t baud, std::uint8_t dataBits, std::uint8_t stopBits,
                  std::uint8_t parity);

  // The line settings of an open port: 0, the error of the port, or -1 when
  // the port is not open.
  int ConfigurePort(std::uint32_t baud, std::uint8_t dataBits, std::uint8_t stopBits,
                    std::uint8_t parity);

  // Resets the modem to the settings the pagers need; results are ignored.
  // Always 0.
  int InitModem();

  // Writes and waits up to 1000 ms for the write to complete; a write that
  // does not complete in time counts as not written. 0, or an error when no
  // completion event can be made (logged).
  int WriteCommBlock(const void* bytes, std::size_t count);
  int WriteCommBlock(std::string_view text) { return WriteCommBlock(text.data(), text.size()); }

  // Waits for queued bytes (500 ms steps, up to ten) and reads at most
  // `capacity` of them: the number read, 0 when nothing came.
  std::size_t ReadCommBlock(void* buffer, std::size_t capacity);

  // Collects what the modem sends until a result text appears or `timeoutMs`
  // has passed: its code, 3 on time-out, or an error when no event can be
  // made or the event mask cannot be set.
  int GetModemResult(std::uint32_t timeoutMs);

  // Reads the far end's reply into `reply` (cleared first): 0, the code of a
  // modem result text in it, -1 when the wait failed or ran out, or an error
  // as for GetModemResult.
  int GetModemData(std::uint32_t timeoutMs, ModemReply* reply);

  // Hangs up: DTR off, both queues purged. Always 0.
  int DropLine();

  // Releases the port; harmless when it is not open.
  void Close();

  bool is_open() const { return port_ != nullptr; }
  const std::string& name() const { return name_; }

 private:
  // Starts a character wait and checks it every 1000 ms: kSuccess when a
  // character arrived, kErrWaitTimeout when the clock passed `deadline`
  // while it was pending, else the error of the wait.
  plat::Status WaitForCharacter(plat::IoEvent& event, std::uint32_t* events,
                                std::uint64_t deadline);
  std::uint64_t NowMs() const { return context_.platform.clock().MonotonicMs(); }
  void Pause(std::uint32_t ms) { context_.platform.clock().Sleep(ms); }

  ServiceContext& context_;
  std::string name_;
  std::unique_ptr<plat::SerialPort> port_;
};

}  // namespace alert
