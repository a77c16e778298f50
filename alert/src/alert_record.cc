/*
 * Converts an alert record between its fixed-size byte form and its fields. Decode and Encode
 * share one layout, numbers in the first 16 bytes, then the application, then the message up to
 * the end, so an offset changed in one must change in the other.
 */
#include "alert_record.h"

#include <cstring>

namespace alert {

static_assert(AlertRecord::kMessageOffset + AlertRecord::kMessageSize == AlertRecord::kSize);
static_assert(decltype(AlertRecord::application)::kSize == 9);
static_assert(decltype(AlertRecord::message)::kSize == AlertRecord::kMessageSize);

void AlertRecord::Decode(const std::uint8_t* p, std::size_t size) {
  // Copy into a zeroed full-size record first so a short file can never
  // make a field read past what was given.
  std::uint8_t full[kSize] = {};
  std::memcpy(full, p, size < kSize ? size : kSize);
  id = alertcommon::GetI32(full + 0);
  reserved4 = alertcommon::GetU16(full + 4);
  actions = alertcommon::GetU16(full + 6);
  priority = alertcommon::GetU16(full + 8);
  trap_index = alertcommon::GetU16(full + 10);
  message_length = alertcommon::GetU16(full + 12);
  reserved14 = alertcommon::GetU16(full + 14);
  application.Decode(full + 16);
  message.Decode(full + kMessageOffset);
  // Counts the message bytes really supplied: 10 for a size of kMessageOffset + 10, 0 when the
  // input ends before the message, and kMessageSize at most.
  message_present =
      static_cast<std::uint16_t>(size <= kMessageOffset ? 0
                                 : size >= kSize        ? kMessageSize
                                                        : size - kMessageOffset);
}

void AlertRecord::Encode(std::uint8_t* p) const {
  // Clears bytes that no field covers; `p` must have room for kSize bytes.
  std::memset(p, 0, kSize);
  alertcommon::PutI32(p + 0, id);
  alertcommon::PutU16(p + 4, reserved4);
  alertcommon::PutU16(p + 6, actions);
  alertcommon::PutU16(p + 8, priority);
  alertcommon::PutU16(p + 10, trap_index);
  alertcommon::PutU16(p + 12, message_length);
  alertcommon::PutU16(p + 14, reserved14);
  application.Encode(p + 16);
  message.Encode(p + kMessageOffset);
}

}  // namespace alert
