/*
 * Drives a Hayes modem over a serial port by sending command text and searching the answer for
 * result words. AttachModem opens and configures the port and runs InitModem; the other exchanges
 * need the open port it leaves behind. An exchange is a WriteCommBlock followed by GetModemResult
 * or GetModemData, which wait for a receive event and fetch bytes through ReadCommBlock. Waiting
 * is done in fixed steps on the platform clock, so a call can run past its time-out. DropLine
 * hangs up but keeps the port open; Close releases it.
 */
#include "modem_port.h"

#include <algorithm>
#include <cstring>

#include "common/codec.h"
#include "common/settings.h"
#include "plat/error.h"
#include "plat/text.h"

namespace alert {

namespace {

// A result text with its leading CR LF, its length without the terminator, and the code reported
// for it. Matching is by prefix, so CONNECT 9600 counts as CONNECT. Text and length must be
// changed together.
struct ModemResultText {
  const char* text;
  std::size_t length;
  int code;
};

// Tried in this order at every CR of a reply. NO ANSWER counts as NO CARRIER.
constexpr ModemResultText kModemResults[] = {
    {"\r\nOK", 4, kModemOk},
    {"\r\nCONNECT", 9, kModemConnect},
    {"\r\nBUSY", 6, kModemBusy},
    {"\r\nNO DIALTONE", 13, kModemNoDialtone},
    {"\r\nNO DIAL_TONE", 14, kModemNoDialtone},
    {"\r\nERROR", 7, kModemError},
    {"\r\nRING", 6, kModemRing},
    {"\r\nNO CARRIER", 12, kModemNoCarrier},
    {"\r\nNO ANSWER", 11, kModemNoCarrier},
};

// Q0 and V1 ask for result codes as words, the form the table matches; E0 turns the echo off, and
// X4 lets the modem tell BUSY and NO DIALTONE apart from NO CARRIER.
constexpr const char* kInitCommand = "ATQ0V1E0M1X4S0=1\r";
constexpr const char* kResetCommand = "ATZ\r";

constexpr std::uint32_t kInitResultWaitMs = 1200;
constexpr std::uint32_t kResultPauseMs = 1000;
constexpr std::uint32_t kDataPauseMs = 2000;
constexpr std::uint32_t kPendingCheckMs = 1000;
constexpr std::uint32_t kWriteWaitMs = 1000;
constexpr std::uint32_t kQueuePollMs = 500;
constexpr int kQueuePolls = 10;
constexpr std::uint32_t kReadWaitMs = 2000;

}  // namespace

void ModemReply::Clear() {
  std::memset(bytes, 0, sizeof bytes);
  size = 0;
}

// The fields are public, so the size is held to the buffer once more before the view is made.
std::string_view ModemReply::text() const {
  return alertcommon::UpToNul(std::string_view(bytes, std::min(size, sizeof bytes)));
}

// Position decides before table order: if RING arrives ahead of CONNECT, the CR before RING is
// reached first and kModemRing is returned. Empty data gives -1.
int MatchModemResult(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != '\r') continue;
    for (const ModemResultText& r : kModemResults) {
      // Compared within what arrived only: a text cut off at the end of the
      // buffer is no match yet.
      if (size - i >= r.length && std::memcmp(data + i, r.text, r.length) == 0) return r.code;
    }
  }
  return -1;
}

ModemPort::ModemPort(ServiceContext& context, std::string name)
    : context_(context), name_(std::move(name)) {}

ModemPort::~ModemPort() { Close(); }

void ModemPort::Close() { port_.reset(); }

int ModemPort::AttachModem(std::uint32_t baud, std::uint8_t dataBits, std::uint8_t stopBits,
                           std::uint8_t parity) {
  using alertcommon::kPathSubkey;
  const alertcommon::Settings& settings = context_.settings;
  std::uint32_t total = settings.ReadSettingDword(kPathSubkey, nullptr,
                                                  alertcommon::kTotalTimeOutValue,
                                                  alertcommon::kDefaultTotalTimeOut);
  settings.WriteSettingDword(kPathSubkey, nullptr, alertcommon::kTotalTimeOutValue, total);
  std::uint32_t multi = settings.ReadSettingDword(kPathSubkey, nullptr,
                                                  alertcommon::kTimeOutMultiValue,
                                                  alertcommon::kDefaultTimeOutMulti);
  settings.WriteSettingDword(kPathSubkey, nullptr, alertcommon::kTimeOutMultiValue, multi);

  // A repeated attach lets go of the old handle before the port is opened again.
  Close();
  plat::Status s = plat::SerialPort::Open(context_.platform, name_, &port_);
  if (s != plat::kSuccess) {
    context_.log.LogMessage("CreatFile error Error =%x, port = %s\r\n", s,
                            plat::EscapeControl(name_).c_str());
    return static_cast<int>(s);
  }
  port_->SetupComm(kPortQueueSize, kPortQueueSize);
  plat::CommTimeouts timeouts;
  timeouts.read_interval = kReadIntervalTimeout;
  timeouts.read_total_multiplier = multi;
  timeouts.read_total_constant = total;
  timeouts.write_total_multiplier = multi;
  timeouts.write_total_constant = total;
  port_->SetCommTimeouts(timeouts);

  int err = ConfigurePort(baud, dataBits, stopBits, parity);
  if (err != 0) {
    // A port without its line settings is not kept, so is_open() is false after this failure.
    Close();
    return err;
  }
  // The modem's answer is not examined: the 0 below says that the port is open and configured, not
  // that a modem replied.
  InitModem();
  return 0;
}

int ModemPort::ConfigurePort(std::uint32_t baud, std::uint8_t dataBits, std::uint8_t stopBits,
                             std::uint8_t parity) {
  if (!port_) return -1;
  plat::Dcb dcb;
  // Starts from the port's current state, so fields not set below keep their values.
  plat::Status s = port_->GetCommState(&dcb);
  if (s != plat::kSuccess) return static_cast<int>(s);
  dcb.baud_rate = baud;
  dcb.byte_size = dataBits;
  dcb.parity = parity;
  dcb.stop_bits = stopBits;
  dcb.binary = true;
  dcb.parity_check = true;
  // Flow control runs over the CTS and RTS lines. With XON/XOFF off in both directions, bytes 0x11
  // and 0x13 pass as ordinary data.
  dcb.outx_cts_flow = true;
  dcb.outx_dsr_flow = false;
  // DTR is on from here; DropLine clears it to hang up.
  dcb.dtr_control = plat::DTR_CONTROL_ENABLE;
  dcb.rts_control = plat::RTS_CONTROL_HANDSHAKE;
  dcb.out_x = false;
  dcb.in_x = false;
  dcb.xon_char = 0x11;
  dcb.xoff_char = 0x13;
  dcb.xon_lim = 100;
  dcb.xoff_lim = 100;
  s = port_->SetCommState(dcb);
  return static_cast<int>(s);
}

int ModemPort::InitModem() {
  if (!port_) return 0;
  port_->ClearCommError(nullptr, nullptr);
  // Each command is followed by a wait that takes its reply out of the queue; without it the first
  // answer could be read as the second one's.
  WriteCommBlock(kInitCommand);
  GetModemResult(kInitResultWaitMs);
  WriteCommBlock(kResetCommand);
  GetModemResult(kInitResultWaitMs);
  return 0;
}

// Sends the bytes as they are: a modem command must bring its own CR, as the two constants above
// do.
int ModemPort::WriteCommBlock(const void* bytes, std::size_t count) {
  if (!port_) return static_cast<int>(plat::kErrInvalidHandle);
  plat::IoEvent event;
  if (event.Create() != plat::kSuccess) {
    context_.log.LogMessage("Failed to create event for WriteCommBlock!\r\n");
    return static_cast<int>(plat::LastError());
  }
  std::size_t written = 0;
  port_->Write(bytes, count, &written, kWriteWaitMs, &event);
  port_->Flush();
  return 0;
}

std::size_t ModemPort::ReadCommBlock(void* buffer, std::size_t capacity) {
  if (!port_) return 0;
  plat::IoEvent event;
  if (event.Create() != plat::kSuccess) {
    context_.log.LogMessage("Failed to create event for ReadCommBlock!\r\n");
    return 0;
  }
  // The pause inside the loop also follows a poll that found bytes. Bytes ready at once therefore
  // cost 1000 ms before the read, and an empty queue 500 + 10 x 500 = 5500 ms. The length is fixed
  // at the poll; what arrives later is left for the next call.
  Pause(kQueuePollMs);
  std::size_t length = 0;
  for (int poll = 0; poll < kQueuePolls && length == 0; ++poll) {
    plat::ComStat stat;
    std::uint32_t errors = 0;
    if (port_->ClearCommError(&errors, &stat) == plat::kSuccess) {
      length = std::min<std::size_t>(stat.in_queue, capacity);
    } else {
      // With the queue count unknown, asks for the full capacity and lets the read's own time
      // limit end it.
      length = capacity;
    }
    Pause(kQueuePollMs);
  }
  if (length == 0) return 0;
  std::size_t got = 0;
  plat::Status s = port_->Read(buffer, length, &got, kReadWaitMs, &event);
  // A read still pending at its limit is not treated as a failure; the count it gave is returned.
  if (s != plat::kSuccess && s != plat::kErrIoPending) return 0;
  return got;
}

plat::Status ModemPort::WaitForCharacter(plat::IoEvent& event, std::uint32_t* events,
                                         std::uint64_t deadline) {
  // The wait starts at once; while it is pending it is looked at again every
  // second, and given up when the clock has passed the deadline.
  plat::Status s = port_->WaitCommEvent(0, events, &event);
  while (s == plat::kErrIoPending) {
    s = port_->WaitCommEvent(kPendingCheckMs, events, &event);
    if (s == plat::kErrIoPending && NowMs() > deadline) return plat::kErrWaitTimeout;
  }
  return s;
}

int ModemPort::GetModemResult(std::uint32_t timeoutMs) {
  if (!port_) return static_cast<int>(plat::kErrInvalidHandle);
  plat::IoEvent event;
  if (event.Create() != plat::kSuccess) {
    context_.log.LogMessage("Failed to create event for GetModemResult!\r\n");
    return static_cast<int>(plat::LastError());
  }
  if (port_->SetCommMask(plat::EV_RXCHAR) != plat::kSuccess) {
    return static_cast<int>(plat::LastError());
  }
  ModemReply reply;
  // Traced for 1200 ms and a silent modem: the pause ends at 1000 ms, the first pending check at
  // about 2000 ms, and only then is the deadline found to have passed.
  const std::uint64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    Pause(kResultPauseMs);
    std::uint32_t events = 0;
    plat::Status s = WaitForCharacter(event, &events, deadline);
    if (s == plat::kErrWaitTimeout) return kModemNoCarrier;
    std::size_t got = 0;
    if (s == plat::kSuccess && (events & plat::EV_RXCHAR)) {
      event.Reset();
      // Never past the buffer, whatever the modem sends.
      got = ReadCommBlock(reply.bytes + reply.size, sizeof reply.bytes - reply.size);
      reply.size += got;
    }
    // Taken after the read, which itself lasts at least 1000 ms. The match is still tried before
    // the time-out is reported: an OK read at about 2000 ms of a 1200 ms wait returns kModemOk.
    const bool expired = NowMs() > deadline;
    if (got == 0) {
      if (!expired) continue;
      if (reply.size == 0) return kModemNoCarrier;
    }
    int code = MatchModemResult(reply.bytes, reply.size);
    if (code >= 0) return code;
    // Also when characters keep coming without a result text (or the buffer
    // is full): the time-out ends the wait.
    if (expired) return kModemNoCarrier;
  }
}

int ModemPort::GetModemData(std::uint32_t timeoutMs, ModemReply* reply) {
  reply->Clear();
  if (!port_) return static_cast<int>(plat::kErrInvalidHandle);
  plat::IoEvent event;
  if (event.Create() != plat::kSuccess) {
    context_.log.LogMessage("Failed to create event for GetModemData!\r\n");
    return static_cast<int>(plat::LastError());
  }
  if (port_->SetCommMask(plat::EV_RXCHAR) != plat::kSuccess) {
    return static_cast<int>(plat::LastError());
  }
  const std::uint64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    Pause(kDataPauseMs);
    std::uint32_t events = 0;
    if (WaitForCharacter(event, &events, deadline) != plat::kSuccess) return -1;
    if (events & plat::EV_RXCHAR) {
      // Unlike GetModemResult, this stops at the first read that brings bytes and does not add to
      // it, so the reply is what was queued at that moment, at most 512 bytes.
      std::size_t got = ReadCommBlock(reply->bytes, sizeof reply->bytes);
      if (got > 0) {
        reply->size = got;
        break;
      }
      event.Reset();
    }
    // Reached when an event brought no bytes. Leaving here gives an empty reply and a return of 0,
    // so 0 alone does not show that anything arrived.
    if (NowMs() >= deadline) break;
  }
  // kModemOk is 0 too: a reply containing OK and one without a result text return the same value.
  int code = MatchModemResult(reply->bytes, reply->size);
  return code >= 0 ? code : 0;
}

int ModemPort::DropLine() {
  if (!port_) return 0;
  port_->ClearCommError(nullptr, nullptr);
  // An empty mask ends character events before the line drops. The purge then stops transfers in
  // progress and discards both queues, so leftovers of this call are not read in the next.
  port_->SetCommMask(0);
  port_->EscapeCommFunction(plat::CLRDTR);
  port_->PurgeComm(plat::PURGE_TXABORT | plat::PURGE_RXABORT | plat::PURGE_TXCLEAR |
                   plat::PURGE_RXCLEAR);
  return 0;
}

}  // namespace alert
