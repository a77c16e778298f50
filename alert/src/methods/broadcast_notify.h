// Broadcast delivery (action bit 0x01): the alert message as a messenger
// pop-up to every configured computer ("\\NAME") or domain ("DOMAIN*").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/config_records.h"
#include "notify_method.h"
#include "plat/messenger.h"

namespace alert {

inline constexpr const char* kSendingBroadcastMessage = "Sending Broadcast.\r\n";
// One line per recipient the messenger could not reach: the configured
// name and the messenger's result, so a failure is never read as success.
inline constexpr const char* kBroadcastFailedMessage = "Failed to Send Broadcast to %s. (%d)\r\n";

// The UTF-16 working buffers: the message and one recipient name.
inline constexpr std::size_t kBroadcastMessageUnits = 256;
inline constexpr std::size_t kBroadcastNameUnits = 128;

// The message as the messenger gets it: each byte of the text widened to
// the UTF-16 unit of the same value, up to its NUL or 2L units, at most 255
// units so the buffer always ends in a NUL; and the buffer length, 2L + 1
// bytes, never more than the 512 bytes of the buffer.
struct BroadcastBuffer {
  char16_t units[kBroadcastMessageUnits] = {};
  std::uint32_t length = 0;  // bytes handed to NetMessageBufferSend
};
BroadcastBuffer WidenMessage(const char* message, std::size_t field_size,
                             std::uint16_t message_length);

// The messaging name of a recipient: "\\SERVER1" is addressed as SERVER1,
// anything else ("SALES*") as it is; widened into the 128-unit buffer.
std::u16string MessagingName(const alertcommon::BroadcastRecipient& recipient);

// Logs "Sending Broadcast." and sends the message to each recipient in list
// order; a recipient that cannot be reached is logged and the next is still
// tried.
void SendBroadcast(ServiceContext& context, plat::Messenger& messenger,
                   const std::vector<alertcommon::BroadcastRecipient>& recipients, int count,
                   const AlertRecord& record);

class CBrdCastNotify : public CNotifyMethod {
 public:
  // `messenger` null: the real messenger on the service's settings.
  CBrdCastNotify(ServiceContext& context, const AlertRecord& record,
                 plat::Messenger* messenger = nullptr);

  // Loads the recipients (slot 0, with the fall-back to the default
  // configuration) and, if there are any, sends the broadcast.
  void Run() override;

 private:
  std::unique_ptr<plat::Messenger> own_messenger_;
  plat::Messenger* messenger_;
  std::vector<alertcommon::BroadcastRecipient> recipients_;
};

}  // namespace alert
