/*
 * Delivers an alert as messenger pop-ups. Run loads the recipients of the broadcast slot and
 * passes them to SendBroadcast, which widens the message once, lays it out as bytes and sends the
 * same bytes to the recipients in turn under their messaging names. A failed send is logged and
 * does not end the loop.
 */
#include "methods/broadcast_notify.h"

#include <algorithm>

#include "methods/method_table.h"

namespace alert {

// With L = 6 and "HELLO", the limit is 12 units, the copy stops at the NUL after five letters, and
// length is 13 bytes. With L = 300 the limit is 255 units and length is cut from 601 to 512.
BroadcastBuffer WidenMessage(const char* message, std::size_t field_size,
                             std::uint16_t message_length) {
  BroadcastBuffer b;
  // 2L units as the length allows, but never the buffer's last unit: a
  // longer message keeps its first 255 characters and the NUL.
  std::size_t limit = std::min<std::size_t>(2u * message_length, kBroadcastMessageUnits - 1);
  limit = std::min(limit, field_size);
  for (std::size_t i = 0; i < limit; ++i) {
    // Going through unsigned char keeps bytes from 0x80 up at their own value; where char is
    // signed, 0xE9 would otherwise widen to 0xFFE9.
    b.units[i] = static_cast<char16_t>(static_cast<unsigned char>(message[i]));
    if (message[i] == '\0') break;
  }
  b.length = std::min<std::uint32_t>(2u * message_length + 1u, sizeof b.units);
  return b;
}

std::u16string MessagingName(const alertcommon::BroadcastRecipient& recipient) {
  std::string name = recipient.name.Get();
  if (!name.empty() && name[0] == '\\') name.erase(0, std::min<std::size_t>(2, name.size()));
  std::u16string wide;
  for (std::size_t i = 0; i < name.size() && i < kBroadcastNameUnits - 1; ++i) {
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(name[i])));
  }
  return wide;
}

void SendBroadcast(ServiceContext& context, plat::Messenger& messenger,
                   const std::vector<alertcommon::BroadcastRecipient>& recipients, int count,
                   const AlertRecord& record) {
  context.log.LogMessage("%s", kSendingBroadcastMessage);
  BroadcastBuffer buffer =
      WidenMessage(record.message.bytes, sizeof record.message.bytes, record.message_length);
  // The buffer as bytes, little-endian units, as the messenger reads it.
  std::uint8_t bytes[sizeof buffer.units];
  // The whole buffer is converted, since length can reach past the text into the zero tail.
  for (std::size_t i = 0; i < kBroadcastMessageUnits; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(buffer.units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(buffer.units[i] >> 8);
  }
  // A negative count becomes 0 first; converted directly to size_t it would be huge, and the
  // minimum would pick the whole list.
  std::size_t n = std::min<std::size_t>(count < 0 ? 0 : count, recipients.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::u16string name = MessagingName(recipients[i]);
    const plat::Status s =
        messenger.NetMessageBufferSend(nullptr, name.c_str(), nullptr, bytes, buffer.length);
    if (s != plat::kSuccess) {
      context.log.LogMessage(kBroadcastFailedMessage, recipients[i].name.Get().c_str(),
                             static_cast<int>(s));
    }
  }
}

CBrdCastNotify::CBrdCastNotify(ServiceContext& context, const AlertRecord& record,
                               plat::Messenger* messenger)
    : CNotifyMethod(context, record), messenger_(messenger) {
  // own_messenger_ owns the object made here; a messenger passed in stays the caller's and must
  // outlive this method.
  if (messenger_ == nullptr) {
    own_messenger_ = std::make_unique<plat::SmbMessenger>(context.platform.registry());
    messenger_ = own_messenger_.get();
  }
}

void CBrdCastNotify::Run() {
  alertcommon::MethodConfig config;
  if (!LoadRecipients(alertcommon::kSlotBroadcast, &config)) return;
  recipients_ = std::move(config.config.broadcast);
  SendBroadcast(context_, *messenger_, recipients_, recipient_count_, record_);
}

std::unique_ptr<CNotifyMethod> MakeBrdCastNotify(ServiceContext& context,
                                                 const AlertRecord& record) {
  return std::make_unique<CBrdCastNotify>(context, record);
}

}  // namespace alert
