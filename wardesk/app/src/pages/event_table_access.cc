#include "event_table_access.h"

#include <unistd.h>

#include <cstring>

#include "common/settings.h"
#include "plat/file.h"

namespace wardesk {

namespace {

using alertcommon::EventEntry;
using alertcommon::EventTableHeader;
using alertcommon::kEventBlockSize;

// The counters are the first 12 bytes of the header.
constexpr std::size_t kCountersSize = 12;

}  // namespace

EventTableAccess::EventTableAccess(const plat::Platform& platform) : platform_(platform) {
  const alertcommon::Settings settings(platform.registry());
  directory_ = settings.ReadString(alertcommon::kPathSubkey, alertcommon::kEventLogValue,
                                   alertcommon::DefaultsFor(alertcommon::Program::kManager).event_log,
                                   alertcommon::kLogDirBufferSize);
  table_path_ = directory_ + "\\" + alertcommon::kEventTableFile;
  native_ = platform.Native(table_path_);
}

void EventTableAccess::EnsureEventTable() const {
  if (plat::PathExists(native_)) return;
  // Made whole beside the table and linked into place: the table appears
  // with its header at once, and one the service made meanwhile is kept.
  const std::string temporary = native_ + ".new" + std::to_string(::getpid());
  const std::string zero(kEventBlockSize, '\0');
  if (plat::WriteFileAtomic(temporary, zero, alertcommon::kEventTableMode) != plat::kSuccess) return;
  ::link(temporary.c_str(), native_.c_str());
  plat::DeleteFile(temporary);
}

EventTableHeader EventTableAccess::ReadEventHeader() const {
  EventTableHeader header;
  plat::File file;
  if (plat::File::OpenEntry(native_, plat::kRead, plat::kShareReadWrite, plat::Disposition::kOpenExisting,
                            &file) != plat::kSuccess) {
    EnsureEventTable();
    return header;
  }
  std::uint8_t block[kEventBlockSize] = {};
  std::size_t got = 0;
  file.ReadFull(block, sizeof block, &got);
  header.Decode(block, got);
  return header;
}

bool EventTableAccess::ReadEventEntry(int slot, EventEntry* entry) const {
  if (slot < 1) return false;
  plat::File file;
  if (plat::File::OpenEntry(native_, plat::kRead, plat::kShareReadWrite, plat::Disposition::kOpenExisting,
                            &file) != plat::kSuccess) {
    return false;
  }
  std::uint8_t block[kEventBlockSize];
  std::size_t got = 0;
  if (file.Seek(alertcommon::EventSlotOffset(slot), SEEK_SET) != plat::kSuccess ||
      file.ReadFull(block, sizeof block, &got) != plat::kSuccess || got < sizeof block) {
    return false;
  }
  entry->Decode(block, got);
  return true;
}

bool EventTableAccess::WriteAt(std::int64_t offset, const std::uint8_t* data, std::size_t size) const {
  // Shared with every writer: refusing the service its open would lose the
  // alert it is recording.
  plat::File file;
  if (plat::File::OpenEntry(native_, plat::kReadWrite, plat::kShareReadWrite, plat::Disposition::kOpenAlways,
                            &file, alertcommon::kEventTableMode) != plat::kSuccess) {
    return false;
  }
  return file.Seek(offset, SEEK_SET) == plat::kSuccess && file.Write(data, size) == plat::kSuccess;
}

bool EventTableAccess::WriteEventCounters(const EventTableHeader& header) const {
  std::uint8_t block[kEventBlockSize];
  header.Encode(block);
  return WriteAt(0, block, kCountersSize);
}

bool EventTableAccess::WriteEventEntry(int slot, const std::uint8_t* block) const {
  return slot >= 1 && WriteAt(alertcommon::EventSlotOffset(slot), block, kEventBlockSize);
}

void EventTableAccess::ClearEventEntry(int slot) const {
  EventEntry entry;
  if (!ReadEventEntry(slot, &entry) || !entry.in_use()) return;
  // An entry with a mark and nothing else is one the service has claimed
  // and is still writing (or never finished): it was never counted.
  const bool recorded = !entry.file_name.Get().empty();
  EventTableHeader header = ReadEventHeader();
  if (std::int32_t* counter = header.CounterFor(entry.priority); recorded && counter != nullptr) {
    if (*counter > 0) {
      --*counter;
      WriteEventCounters(header);
    }
  }
  const std::string text_file = TextFilePath(entry.file_name.Get());
  if (!text_file.empty()) {
    const std::size_t slash = text_file.rfind('/');
    plat::DeleteFileBeneath(text_file.substr(0, slash), text_file.substr(slash + 1));
  }
  const std::uint8_t zero[kEventBlockSize] = {};
  WriteEventEntry(slot, zero);
}

std::string EventTableAccess::TextFilePath(const std::string& file_name) const {
  // The name comes from a file others can write: only a plain name of the
  // event directory is followed.
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find_first_of("/\\:") != std::string::npos) {
    return "";
  }
  return platform_.Native(directory_ + "\\" + file_name);
}

}  // namespace wardesk
