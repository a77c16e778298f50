/*
 * Converts the header and entries of an event table between structs and 256-byte blocks, and
 * builds the text of an event log file. Both Decode methods copy their input into a zeroed Block
 * first, so the field reads after it can use fixed offsets whatever length came in. Both Encode
 * methods write straight to the caller's buffer, which must have room for a whole block. The free
 * functions keep no state.
 */
#include "common/event_table.h"

#include <cstdio>
#include <cstring>

namespace alertcommon {

static_assert(sizeof(std::int32_t) * 3 + decltype(EventTableHeader::reserved)::kSize ==
              EventTableHeader::kSize);
static_assert(decltype(EventEntry::mark)::kSize + decltype(EventEntry::file_name)::kSize +
                  decltype(EventEntry::message)::kSize +
                  decltype(EventEntry::application)::kSize + 1 + 4 +
                  decltype(EventEntry::reserved)::kSize ==
              EventEntry::kSize);
static_assert(EventTableHeader::kSize == kEventBlockSize && EventEntry::kSize == kEventBlockSize);

namespace {

// Each offset is the one before plus that field's width: 6 + 13 = 19, 19 + 128 = 147, 147 + 9 =
// 156. The single priority byte leaves the time at 157, unaligned, hence GetI32 and PutI32 on
// bytes.
constexpr std::size_t kMarkAt = 0;
constexpr std::size_t kFileNameAt = 6;
constexpr std::size_t kMessageAt = 19;
constexpr std::size_t kApplicationAt = 147;
constexpr std::size_t kPriorityAt = 156;
constexpr std::size_t kTimeAt = 157;
constexpr std::size_t kReservedAt = 161;
static_assert(kReservedAt + 95 == EventEntry::kSize);

// The method names of the action line, by bit; 0x20 and 0x40 have none.
struct ActionName {
  std::uint16_t mask;
  const char* text;
};
constexpr ActionName kActionNames[] = {
    {0x01, "Broadcast,"},      {0x02, "Numerical Pager,"}, {0x04, "AlphaNumerical Pager,"},
    {0x08, "EMail,"},          {0x10, "Trouble Ticket,"},  {0x80, "SNMP,"},
};

// Input shorter than a block reads as zeros past its end, so missing numbers become 0 and missing
// text empty; longer input is cut.
struct Block {
  std::uint8_t bytes[kEventBlockSize] = {};
  Block(const std::uint8_t* p, std::size_t size) {
    std::memcpy(bytes, p, size < kEventBlockSize ? size : kEventBlockSize);
  }
};

}  // namespace

void EventTableHeader::Decode(const std::uint8_t* p, std::size_t size) {
  Block b(p, size);
  critical = GetI32(b.bytes + 0);
  warning = GetI32(b.bytes + 4);
  information = GetI32(b.bytes + 8);
  reserved.Decode(b.bytes + 12);
}

void EventTableHeader::Encode(std::uint8_t* p) const {
  PutI32(p + 0, critical);
  PutI32(p + 4, warning);
  PutI32(p + 8, information);
  reserved.Encode(p + 12);
}

// The pointer leads into this header, so a caller changes the count in place. Priorities above 3
// have no counter and give null, which the caller must test for. PriorityName groups the values
// the same way, so change both together.
std::int32_t* EventTableHeader::CounterFor(unsigned priority) {
  switch (priority) {
    case 0:
    case 1:
      return &critical;
    case 2:
      return &warning;
    case 3:
      return &information;
    default:
      return nullptr;
  }
}

bool EventEntry::in_use() const { return std::memcmp(mark.bytes, "ALERT", kEntryMarkSize) == 0; }

void EventEntry::Decode(const std::uint8_t* p, std::size_t size) {
  Block b(p, size);
  mark.Decode(b.bytes + kMarkAt);
  file_name.Decode(b.bytes + kFileNameAt);
  message.Decode(b.bytes + kMessageAt);
  application.Decode(b.bytes + kApplicationAt);
  priority = b.bytes[kPriorityAt];
  time = GetI32(b.bytes + kTimeAt);
  reserved.Decode(b.bytes + kReservedAt);
}

void EventEntry::Encode(std::uint8_t* p) const {
  mark.Encode(p + kMarkAt);
  file_name.Encode(p + kFileNameAt);
  message.Encode(p + kMessageAt);
  application.Encode(p + kApplicationAt);
  p[kPriorityAt] = priority;
  PutI32(p + kTimeAt, time);
  reserved.Encode(p + kReservedAt);
}

// Eight hex digits, ".REC" and the NUL take 13 bytes, the width of the entry's name field. Slot 26
// gives "0000001A.REC".
std::string EventFileName(int slot) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X.REC", static_cast<unsigned>(slot));
  return name;
}

const char* PriorityName(unsigned priority) {
  switch (priority) {
    case 0:
    case 1:
      return "Critical";
    case 2:
      return "Warning";
    case 3:
      return "Information";
    default:
      return "Unknown";
  }
}

std::string FormatEventText(std::string_view application, unsigned priority,
                            std::uint16_t actions, std::string_view message) {
  std::string text = "***** Tamberly ALERT Event Log File *****\r\n\r\n";
  text += "Application\t:";
  text += application;
  text += "\r\n";
  text += "Priority\t\t:";
  text += PriorityName(priority);
  text += "\r\n";
  text += "Action\t\t:";
  std::string names;
  for (const ActionName& a : kActionNames) {
    if (actions & a.mask) names += a.text;
  }
  // Actions without a named bit, such as 0x60, leave the list empty, and pop_back on an empty
  // string is undefined.
  if (!names.empty()) names.pop_back();  // the last comma
  text += names;
  text += "\r\n\r\n";
  text += "Message\t\t:";
  text += message;
  return text;
}

}  // namespace alertcommon
