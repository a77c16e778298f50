// One queued alert: the 328-byte record of a <name>.DAT file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/codec.h"

namespace alert {

// Action bits: which methods an alert asks for, run from bit 0 upwards.
inline constexpr std::uint16_t kActionBroadcast = 0x01;
inline constexpr std::uint16_t kActionNumericPager = 0x02;
inline constexpr std::uint16_t kActionAlphaPager = 0x04;
inline constexpr std::uint16_t kActionEmail = 0x08;
inline constexpr std::uint16_t kActionTroubleTicket = 0x10;
inline constexpr std::uint16_t kActionSnmpTrap = 0x80;

struct AlertRecord {
  static constexpr std::size_t kSize = 328;
  static constexpr std::size_t kMessageOffset = 25;
  static constexpr std::size_t kMessageSize = 303;

  std::int32_t id = 0;               // names the attachment directory ev<id>
  std::uint16_t reserved4 = 0;       // not read by the service
  std::uint16_t actions = 0;
  std::uint16_t priority = 0;        // 0, 1 critical; 2 warning; 3 information
  std::uint16_t trap_index = 0;      // 0..5
  std::uint16_t message_length = 0;  // L, counting the NUL, as the producer wrote it
  std::uint16_t reserved14 = 0;
  alertcommon::TextField<9> application;
  alertcommon::TextField<303> message;
  // How many bytes of the message field the .DAT file really held (a short
  // file holds fewer than 303). Not part of the file.
  std::uint16_t message_present = kMessageSize;

  // The message up to its NUL, never past the field.
  std::string MessageText() const { return message.Get(); }

  // L clamped to the message bytes that are there: never above 303 nor past
  // the end of a short file. May be 0.
  std::size_t MessageLength() const {
    return message_length < message_present ? message_length : message_present;
  }

  // A short buffer leaves the fields it does not reach zero.
  void Decode(const std::uint8_t* p, std::size_t size);
  void Encode(std::uint8_t* p) const;
};

}  // namespace alert
