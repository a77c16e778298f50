// Scanning the queue and handling its oldest pair.
#include <algorithm>
#include <cstdint>

#include "dispatch.h"
#include "plat/text.h"
#include "queue.h"

namespace alert {

namespace {

std::string WithExtension(const std::string& path, const char* extension) {
  return path.substr(0, path.size() >= 4 ? path.size() - 4 : 0) + extension;
}

// Whether the entry `name` of `native_home` is there as a regular file;
// true when it is missing. One look at the entry itself: a search of Home
// for every queue entry made a scan cost the square of the queue's length.
bool RegularOrMissing(const std::string& native_home, const std::string& name) {
  plat::FindData data;
  if (plat::GetEntryInfo(native_home, name, &data) != plat::kSuccess) return true;
  return data.is_regular;
}

}  // namespace

const char* PassOverReason(const std::string& native_home, const plat::FindData& found) {
  // Any of these would stay the oldest entry for ever and hold every later
  // alert back.
  if (found.is_directory) return "a directory, not a file";
  if (!found.is_regular) return "a link or special file, not a regular file";
  if (found.name.size() > kMaxQueueName) return "name longer than 19 characters";
  // Once the Windows path is mapped, a backslash leads out of Home.
  if (found.name.find('\\') != std::string::npos) return "name holding a backslash";
  // A missing record is waited for (the producers write it first); one that
  // is not a regular file can never be read.
  if (!RegularOrMissing(native_home, EntryIgnoringCase(native_home, WithExtension(found.name, ".DAT")))) {
    return "record that is not a regular file";
  }
  return nullptr;
}

std::size_t ListQueue(const plat::Platform& platform, const std::string& home, QueueTable* table,
                      const std::function<void(const std::string&, const char*)>& passed_over,
                      const std::function<void()>& after_entry) {
  std::size_t count = 0;
  plat::DirSearch search;
  plat::FindData found;
  const std::string native_home = platform.Native(home);
  if (search.First(native_home, "*.ACF", &found) == plat::kSuccess) {
    do {
      if (const char* why = PassOverReason(native_home, found)) {
        passed_over(found.name, why);
        continue;
      }
      table->entries[count].name = found.name;
      table->entries[count].last_write = found.last_write;
      ++count;
      if (after_entry) after_entry();
    } while (count < kQueueTableSize && search.Next(&found) == plat::kSuccess);
    search.Close();
  }
  return count;
}

void SortQueue(QueueTable* table, std::size_t count) {
  std::sort(table->entries.begin(), table->entries.begin() + count,
            [](const QueueEntry& a, const QueueEntry& b) { return a.last_write < b.last_write; });
}

std::size_t ScanQueue(ServiceContext& context, QueueTable* table) {
  std::set<std::string> unusable;  // this scan's entries that can never be processed
  const std::size_t count = ListQueue(
      context.platform, context.home, table,
      [&](const std::string& name, const char*) {
        if (!table->reported.count(name)) {
          context.log.LogMessage(kSkippedEntryMessage,
                                 plat::EscapeControl(context.home + "\\" + name).c_str());
        }
        unusable.insert(name);
      },
      [&] { context.platform.clock().Sleep(1); });
  // Forget names that went away, so a new file of the same name is told again.
  table->reported = std::move(unusable);
  SortQueue(table, count);
  return count;
}

namespace {

// Opens the queue file `name` of Home the way the producers expect: read
// and write, shared with everybody; only a regular file of Home itself, so
// a link or FIFO in its place opens nothing. Logs the failure.
bool OpenQueueFile(ServiceContext& context, const std::string& native_home, const std::string& name,
                   plat::File* file) {
  if (plat::File::OpenBeneath(native_home, name, plat::kReadWrite, plat::kShareReadWrite,
                              plat::Disposition::kOpenExisting, file) == plat::kSuccess) {
    return true;
  }
  context.log.LogMessage(kOpenFailedMessage,
                         plat::EscapeControl(context.home + "\\" + name).c_str());
  return false;
}

}  // namespace

void ProcessQueueEntry(ServiceContext& context, const QueueEntry& entry) {
  // The scan only lets plain names of Home through; this holds for entries
  // that come from elsewhere as well.
  if (entry.name.empty() || entry.name.find_first_of("\\/") != std::string::npos) return;
  const std::string native_home = context.platform.Native(context.home);
  const std::string marker_name = EntryIgnoringCase(native_home, entry.name);
  {
    plat::File marker;
    if (!OpenQueueFile(context, native_home, marker_name, &marker)) return;
    std::uint8_t ignored[kMarkerReadSize];
    std::size_t got = 0;
    marker.Read(ignored, sizeof ignored, &got);
  }

  const std::string data_name = EntryIgnoringCase(native_home, WithExtension(marker_name, ".DAT"));
  AlertRecord record;
  {
    plat::File data;
    if (!OpenQueueFile(context, native_home, data_name, &data)) return;
    // A short record leaves the rest zero; one that is too long is read
    // only as far as the record goes.
    std::uint8_t bytes[AlertRecord::kSize] = {};
    std::size_t got = 0;
    data.ReadFull(bytes, sizeof bytes, &got);
    record.Decode(bytes, got);
  }

  DispatchAlert(context, record);

  // Deletion follows delivery: a process that ends before this point
  // delivers the alert again after its next start. Only regular files of
  // Home itself are deleted.
  const std::string acf_name = EntryIgnoringCase(native_home, WithExtension(data_name, ".ACF"));
  RemoveAttachments(context, record.id);
  plat::DeleteFileBeneath(native_home, acf_name);
  plat::DeleteFileBeneath(native_home, data_name);
}

}  // namespace alert
