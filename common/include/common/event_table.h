// The event table <EVENTLOG>\ALRECORD.TBL and its per-entry text files.
//
// The table is a sequence of 256-byte blocks: block 0 the header with the
// counters by priority, block n the entry of slot n. The service claims and
// writes entries; the manager lists and clears them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/codec.h"

namespace alertcommon {

inline constexpr const char* kEventTableFile = "ALRECORD.TBL";
// Whoever creates the table: the service writes it, everyone may read it.
inline constexpr unsigned kEventTableMode = 0644;
inline constexpr std::size_t kEventBlockSize = 256;
inline constexpr const char* kEntryMark = "ALERT";  // with its NUL: an entry in use
inline constexpr std::size_t kEntryMarkSize = 6;
inline constexpr std::size_t kEntryMessageChars = 127;

struct EventTableHeader {
  static constexpr std::size_t kSize = 256;

  std::int32_t critical = 0;
  std::int32_t warning = 0;
  std::int32_t information = 0;
  RawField<244> reserved;

  // Decodes what `size` bytes hold; the rest reads as zero.
  void Decode(const std::uint8_t* p, std::size_t size);
  void Encode(std::uint8_t* p) const;

  // The counter of a priority's group, or null for a priority above 3.
  std::int32_t* CounterFor(unsigned priority);
};

struct EventEntry {
  static constexpr std::size_t kSize = 256;

  TextField<6> mark;          // "ALERT" when in use; first byte 0 when free
  TextField<13> file_name;    // "%0.8X.REC" of the slot
  TextField<128> message;     // first 127 characters
  TextField<9> application;
  std::uint8_t priority = 0;  // low byte of the alert's priority
  std::int32_t time = 0;      // seconds since 1970 UTC, unaligned at 157
  RawField<95> reserved;

  bool in_use() const;
  // Decodes what `size` bytes hold; the rest reads as zero.
  void Decode(const std::uint8_t* p, std::size_t size);
  void Encode(std::uint8_t* p) const;
};

// Byte offset of slot `slot` (block 0 is the header).
inline constexpr std::int64_t EventSlotOffset(int slot) {
  return static_cast<std::int64_t>(slot) * static_cast<std::int64_t>(kEventBlockSize);
}

// "%0.8X.REC": the text file name of a slot, e.g. 26 gives "0000001A.REC".
std::string EventFileName(int slot);

// "Critical" for 0 and 1, "Warning" for 2, "Information" for 3, "Unknown"
// above, where no group exists.
const char* PriorityName(unsigned priority);

// The whole text file of one alert: banner, application, priority, the
// methods of the action bits, then exactly `message` (L bytes, normally
// ending with the message's NUL).
std::string FormatEventText(std::string_view application, unsigned priority,
                            std::uint16_t actions, std::string_view message);

}  // namespace alertcommon
