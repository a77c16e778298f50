#include "event_record.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "common/event_table.h"
#include "plat/file.h"

namespace alert {

namespace {

using alertcommon::EventEntry;
using alertcommon::EventTableHeader;
using alertcommon::kEventBlockSize;

std::string EventLogDir(const ServiceContext& context, std::size_t buffer_size) {
  const alertcommon::PathDefaults defaults = alertcommon::DefaultsFor(alertcommon::Program::kService);
  return context.settings.ReadString(alertcommon::kPathSubkey, alertcommon::kEventLogValue,
                                     defaults.event_log, buffer_size);
}

plat::Status OpenTable(const std::string& native, plat::File* file) {
  // Nobody locks the table: the manager reads and clears entries at any
  // time. Never through a link: others may write into the directory.
  return plat::File::OpenEntry(native, plat::kReadWrite, plat::kShareReadWrite,
                               plat::Disposition::kOpenAlways, file, 0666);
}

bool WriteBlock(const std::string& native, std::int64_t offset, const std::uint8_t* block) {
  plat::File file;
  if (OpenTable(native, &file) != plat::kSuccess) return false;
  bool ok = file.Seek(offset, SEEK_SET) == plat::kSuccess &&
            file.Write(block, kEventBlockSize) == plat::kSuccess;
  file.Close();
  return ok;
}

}  // namespace

int ClaimEventSlot(ServiceContext& context, const std::string& table_path) {
  plat::File file;
  if (OpenTable(context.platform.Native(table_path), &file) != plat::kSuccess) return -1;
  // Others read the table; a table they could write would let them forge
  // entries and counters.
  NarrowOwnFile(context.platform, file, table_path);
  int slot = 1;
  if (file.Seek(alertcommon::EventSlotOffset(slot), SEEK_SET) == plat::kSuccess) {
    for (;;) {
      std::uint8_t block[kEventBlockSize];
      std::size_t got = 0;
      if (file.ReadFull(block, sizeof block, &got) != plat::kSuccess || got < sizeof block) break;
      if (block[0] == 0) {
        std::memcpy(block, alertcommon::kEntryMark, alertcommon::kEntryMarkSize);
        if (file.Seek(alertcommon::EventSlotOffset(slot), SEEK_SET) == plat::kSuccess) {
          file.Write(block, sizeof block);
        }
        break;
      }
      ++slot;
    }
  }
  file.Close();
  return slot;
}

bool WriteEventFile(ServiceContext& context, const std::string& directory,
                    const AlertRecord& record, int slot) {
  const std::string path = directory + "\\" + alertcommon::EventFileName(slot);
  // Exactly L bytes of the message, so the file ends with its NUL; L is held
  // to what the record really has.
  const std::string_view message(record.message.bytes, record.MessageLength());
  const std::string text = alertcommon::FormatEventText(record.application.Get(), record.priority,
                                                        record.actions, message);
  // Writable by the service only, so nobody else can forge a record.
  return plat::WriteFileAtomic(context.platform.Native(path), text, kEventFileMode) == plat::kSuccess;
}

void RecordEvent(ServiceContext& context, const AlertRecord& record) {
  const std::string directory = EventLogDir(context, alertcommon::kDirBufferSize);
  const std::string table_path =
      EventLogDir(context, alertcommon::kLogDirBufferSize) + "\\" + alertcommon::kEventTableFile;
  const std::string native = context.platform.Native(table_path);

  if (!plat::PathExists(native)) {
    std::uint8_t zero[kEventBlockSize] = {};
    WriteBlock(native, 0, zero);
  }

  const int slot = ClaimEventSlot(context, table_path);
  // Without a table there is no slot to name a text file after; writing
  // "FFFFFFFF.REC" would only leave an orphan behind.
  if (slot < 1) return;
  if (!WriteEventFile(context, directory, record, slot)) return;

  EventTableHeader header;
  {
    plat::File file;
    std::uint8_t block[kEventBlockSize] = {};
    std::size_t got = 0;
    if (plat::File::OpenEntry(native, plat::kRead, plat::kShareReadWrite,
                              plat::Disposition::kOpenExisting, &file) == plat::kSuccess) {
      file.ReadFull(block, sizeof block, &got);
      file.Close();
    } else {
      WriteBlock(native, 0, block);
    }
    header.Decode(block, got);
  }

  EventEntry entry;
  entry.mark.Set(alertcommon::kEntryMark);
  entry.file_name.Set(alertcommon::EventFileName(slot));
  entry.message.Set(record.MessageText());
  entry.application.Set(record.application.Get());
  entry.priority = static_cast<std::uint8_t>(record.priority & 0xFF);
  entry.time = static_cast<std::int32_t>(context.platform.clock().UnixSeconds());
  std::uint8_t block[kEventBlockSize] = {};
  entry.Encode(block);
  if (!WriteBlock(native, alertcommon::EventSlotOffset(slot), block)) return;

  // A priority above 3 belongs to no group and raises no counter; a counter
  // at its maximum stays there.
  if (std::int32_t* counter = header.CounterFor(record.priority)) {
    if (*counter < std::numeric_limits<std::int32_t>::max()) ++*counter;
  }
  header.Encode(block);
  WriteBlock(native, 0, block);
}

}  // namespace alert
